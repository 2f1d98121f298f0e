# The hardening flags of Debian's own packages, as dpkg-buildflags gives them
# with every feature on: fortified libc calls, the stack protector, format
# checks, relocations read-only after start (RELRO with BIND_NOW). The build
# type keeps its own optimisation and debug information. A host without
# dpkg-buildflags builds without them.
if(WIN32)
  return()
endif()
find_program(DV_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DV_DPKG_BUILDFLAGS)
  return()
endif()

foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
  # From the source folder, which its file-prefix map then names ".".
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
      ${DV_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O.?)$")
  # Fortified calls need an optimised build; a debug build would only warn.
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    list(FILTER flags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
  endif()
  if(kind STREQUAL "LDFLAGS")
    add_link_options(${flags})
  else()
    add_compile_options(${flags})
  endif()
endforeach()
