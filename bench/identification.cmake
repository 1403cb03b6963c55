# Identification benchmark: fast against literal on generated cases; prints its figures, built
# with the tests, not run by ctest.
add_executable(bench_identification ${CMAKE_CURRENT_LIST_DIR}/identification_bench.cpp)
target_link_libraries(bench_identification PRIVATE rainobj_identification rainobj_literal
                      rainobj_sample_generator)
