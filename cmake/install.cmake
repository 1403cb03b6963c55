# Installing: the programs in bin, the library, its header and a CMake package in lib and
# include, the README in share/doc/rainobj; `cpack -G DEB` in the build folder makes a .deb of
# the same.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# rainobj::rainobj: the whole library behind the one public header.
add_library(rainobj_library INTERFACE)
set_target_properties(rainobj_library PROPERTIES EXPORT_NAME rainobj)
target_link_libraries(rainobj_library INTERFACE rainobj_season)
target_include_directories(rainobj_library INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(rainobj::rainobj ALIAS rainobj_library)

install(TARGETS rainobj rainobj-verify RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS rainobj_library ${RAINOBJ_LIBRARY_LAYERS}
  EXPORT rainobjTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/rainobj/rainobj.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rainobj)
install(EXPORT rainobjTargets NAMESPACE rainobj::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rainobj)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/rainobjConfig.cmake.in
  ${PROJECT_BINARY_DIR}/rainobjConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rainobj)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rainobjConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rainobjConfig.cmake ${PROJECT_BINARY_DIR}/rainobjConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rainobj)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME rainobj)
set(CPACK_PACKAGE_VENDOR "rainobj developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Object-based verification of heavy-precipitation forecasts at rain gauges")
set(CPACK_PACKAGE_CONTACT "rainobj developers <rainobj@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
