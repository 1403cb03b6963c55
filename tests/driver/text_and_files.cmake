# Tests of the free-format reader, the output formats, the station readers and object writers.
add_executable(text_and_files_tests
  free_format_test.cpp
  fixed_layout_test.cpp
  list_output_test.cpp
  station_reader_test.cpp
  object_writer_test.cpp)
target_link_libraries(text_and_files_tests PRIVATE rainobj_driver rainobj_text rainobj_test_support
                      GTest::gtest_main)
gtest_discover_tests(text_and_files_tests)

