# Installation, in components that become Debian packages: the programs
# ("program": pagefilter), the shared library ("library": libpagefilter1),
# what a developer builds against ("development": libpagefilter-dev; the
# library's rules are in src/lib) and the Python module ("python3-pagefilter";
# python/). Included by the top-level project only.
include(GNUInstallDirs)
if(PAGEFILTER_PROGRAMS)
  # The README and the pages it links to, side by side as in the source.
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
  install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT program FILES_MATCHING PATTERN "*.md")
  # The programs are linked statically on purpose (cmake/static_programs.cmake:
  # a run is mostly start-up); lintian is told so.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME pagefilter COMPONENT program)
endif()

# Every package carries the licence as Debian's machine-readable copyright
# file, /usr/share/doc/PACKAGE/copyright, made from LICENSE: its copyright
# line becomes the Copyright field, its text the licence's paragraph.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
list(POP_FRONT license_lines license_name)
string(REGEX REPLACE " License$" "" license_name "${license_name}")
set(copyright_holders "")
set(license_text "")
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(copyright_holders "${CMAKE_MATCH_1}")
  elseif(copyright_holders AND NOT (line STREQUAL "" AND license_text STREQUAL ""))
    if(line STREQUAL "")
      string(APPEND license_text "\n .")
    else()
      string(APPEND license_text "\n ${line}")
    endif()
  endif()
endforeach()
if(NOT copyright_holders OR NOT license_text)
  message(FATAL_ERROR "LICENSE: no copyright line or no licence text after it")
endif()
set(PAGEFILTER_COPYRIGHT_FILE ${PROJECT_BINARY_DIR}/copyright)
file(WRITE ${PAGEFILTER_COPYRIGHT_FILE}
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PROJECT_NAME}\n"
  "Upstream-Contact: The pagefilter developers <pagefilter@example.org>\n"
  "\n"
  "Files: *\n"
  "Copyright: ${copyright_holders}\n"
  "License: ${license_name}${license_text}\n")
set(packages program:pagefilter library:libpagefilter1 development:libpagefilter-dev)
if(TARGET pagefilter_python)
  list(APPEND packages python3-pagefilter:python3-pagefilter)
endif()
foreach(entry IN LISTS packages)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 package)
  if(component STREQUAL "program" AND NOT PAGEFILTER_PROGRAMS)
    continue()
  endif()
  install(FILES ${PAGEFILTER_COPYRIGHT_FILE} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME pagefilter)
set(CPACK_PACKAGE_VENDOR "The pagefilter developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Batch filter for HTML pages: collapses whitespace, strips comments, joins lines")
set(CPACK_PACKAGE_CONTACT "The pagefilter developers <pagefilter@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)  # not the build machine's, which dpkg gives
  # dpkg-shlibdeps knows the build machine's libraries only: the shared
  # library's are named here (the programs are static).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME pagefilter)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libpagefilter1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file for the library package, so that programs built against it
# depend on it (CPack says that the Python module, which has no soname, gets
# none).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libpagefilter-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
include(CPack)
cpack_add_component(program DISPLAY_NAME "pagefilter program"
  DESCRIPTION "The pagefilter program: filters the page files of its working directory")
cpack_add_component(library DISPLAY_NAME "pagefilter shared library"
  DESCRIPTION "The pagefilter filters for embedding: the shared library")
cpack_add_component(development DISPLAY_NAME "pagefilter development files" DEPENDS library
  DESCRIPTION "Headers, static library, CMake package and pkg-config file of the pagefilter\nlibrary")
