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
# Benchmarks: bench/*.cpp form <name>_bench, outside the default build; the
# target `benchmarks` builds them all, and CI runs each once at its smallest
# (scripts/bench-smoke, bench_smoke/smoke.hpp).
# Fuzz targets: each fuzz/<stem>.cpp (written with FUZZ_TARGET(<stem>)) is the
# libFuzzer program fuzz-<stem> when VORMO_FUZZ is on; its seeds in
# fuzz/corpus/<stem>/ always run as a test in <name>_tests.

set(VORMO_WARNINGS -Wall -Wextra)
if(VORMO_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # In a combined unit every source is an included file, and gcc then takes each
  # file-local type held by a class (coroutine frames among them) for a header's;
  # and inlining across the sources wakes its known false alarms on std::optional.
  list(APPEND VORMO_WARNINGS -Wno-subobject-linkage -Wno-maybe-uninitialized)
endif()
if(VORMO_WERROR)
  list(APPEND VORMO_WARNINGS -Werror)
endif()

# Unity builds: headers are parsed once per batch of sources instead of once per
# source; most of a component's compile time is its headers. A source that cannot
# share a translation unit says so with SKIP_UNITY_BUILD_INCLUSION.
function(vormo_unity target)
  if(VORMO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORMO_UNITY_BATCH})
  endif()
endfunction()

# Test and benchmark programs: their sources are compiled a batch at a time by
# cmake/unity_wrap.cmake, each source in a namespace of its own. A source that
# cannot be wrapped so (it opens a named namespace, specialises a template, reads
# macros, includes conditionally or includes Xlib, whose macros such as `None`
# would reach the sources after it) is compiled on its own.
set(VORMO_UNITY_WRAP ${CMAKE_CURRENT_LIST_DIR}/unity_wrap.cmake)
function(vormo_wrapped_sources target)
  if(NOT VORMO_UNITY)
    target_sources(${target} PRIVATE ${ARGN})
    return()
  endif()
  set(wrapped "")
  foreach(source ${ARGN})
    file(READ ${source} text)
    if(text MATCHES "(^|\n)(namespace [A-Za-z_][A-Za-z_0-9:]* *\\{|template ?<>|#[ \t]*(if|define)|#[ \t]*include[ \t]+[A-Z]|#[ \t]*include[ \t]*<X11/|int main\\()")
      target_sources(${target} PRIVATE ${source})
    else()
      list(APPEND wrapped ${source})
    endif()
  endforeach()
  list(LENGTH wrapped count)
  set(index 0)
  set(start 0)
  while(start LESS count)
    list(SUBLIST wrapped ${start} ${VORMO_UNITY_BATCH} batch)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} "-DSOURCES=${batch}" -P ${VORMO_UNITY_WRAP}
      DEPENDS ${batch} ${VORMO_UNITY_WRAP}
      COMMENT "Combining ${target} sources (${index})" VERBATIM)
    target_sources(${target} PRIVATE ${out})
    set_source_files_properties(${batch} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${batch})
    math(EXPR index "${index} + 1")
    math(EXPR start "${start} + ${VORMO_UNITY_BATCH}")
  endwhile()
endfunction()

function(vormo_component)
  cmake_parse_arguments(C "HEADER_ONLY" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS;BENCH_DEPS;FUZZ_DEPS;SOURCES;TEST_ENVIRONMENT" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/src/*.c ${dir}/src/*.S)
  list(APPEND srcs ${C_SOURCES})
  if(srcs)
    add_library(${C_NAME} STATIC ${srcs})
    vormo_unity(${C_NAME})
    target_include_directories(${C_NAME} PUBLIC ${dir}/include PRIVATE ${dir}/src)
    target_link_libraries(${C_NAME} PUBLIC ${C_DEPS} PRIVATE ${C_PRIVATE_DEPS})
    target_compile_options(${C_NAME} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VORMO_WARNINGS}> ${VORMO_FUZZ_COVERAGE})
  else()
    add_library(${C_NAME} INTERFACE)
    target_include_directories(${C_NAME} INTERFACE ${dir}/include)
    target_link_libraries(${C_NAME} INTERFACE ${C_DEPS})
  endif()

  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/fuzz/*.cpp)

  if(VORMO_TESTS AND (EXISTS ${dir}/tests OR fuzzers))
    file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
    if(tests OR fuzzers)
      add_executable(${C_NAME}_tests)
      vormo_wrapped_sources(${C_NAME}_tests ${tests})
      if(fuzzers)
        # fuzz targets keep file-local checks of the same names
        set_source_files_properties(${fuzzers} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        target_sources(${C_NAME}_tests PRIVATE ${fuzzers})
        target_link_libraries(${C_NAME}_tests PRIVATE fuzzing-seeds ${C_FUZZ_DEPS})
        target_compile_definitions(${C_NAME}_tests PRIVATE FUZZ_CORPUS_DIR="${dir}/fuzz/corpus")
      endif()
      target_include_directories(${C_NAME}_tests PRIVATE ${dir}/src ${dir}/tests)
      target_link_libraries(${C_NAME}_tests PRIVATE ${C_NAME} ${C_PRIVATE_DEPS} ${C_TEST_DEPS}
                            GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_options(${C_NAME}_tests PRIVATE ${VORMO_WARNINGS}
                             "$<$<CONFIG:RelWithDebInfo,Release>:${VORMO_TEST_FLAGS}>"
                             "$<$<CONFIG:Debug>:${VORMO_TEST_DEBUG_FLAGS}>")
      target_compile_definitions(${C_NAME}_tests PRIVATE
        TEST_SOURCE_DIR="${dir}/tests" TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
      # CTest starts the program once per test: without position independence
      # there are no relative relocations to apply at each start (a sanitized
      # test program has millions; they took most of its start-up).
      target_link_options(${C_NAME}_tests PRIVATE -no-pie)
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
      target_compile_options(fuzz-${stem} PRIVATE ${VORMO_FUZZ_COVERAGE})
      target_link_options(fuzz-${stem} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY VORMO_FUZZ_TARGETS "fuzz-${stem}|${dir}/fuzz/corpus/${stem}")
    endforeach()
  endif()

  if(VORMO_BENCH AND EXISTS ${dir}/bench)
    file(GLOB benches CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
    if(benches)
      # Not part of the default build: CI compiles them in its sanitizer build
      # (the `benchmarks` target) and runs them once there; each is built by name
      # to be run.
      add_executable(${C_NAME}_bench EXCLUDE_FROM_ALL)
      set_property(GLOBAL APPEND PROPERTY VORMO_BENCH_TARGETS ${C_NAME}_bench)
      vormo_wrapped_sources(${C_NAME}_bench ${benches})
      target_include_directories(${C_NAME}_bench PRIVATE ${dir}/src ${dir}/bench)
      target_link_libraries(${C_NAME}_bench PRIVATE ${C_NAME} ${C_PRIVATE_DEPS} ${C_BENCH_DEPS} bench-smoke
                            benchmark::benchmark benchmark::benchmark_main)
      target_compile_options(${C_NAME}_bench PRIVATE ${VORMO_WARNINGS} "$<$<CONFIG:Debug>:${VORMO_TEST_DEBUG_FLAGS}>")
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
