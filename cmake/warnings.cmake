# One INTERFACE target carries the warning set; every target links it PRIVATE.
add_library(pagefilter_warnings INTERFACE)
if(MSVC)
  target_compile_options(pagefilter_warnings INTERFACE /W4 $<$<BOOL:${PAGEFILTER_WERROR}>:/WX>)
else()
  target_compile_options(pagefilter_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    $<$<BOOL:${PAGEFILTER_WERROR}>:-Werror>)
endif()
