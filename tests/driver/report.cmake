# Tests of the pair report.
add_executable(driver_report_tests pair_report_test.cpp)
target_link_libraries(driver_report_tests PRIVATE rainobj_driver GTest::gtest_main)
gtest_discover_tests(driver_report_tests)
