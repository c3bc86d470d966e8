# Debian packages: cpack -G DEB makes ticksheet (the demo and the viewer),
# libticksheet1 and libticksheet-data1 (the shared libraries) and
# libticksheet-dev (headers, static libraries, CMake files), each with its
# copyright file and changelog; the programs are stripped and have
# manual pages.

find_program(GZIP gzip REQUIRED)
set(TICKSHEET_DEBIAN_RELEASE 1) # the packaging's own revision of this version
set(package_docs ${PROJECT_BINARY_DIR}/packaging)

# The Debian form of the licence: machine-readable, with the text of LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^MIT License\n\nCopyright \\(c\\) [^\n]*\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${package_docs}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Ticksheet\n\n"
  "Files: *\n"
  "Copyright: 2026 Ticksheet developers\n"
  "License: Expat\n"
  " ${licence}\n")

# Compressed as Debian wants them: gzip -9, without a name or time stamp.
function(ticksheet_gzip Source Output)
  add_custom_command(OUTPUT ${Output} COMMAND ${GZIP} -9nc ${Source} > ${Output} DEPENDS ${Source} VERBATIM)
  set(ticksheet_compressed ${ticksheet_compressed} ${Output} PARENT_SCOPE)
endfunction()

set(ticksheet_compressed)
foreach(component_package runtime:ticksheet library:libticksheet1 datalibrary:libticksheet-data1 dev:libticksheet-dev)
  string(REPLACE ":" ";" component_package ${component_package})
  list(GET component_package 0 component)
  list(GET component_package 1 PACKAGE)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${package_docs}/${PACKAGE}/changelog.Debian @ONLY)
  ticksheet_gzip(${package_docs}/${PACKAGE}/changelog.Debian ${package_docs}/${PACKAGE}/changelog.Debian.gz)
  install(FILES ${package_docs}/copyright ${package_docs}/${PACKAGE}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PACKAGE} COMPONENT ${component})
  # The packages are made here, not uploaded to Debian: no Debian bug is closed.
  file(WRITE ${package_docs}/${PACKAGE}/lintian "${PACKAGE}: initial-upload-closes-no-bugs\n")
  install(FILES ${package_docs}/${PACKAGE}/lintian DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME ${PACKAGE} COMPONENT ${component})
endforeach()
foreach(page app/Ticksheet.1 viewer/ticksheet-view.1)
  get_filename_component(name ${page} NAME)
  ticksheet_gzip(${PROJECT_SOURCE_DIR}/${page} ${package_docs}/${name}.gz)
  install(FILES ${package_docs}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endforeach()
add_custom_target(package_docs ALL DEPENDS ${ticksheet_compressed})

set(CPACK_PACKAGE_NAME ticksheet)
set(CPACK_PACKAGE_VENDOR "Ticksheet developers")
set(CPACK_PACKAGE_CONTACT "Ticksheet developers <developers@ticksheet.example.org>")
# Each package's description below starts with its own synopsis; CPack
# puts the project-wide summary before it unless that is CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL runtime library datalibrary dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TICKSHEET_DEBIAN_RELEASE})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ticksheet)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# Qt's SQL drivers are plugins, which no library dependency names: SQLite
# files are the viewer's own kind, PostgreSQL servers are for those who have one.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "libqt6sql6-psql")
# The shared libraries, one a package as Debian names them by their SONAME.
set(ticksheet_exact "(= ${PROJECT_VERSION}-${TICKSHEET_DEBIAN_RELEASE})")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The libraries of this build that others of its packages link: their
# dependency on each other's package is written out below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libticksheet1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DATALIBRARY_PACKAGE_NAME libticksheet-data1)
set(CPACK_DEBIAN_DATALIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DATALIBRARY_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DATALIBRARY_PACKAGE_DEPENDS "libticksheet1 ${ticksheet_exact}")
# An ldconfig trigger, as Debian wants it, in place of CPack's scripts that
# call ldconfig, which DebianTriggers.cmake takes out.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/library/triggers)
set(CPACK_DEBIAN_DATALIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/library/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianTriggers.cmake)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libticksheet-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "qt6-base-dev (>= 6.4), libsqlite3-dev, libticksheet1 ${ticksheet_exact}, libticksheet-data1 ${ticksheet_exact}")
# The Qt Designer plugin is a shared object: its libraries join the dependencies.
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "check-box data grid demo and table viewer for Qt 6
Ticksheet Demo shows 42 employees in a data grid whose first column
carries a check box per row, and adds up the salaries of the ticked rows.
ticksheet-view shows a CSV file or a database table the same way, sums
the ticked rows, copies and exports them, and deletes them.")
set(CPACK_DEBIAN_DEV_DESCRIPTION "check-box data grid for Qt 6 Widgets programs
The Ticksheet grid shows a dataset with a check box per row that ticks
the row into the grid's selection. This package holds its headers,
static libraries and CMake package, and the Qt Designer plugin that puts
its Qt widget, CheckGrid, in Designer's widget box.")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "check-box data grid for Qt 6 Widgets programs (library)
The Ticksheet grid shows a dataset with a check box per row that ticks
the row into the grid's selection. This package holds the shared library
of the grid, its Qt widget CheckGrid and the dataset over Qt item models.")
set(CPACK_DEBIAN_DATALIBRARY_DESCRIPTION "CSV files and database tables for the Ticksheet grid (library)
The Ticksheet grid shows a dataset with a check box per row that ticks
the row into the grid's selection. This package holds the shared library
of its datasets over CSV files and over database tables through Qt SQL.")
include(CPack)
