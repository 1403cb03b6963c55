# Tests of the coverage rate, ranking and the matchers.
add_executable(test_obje_sta_mat_matching
  ${CMAKE_CURRENT_LIST_DIR}/coverage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ranking_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pair_commitment_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pair_ordering_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pair_matching_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_stage_matching_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matching_differential_test.cpp)
# The differential test also matches generated cases identified as the run identifies them.
target_link_libraries(test_obje_sta_mat_matching PRIVATE rainobj_obje_sta_mat rainobj_literal
                      rainobj_obje_sta_com rainobj_sample_generator GTest::gtest_main)
gtest_discover_tests(test_obje_sta_mat_matching)
