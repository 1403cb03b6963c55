# `cpack -G DEB` (or `cpack --preset deb` after `cmake --preset release` and a build) makes one
# Debian package per install component: rainobj (programs, reader modules, man pages, docs),
# librainobj-dev (header, static libraries, CMake package) and python3-rainobj (the module in
# the interpreter's site folder: /usr/lib/python3/dist-packages with the release preset's
# prefix /usr). Binaries are stripped; library dependencies come from dpkg-shlibdeps, so the
# packages holding the reader modules depend on NetCDF-C's and ecCodes' libraries.
set(package_doc_names rainobj librainobj-dev)
set(package_components runtime dev)
if(TARGET rainobj_python)
  list(APPEND package_doc_names python3-rainobj)
  list(APPEND package_components python)
endif()

# Every package carries copyright and changelog in /usr/share/doc/<package>/.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(RAINOBJ_MAINTAINER "rainobj developers <rainobj-developers@users.noreply.example.org>")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
               ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(rainobj_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
foreach(name component IN ZIP_LISTS package_doc_names package_components)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
                ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME rainobj)
set(CPACK_PACKAGE_VENDOR "rainobj developers")
set(CPACK_PACKAGE_CONTACT "${RAINOBJ_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${package_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# Descriptions: the synopsis, then the extended text (CPack indents it for the control file).
set(what "rainobj finds heavy-rain objects in an observed and a forecast station field,
matches them and describes each matched pair by position, size, shape, area and
intensity; grids (diamond 4, NetCDF, GRIB) are read and taken at the stations.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME rainobj)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION science)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "object-based verification of precipitation forecasts at rain gauges\n${what}\n\nThis package holds the programs rainobj, rainobj-verify, rainobj-season and\nmake-sample and the NetCDF and GRIB reader modules.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME librainobj-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "rainobj (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "object-based precipitation verification library (development files)\n${what}\n\nThis package holds the C++ library as static libraries, its header and its\nCMake package (find_package(rainobj)). Reading NetCDF and GRIB grids needs\nthe reader modules of the package rainobj.")
if(TARGET rainobj_python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-rainobj)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The extension is built for one Python version.
  string(REPLACE "." ";" python_version "${RAINOBJ_PYTHON_VERSION}")
  list(GET python_version 0 python_major)
  list(GET python_version 1 python_minor)
  math(EXPR next_minor "${python_minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${python_major}.${python_minor}~), python3 (<< ${python_major}.${next_minor}), python3-numpy, python3-pandas")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-matplotlib, python3-distributed, python3-xarray")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
      "object-based precipitation verification for Python 3\n${what}\n\nThis package holds the Python module rainobj: station files, DataFrames or\ngrids in, the pair table, the objects and the scores out as DataFrames.")
endif()
include(CPack)
