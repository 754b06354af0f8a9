# Helpers shared by every directory of the tree.
#
#   vestra_library(NAME SOURCES... [DEPS targets...])
#     A static library named vestra_NAME. Headers are included from the repository root
#     ("services/Log.h"), so the include directory is the root for everyone.
#
#   vestra_test(NAME SOURCES... [DEPS targets...] [LABELS labels...] [ENV VAR=VALUE...])
#     A GoogleTest executable registered with CTest as one test. Tests that host the script
#     runtime get the sanitizer options that runtime needs.
#
#   vestra_bench(NAME SOURCES... [DEPS targets...])
#     A Google Benchmark executable linked with bench/Ratio.h's reporter.

function(vestra_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vestra_${name} STATIC ${ARG_SOURCES})
  target_include_directories(vestra_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vestra_${name} PUBLIC ${ARG_DEPS})
endfunction()

set(VESTRA_MONO_ASAN_OPTIONS "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0")

function(vestra_test name)
  cmake_parse_arguments(ARG "MONO" "" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(env ${ARG_ENV})
  if(ARG_MONO AND VESTRA_SANITIZE)
    list(APPEND env ${VESTRA_MONO_ASAN_OPTIONS})
  endif()
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

function(vestra_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vestra_bench_ratio benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY VESTRA_BENCHES ${name})
endfunction()
