# Matching benchmark: prints its figures; built with the tests, not run by ctest.
add_executable(bench_matching ${CMAKE_CURRENT_LIST_DIR}/matching_bench.cpp)
target_link_libraries(bench_matching PRIVATE rainobj_matching rainobj_identification
                      rainobj_literal rainobj_sample_generator)
