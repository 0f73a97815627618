# House helpers: one static library per module, one test executable per test folder.
set(KELVO_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(KELVO_WERROR)
  list(APPEND KELVO_WARNINGS -Werror)
endif()

# kelvo_library(<target> SOURCES ... [DEPS ...])
function(kelvo_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${KELVO_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# kelvo_test(<target> SOURCES ... [DEPS ...] [LABELS ...] [PREFIX text])
# PREFIX goes before every discovered test's name, so one `ctest -R` word selects a folder's tests.
function(kelvo_test target)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KELVO_BIN_DIR}/tests)
  target_compile_options(${target} PRIVATE ${KELVO_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} kelvo_test_support GTest::gtest_main GTest::gmock)
  # Labels go first: the discovered tests receive the environment's entries as separate list
  # items, so anything after ENVIRONMENT is not read as the property it names.
  set(props)
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  # One variable only: the discovered tests receive a list value's items as separate arguments.
  # The rest of the tests' environment (binary directory, SDL drivers) comes from the test presets.
  list(APPEND props ENVIRONMENT "KELVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    TEST_PREFIX "${ARG_PREFIX}"
    PROPERTIES ${props})
endfunction()

# kelvo_bench(<target> SOURCES ... [DEPS ...])
function(kelvo_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KELVO_BIN_DIR}/bench)
  target_compile_options(${target} PRIVATE ${KELVO_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# Adds every direct sub-folder of the current folder that has a CMakeLists.txt, in name order,
# so a new module needs no edit of a shared file.
function(kelvo_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# kelvo_fuzz(<target> SOURCES ... [DEPS ...] [SEEDS <dir relative to the source tree> ...])
# A libFuzzer target (preset "fuzz" only). Its seed directories are recorded in
# <build>/fuzz-targets.txt, one "target seed-dir..." line each, which `./kelvo fuzz` reads; a ctest
# entry (label "slow") runs every seed once, so a seed that crashes shows up in the fuzz build.
function(kelvo_fuzz target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SEEDS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KELVO_BIN_DIR}/fuzz)
  target_compile_options(${target} PRIVATE ${KELVO_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set(seeds "")
  foreach(seed ${ARG_SEEDS})
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${seed})
      message(FATAL_ERROR "kelvo_fuzz(${target}): seed directory ${seed} does not exist")
    endif()
    list(APPEND seeds ${CMAKE_SOURCE_DIR}/${seed})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KELVO_FUZZ_TARGETS "${target} ${ARG_SEEDS}")
  add_test(NAME ${target}.seeds COMMAND ${target} -runs=0 ${seeds})
  set_tests_properties(${target}.seeds PROPERTIES LABELS "slow;fuzz")
endfunction()
