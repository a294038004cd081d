# Shared build helpers.

# Warnings for our own code only; generated code and third-party headers are left alone.
add_library(quarn_warnings INTERFACE)
target_compile_options(quarn_warnings INTERFACE -Wall -Wextra)

# quarn_cc_library(NAME SRCS ... [HDRS ...] [DEPS ...])
# A static library of our own code, with the repository root and the generated
# schema headers on its include path.
function(quarn_cc_library name)
  cmake_parse_arguments(ARG "" "" "SRCS;HDRS;DEPS" ${ARGN})
  if(ARG_SRCS)
    add_library(${name} STATIC ${ARG_SRCS} ${ARG_HDRS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_include_directories(${name} SYSTEM PUBLIC ${QUARN_GEN_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE quarn_warnings)
  else()
    add_library(${name} INTERFACE ${ARG_HDRS})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_include_directories(${name} SYSTEM INTERFACE ${QUARN_GEN_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# quarn_cc_test(NAME SRCS ... [DEPS ...])
# A GoogleTest binary registered with CTest, one CTest test per test case.
function(quarn_cc_test name)
  if(NOT QUARN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS" ${ARGN})
  # Schema tests check generated code and the protobuf runtime, none of which the
  # sanitizer build instruments; that build leaves them out.
  if(NOT QUARN_BUILD_SCHEMA_TESTS AND "quarn_schema_test_util" IN_LIST ARG_DEPS)
    return()
  endif()
  add_executable(${name} ${ARG_SRCS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_include_directories(${name} SYSTEM PRIVATE ${QUARN_GEN_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main quarn_warnings)
  # Test code is most of the optimized build's compile time and gains little from
  # -O2 (GoogleTest and GoogleMock templates); the code under test keeps -O2.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
  # NO_PRETTY_VALUES: parameter values may print as raw bytes (pointers), which
  # would make test names differ from run to run.
  gtest_discover_tests(${name} TEST_PREFIX "${name}." NO_PRETTY_VALUES
                       DISCOVERY_MODE PRE_TEST
                       DISCOVERY_TIMEOUT 60)
endfunction()

# quarn_cc_benchmark(NAME SRCS ... [DEPS ...])
# A Google Benchmark binary; built by the normal build, run on demand, never by CTest.
function(quarn_cc_benchmark name)
  if(NOT QUARN_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SRCS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_include_directories(${name} SYSTEM PRIVATE ${QUARN_GEN_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main quarn_warnings)
endfunction()

# quarn_cc_fuzzer(NAME SRCS ... CORPUS DIR [DEPS ...])
# A fuzz entry point (LLVMFuzzerTestOneInput). Normally a CTest test that runs
# it once on every file of the seed corpus DIR, through the replay driver; with
# QUARN_FUZZ a libFuzzer binary (target quarn_fuzzers builds them all) whose
# test replays the same corpus. Entry points use the test kit: built only with
# the tests.
function(quarn_cc_fuzzer name)
  if(NOT QUARN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SRCS;DEPS" ${ARGN})
  if(NOT IS_DIRECTORY "${ARG_CORPUS}")
    message(FATAL_ERROR "fuzz entry point ${name} has no seed corpus ${ARG_CORPUS}")
  endif()
  add_executable(${name} ${ARG_SRCS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_include_directories(${name} SYSTEM PRIVATE ${QUARN_GEN_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quarn_warnings)
  if(QUARN_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(quarn_fuzzers ${name})
    add_test(NAME ${name} COMMAND ${name} -runs=0 ${ARG_CORPUS})
  else()
    target_link_libraries(${name} PRIVATE quarn_fuzz_replay)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
    add_test(NAME ${name} COMMAND ${name} ${ARG_CORPUS})
  endif()
endfunction()

# quarn_cc_package(NAME [DEPS ...] [TEST_DEPS ...] [EXCLUDE ...])
# The usual shape of a code folder: one static library NAME from the folder's *.cc
# files, one GoogleTest binary per *_test.cc (named <NAME>_<file stem>), one
# benchmark binary per *_benchmark.cc and one fuzz entry point per *_fuzzer.cc
# (named <NAME>_<file stem>, seed corpus testdata/fuzz/<file stem without
# _fuzzer>). EXCLUDE lists .cc files of the folder that
# belong to neither (e.g. a Python module's sources).
function(quarn_cc_package name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB all_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(lib_srcs)
  set(test_srcs)
  set(bench_srcs)
  set(fuzz_srcs)
  foreach(src IN LISTS all_srcs)
    get_filename_component(base ${src} NAME)
    if(base IN_LIST ARG_EXCLUDE)
      continue()
    elseif(base MATCHES "_test\\.cc$")
      list(APPEND test_srcs ${src})
    elseif(base MATCHES "_benchmark\\.cc$")
      list(APPEND bench_srcs ${src})
    elseif(base MATCHES "_fuzzer\\.cc$")
      list(APPEND fuzz_srcs ${src})
    else()
      list(APPEND lib_srcs ${src})
    endif()
  endforeach()
  quarn_cc_library(${name} SRCS ${lib_srcs} HDRS ${hdrs} DEPS ${ARG_DEPS})
  foreach(src IN LISTS test_srcs)
    get_filename_component(stem ${src} NAME_WE)
    quarn_cc_test(${name}_${stem} SRCS ${src} DEPS ${name} ${ARG_TEST_DEPS})
  endforeach()
  foreach(src IN LISTS bench_srcs)
    get_filename_component(stem ${src} NAME_WE)
    quarn_cc_benchmark(${name}_${stem} SRCS ${src} DEPS ${name} ${ARG_TEST_DEPS})
  endforeach()
  foreach(src IN LISTS fuzz_srcs)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_fuzzer$" "" area ${stem})
    quarn_cc_fuzzer(${name}_${stem} SRCS ${src} DEPS ${name} ${ARG_TEST_DEPS}
                    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/testdata/fuzz/${area})
  endforeach()
endfunction()
