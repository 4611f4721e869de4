# Most runs of the programs are on small pages, so a run is mostly process
# start-up; loading and relocating libstdc++, libm and libgcc_s would cost
# more than the filtering itself. So the programs are linked statically where
# the platform allows it:
# - Linux: fully static (-static). A static glibc program loses the name
#   service look-ups (NSS), dlopen and the locale and iconv modules loaded at
#   run time; the programs use none of them.
# - Windows: the mingw-w64 toolchain file already links the run-time in.
# Sanitizers need the dynamic run-time, so sanitized builds stay dynamic. The
# shared library is for other programs and is not affected.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(pagefilter_static_default OFF)
else()
  set(pagefilter_static_default ON)
endif()
option(PAGEFILTER_STATIC_PROGRAMS "Link the programs statically (Linux)" ${pagefilter_static_default})

# Every program of the project lands in <build>/bin, whichever folder its
# sources are in.
function(pagefilter_static_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  if(PAGEFILTER_STATIC_PROGRAMS AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
