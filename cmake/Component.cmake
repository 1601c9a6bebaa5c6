# One component = one folder = one static library target named after the folder.
#
#   vormo_component(NAME compact
#     DEPS <public targets>          # linked PUBLIC
#     PRIVATE_DEPS <targets>         # linked PRIVATE
#     TEST_DEPS <targets>            # extra libraries for the test binary
#     BENCH_DEPS <targets>           # extra libraries for the benchmark binary
#     FUZZ_DEPS <targets>            # extra libraries for the fuzz targets (and their seed test)
#     TEST_ENVIRONMENT <NAME=value>) # environment of every test run by CTest
#
# Sources: src/*.cpp (and *.c, *.S); public headers under include/.
# Tests: tests/*.cpp form one GoogleTest binary <name>_tests. Test suites whose
# name ends in "Timing" measure real time and run serially.
# Benchmarks: bench/*.cpp form <name>_bench (built, not run by CI).
# Fuzz targets: each fuzz/<stem>.cpp (written with FUZZ_TARGET(<stem>)) is the
# libFuzzer program fuzz-<stem> when VORMO_FUZZ is on; its seeds in
# fuzz/corpus/<stem>/ always run as a test in <name>_tests.

set(VORMO_WARNINGS -Wall -Wextra)
if(VORMO_WERROR)
  list(APPEND VORMO_WARNINGS -Werror)
endif()

function(vormo_component)
  cmake_parse_arguments(C "HEADER_ONLY" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS;BENCH_DEPS;FUZZ_DEPS;SOURCES;TEST_ENVIRONMENT" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/src/*.c ${dir}/src/*.S)
  list(APPEND srcs ${C_SOURCES})
  if(srcs)
    add_library(${C_NAME} STATIC ${srcs})
    target_include_directories(${C_NAME} PUBLIC ${dir}/include PRIVATE ${dir}/src)
    target_link_libraries(${C_NAME} PUBLIC ${C_DEPS} PRIVATE ${C_PRIVATE_DEPS})
    target_compile_options(${C_NAME} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VORMO_WARNINGS}>)
  else()
    add_library(${C_NAME} INTERFACE)
    target_include_directories(${C_NAME} INTERFACE ${dir}/include)
    target_link_libraries(${C_NAME} INTERFACE ${C_DEPS})
  endif()

  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/fuzz/*.cpp)

  if(VORMO_TESTS AND (EXISTS ${dir}/tests OR fuzzers))
    file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
    if(tests OR fuzzers)
      add_executable(${C_NAME}_tests ${tests})
      if(fuzzers)
        target_sources(${C_NAME}_tests PRIVATE ${fuzzers})
        target_link_libraries(${C_NAME}_tests PRIVATE fuzzing-seeds ${C_FUZZ_DEPS})
        target_compile_definitions(${C_NAME}_tests PRIVATE FUZZ_CORPUS_DIR="${dir}/fuzz/corpus")
      endif()
      target_include_directories(${C_NAME}_tests PRIVATE ${dir}/src ${dir}/tests)
      target_link_libraries(${C_NAME}_tests PRIVATE ${C_NAME} ${C_PRIVATE_DEPS} ${C_TEST_DEPS}
                            GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_options(${C_NAME}_tests PRIVATE ${VORMO_WARNINGS})
      target_compile_definitions(${C_NAME}_tests PRIVATE
        TEST_SOURCE_DIR="${dir}/tests" TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
      gtest_discover_tests(${C_NAME}_tests
        TEST_FILTER "-*Timing.*"
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 ENVIRONMENT "${C_TEST_ENVIRONMENT}")
      gtest_discover_tests(${C_NAME}_tests
        TEST_FILTER "*Timing.*"
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE ENVIRONMENT "${C_TEST_ENVIRONMENT}")
    endif()
  endif()

  if(VORMO_FUZZ)
    foreach(f ${fuzzers})
      get_filename_component(stem ${f} NAME_WE)
      add_executable(fuzz-${stem} ${f})
      target_include_directories(fuzz-${stem} PRIVATE ${dir}/src)
      target_link_libraries(fuzz-${stem} PRIVATE ${C_NAME} ${C_PRIVATE_DEPS} ${C_FUZZ_DEPS} fuzzing)
      target_compile_definitions(fuzz-${stem} PRIVATE FUZZING_LIBFUZZER)
      target_link_options(fuzz-${stem} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY VORMO_FUZZ_TARGETS "fuzz-${stem}|${dir}/fuzz/corpus/${stem}")
    endforeach()
  endif()

  if(VORMO_BENCH AND EXISTS ${dir}/bench)
    file(GLOB benches CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
    if(benches)
      add_executable(${C_NAME}_bench ${benches})
      target_include_directories(${C_NAME}_bench PRIVATE ${dir}/src)
      target_link_libraries(${C_NAME}_bench PRIVATE ${C_NAME} ${C_PRIVATE_DEPS} ${C_BENCH_DEPS}
                            benchmark::benchmark benchmark::benchmark_main)
      target_compile_options(${C_NAME}_bench PRIVATE ${VORMO_WARNINGS})
    endif()
  endif()
endfunction()

# Adds every component folder below the given groups, parents before children.
function(vormo_discover_components)
  foreach(group ${ARGN})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${group})
      continue()
    endif()
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${group}/*/CMakeLists.txt)
    list(SORT lists)
    foreach(l ${lists})
      get_filename_component(d ${l} DIRECTORY)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${d})
      # tests, bench and src folders belong to their component
      if(rel MATCHES "/(tests|bench|src|include|detail)(/|$)")
        continue()
      endif()
      if(rel MATCHES "/examples(/|$)" AND NOT VORMO_EXAMPLES)
        continue()
      endif()
      add_subdirectory(${d} ${CMAKE_BINARY_DIR}/${rel})
    endforeach()
  endforeach()
endfunction()
