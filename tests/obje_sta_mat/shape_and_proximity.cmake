# Tests of the shape descriptor and the proximity rate.
add_executable(shape_and_proximity_tests
  ${CMAKE_CURRENT_LIST_DIR}/shape_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proximity_test.cpp)
target_link_libraries(shape_and_proximity_tests PRIVATE rainobj_obje_sta_mat GTest::gtest_main)
gtest_discover_tests(shape_and_proximity_tests)
