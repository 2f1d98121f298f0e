# What `cpack` makes of a build folder: the Debian package from a Linux build,
# the zip from the MinGW cross build. scripts/package.sh runs both.
set(CPACK_PACKAGE_NAME dv-migrate)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The guide written for Windows, the sample and the licence, in CRLF, so
  # that every Notepad shows the lines; CMake itself converts them, so that
  # a Windows host needs no other tool.
  set(dv_windows_outputs)
  foreach(pair IN ITEMS doc/README-windows.txt:README.txt doc/dv_migrate.ini:dv_migrate.ini
      LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 source)
    list(GET pair 1 output)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
    file(READ ${PROJECT_SOURCE_DIR}/${source} text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/${output} "${text}")
    list(APPEND dv_windows_outputs ${PROJECT_BINARY_DIR}/${output})
  endforeach()

  install(TARGETS dv_migrate RUNTIME DESTINATION .)
  install(FILES ${dv_windows_outputs} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME dv_migrate-${PROJECT_VERSION}-windows-x64)
  # The files at the top: Windows' "Extract All" makes the folder.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  include(GNUInstallDirs)
  configure_file(doc/dv_migrate.1.in dv_migrate.1 @ONLY)
  set(dv_maintainer
    "dv_migrate maintainers <maintainers@users.noreply.c-seed-1ebf3c4b.example>")
  # The package's changelog is made from CHANGELOG.md, whose newest release
  # must be the one being built.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md dv_release REGEX "^## " LIMIT_COUNT 1)
  if(NOT dv_release MATCHES "^## ${PROJECT_VERSION} ")
    message(FATAL_ERROR "CHANGELOG.md starts with '${dv_release}', not release ${PROJECT_VERSION}")
  endif()
  add_custom_command(OUTPUT changelog
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
      dv-migrate ${dv_maintainer} > changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.sh
    VERBATIM)

  # Debian compresses the manual and large documents, with no time stamp inside.
  set(dv_gzipped_docs)
  foreach(source IN ITEMS ${PROJECT_BINARY_DIR}/dv_migrate.1 ${PROJECT_SOURCE_DIR}/README.md
      ${PROJECT_BINARY_DIR}/changelog)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${name}.gz
      COMMAND gzip -9 -n -c ${source} > ${name}.gz
      DEPENDS ${source} VERBATIM)
    list(APPEND dv_gzipped_docs ${PROJECT_BINARY_DIR}/${name}.gz)
  endforeach()
  add_custom_target(dv_package_texts ALL DEPENDS ${dv_gzipped_docs})

  # The copyright file in Debian's machine-readable format, from LICENSE: the
  # text after its copyright line, indented, a "." for each empty line.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE dv_licence)
  string(REGEX REPLACE "^.*\nCopyright \\(c\\) [^\n]*\n\n" "" dv_licence "${dv_licence}")
  string(STRIP "${dv_licence}" dv_licence)
  string(REPLACE "\n\n" "\n.\n" dv_licence "${dv_licence}")
  string(REPLACE "\n" "\n " dv_licence "${dv_licence}")
  file(CONFIGURE OUTPUT copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: dv_migrate

Files: *
Copyright: @DV_COPYRIGHT@
License: Expat
 @dv_licence@
")

  set(dv_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/dv-migrate)
  install(TARGETS dv_migrate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped binary keeps the compiler's .comment and the .note section:
  # the rest of what Debian's own packages strip goes too.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dv_migrate\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  install(FILES ${PROJECT_BINARY_DIR}/dv_migrate.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/README.md.gz doc/dv_migrate.ini
    ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${dv_docdir})

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGE_DESCRIPTION "dv_migrate copies a Dorvane database at schema version 29 from Microsoft
SQL Server into PostgreSQL through two ODBC data sources, and gives the
rows that refer to groups, group orders and pools the identifiers the
destination assigns. It can check a destination before a run, verify the
copy table by table, and write the destination in one transaction.")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${dv_maintainer}")
  set(CPACK_DEBIAN_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps names the libraries the binary links; unixodbc adds the
  # driver manager's configuration files and the isql and odbcinst tools that
  # setting up the data sources takes.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS unixodbc)
  # libpq is loaded while the program runs, for COPY: no link names it.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "odbc-postgresql, libpq5")
endif()

include(CPack)
