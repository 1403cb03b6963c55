# Installing, in three components that are also the three Debian packages (cmake/packaging.cmake):
#   runtime  every program in bin, the grid reader modules in LIBDIR/rainobj, the man pages, the
#            README with docs/ and the sample, copyright and changelog in share/doc/rainobj
#   dev      the library (one static library per layer), its header and its CMake package
#   python   the Python package (python/CMakeLists.txt)
# `cmake --install BUILD` installs all three; `--component NAME` one of them.
include(CMakePackageConfigHelpers)

# rainobj::rainobj: the whole library behind the one public header.
add_library(rainobj_library INTERFACE)
set_target_properties(rainobj_library PROPERTIES EXPORT_NAME rainobj)
target_link_libraries(rainobj_library INTERFACE rainobj_season rainobj_ensemble rainobj_events)
# The header uses C++20 (std::span, std::stop_token): a user's project gets it from the package.
target_compile_features(rainobj_library INTERFACE cxx_std_20)
target_include_directories(rainobj_library INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(rainobj::rainobj ALIAS rainobj_library)

set(RAINOBJ_PROGRAMS rainobj rainobj-verify rainobj-season rainobj-events make-sample)
install(TARGETS ${RAINOBJ_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
# The programs find the modules relative to their own folder (src/grids/CMakeLists.txt).
if(RAINOBJ_GRID_MODULES)
  install(TARGETS ${RAINOBJ_GRID_MODULES} LIBRARY DESTINATION ${RAINOBJ_GRID_MODULE_INSTALL_DIR}
          COMPONENT runtime)
endif()

install(TARGETS rainobj_library ${RAINOBJ_LIBRARY_LAYERS}
  EXPORT rainobjTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# The umbrella rainobj/rainobj.h and the headers by concern it includes.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/rainobj
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev FILES_MATCHING PATTERN "*.h")
install(EXPORT rainobjTargets NAMESPACE rainobj::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rainobj COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/rainobjConfig.cmake.in
  ${PROJECT_BINARY_DIR}/rainobjConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rainobj)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rainobjConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rainobjConfig.cmake ${PROJECT_BINARY_DIR}/rainobjConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rainobj COMPONENT dev)
# The README with what its links lead to, laid out as in the source tree so every link resolves:
# the pages of docs/ with their images, and the bundled sample its first run uses.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime
  FILES_MATCHING PATTERN "*.md" PATTERN "*.svg")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/sample DESTINATION ${CMAKE_INSTALL_DOCDIR}/data
  COMPONENT runtime)

# Man pages made from each program's --help by help2man at build time; without help2man they
# are left out (configure says so) and the build goes on.
find_program(RAINOBJ_HELP2MAN help2man)
find_program(RAINOBJ_GZIP gzip)
if(RAINOBJ_HELP2MAN AND RAINOBJ_GZIP)
  set(man_dir "${PROJECT_BINARY_DIR}/man")
  set(man_pages "")
  set(rainobj_summary "verify a precipitation forecast against rain gauges by objects, in the working folder")
  set(rainobj-verify_summary "verify a precipitation forecast against rain gauges by objects, files and settings given")
  set(rainobj-season_summary "verify a season of cases: scores, intervals and a page of diagrams")
  set(rainobj-events_summary "follow rain objects through a sequence of valid times as events and verify them")
  set(make-sample_summary "write a generated case or season of station files")
  foreach(program IN LISTS RAINOBJ_PROGRAMS)
    set(page "${man_dir}/${program}.1")
    add_custom_command(OUTPUT "${page}.gz"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${man_dir}"
      COMMAND "${RAINOBJ_HELP2MAN}" --no-info --no-discard-stderr
              "--version-string=${PROJECT_VERSION}" "--name=${${program}_summary}"
              "--output=${page}" "$<TARGET_FILE:${program}>"
      COMMAND "${RAINOBJ_GZIP}" -9nf "${page}"
      DEPENDS ${program}
      COMMENT "Man page of ${program}"
      VERBATIM)
    list(APPEND man_pages "${page}.gz")
  endforeach()
  add_custom_target(rainobj_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
else()
  message(STATUS "rainobj: man pages left out: help2man or gzip not found (apt-get install help2man)")
endif()
