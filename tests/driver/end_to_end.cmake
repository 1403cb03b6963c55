# Runs of the real executable on small fixtures with hand-derived expected files and report.
add_executable(end_to_end_tests end_to_end_test.cpp)
target_link_libraries(end_to_end_tests PRIVATE rainobj_test_support GTest::gtest_main)
target_compile_definitions(end_to_end_tests PRIVATE
  RAINOBJ_EXE="$<TARGET_FILE:rainobj>"
  FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
add_dependencies(end_to_end_tests rainobj)
gtest_discover_tests(end_to_end_tests)
