# Warnings for everything we compile.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)

# Engine and DSP code promises the same bits on every run: no contraction into fused
# multiply-adds, no fast-math, no flush-to-zero.
function(orvella_numeric_flags target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math -fno-unsafe-math-optimizations)
endfunction()

# Adds a GoogleTest executable whose cases are registered with CTest.
function(orvella_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()

# Adds a Google Benchmark executable (not run by ctest; scripts/bench runs them).
function(orvella_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
