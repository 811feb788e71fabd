# Warnings for everything we compile.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)

# Engine and DSP code promises the same bits on every run: no contraction into fused
# multiply-adds, no fast-math, no flush-to-zero.
function(orvella_numeric_flags target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math -fno-unsafe-math-optimizations)
endfunction()

# Test code keeps line tables only (enough for a backtrace or a sanitizer report; nothing reads
# more of it), and reuses one precompiled header of GoogleTest, the JSON library and the
# standard headers: parsing those again for each test source was most of the build.
set(ORVELLA_TEST_PCH_DIR ${CMAKE_CURRENT_LIST_DIR})
function(orvella_test_code target)
  if(NOT TARGET orvella_test_pch)
    # Compiled as executables are (-fPIE): the compiler refuses a header precompiled otherwise.
    add_library(orvella_test_pch OBJECT ${ORVELLA_TEST_PCH_DIR}/test_pch.cpp)
    set_target_properties(orvella_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_link_libraries(orvella_test_pch PRIVATE GTest::gtest Threads::Threads)
    target_compile_options(orvella_test_pch PRIVATE -O1 -g1 -fPIE)
    target_precompile_headers(orvella_test_pch PRIVATE ${ORVELLA_TEST_PCH_DIR}/test_pch.h)
  endif()
  target_compile_options(${target} PRIVATE -O1 -g1)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_precompile_headers(${target} REUSE_FROM orvella_test_pch)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  endif()
endfunction()

# Adds a GoogleTest executable whose cases are registered with CTest. Its sources are compiled
# a few at a time as one (a unity build) unless SEPARATE says they define the same names.
function(orvella_add_gtest name)
  cmake_parse_arguments(ARG "SEPARATE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  orvella_test_code(${name})
  if(ARG_SEPARATE)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()

# Adds a Google Benchmark executable (not run by ctest; scripts/bench runs them). Benchmarks are
# left out of the default build: target "orvella_benchmarks" builds them all.
function(orvella_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  if(NOT TARGET orvella_benchmarks)
    add_custom_target(orvella_benchmarks)
  endif()
  add_dependencies(orvella_benchmarks ${name})
endfunction()
