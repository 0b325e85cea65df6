# Small helpers so that every folder's CMakeLists stays a few lines long.

# brisval_library(<target> <folder> [DEPS lib...])
# A static library of every .cpp directly in <folder> (relative to the current source dir).
# Returns nothing when the folder has no sources yet.
function(brisval_library target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT _srcs)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${_srcs})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# brisval_unit_tests(<target> <folder> [DEPS lib...])
# One GoogleTest executable of every *Test.cpp in <folder>, registered with CTest under label "unit".
# It links the shared test support (tests/support).
function(brisval_unit_tests target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*Test.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${target} ${_srcs})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} brisval_test_support GTest::gtest GTest::gtest_main
                        pthread)
  gtest_discover_tests(${target} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# brisval_system_test(<name> <script> [args...])
# A system test: a script run in its own private network namespace, labelled "system".
function(brisval_system_test name script)
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/tools/netns-run ${script} ${ARGN}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS system TIMEOUT 600
                       ENVIRONMENT "BRISVAL_BUILD=${CMAKE_BINARY_DIR};BRISVAL_SOURCE=${CMAKE_SOURCE_DIR}")
endfunction()

# brisval_fuzz_target(fuzz_<name> <source> DEPS <libs> [SEEDS <dir>...] [DICT <file>])
# A libFuzzer program, built only in a clang build with -DBRISVAL_FUZZ=ON and
# collected under the target brisval_fuzzers (tests/fuzz/run-fuzzers.sh). It links the shared
# test support (tests/support).
function(brisval_fuzz_target name source)
  cmake_parse_arguments(ARG "" "DICT" "DEPS;SEEDS" ${ARGN})
  if(NOT BRISVAL_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  if(NOT name MATCHES "^fuzz_")
    message(FATAL_ERROR "fuzz target ${name}: the name must start with fuzz_")
  endif()
  set(BRISVAL_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
  get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} brisval_test_support)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BRISVAL_FUZZ_DIR})
  # What run-fuzzers.sh needs besides the program, next to it.
  list(TRANSFORM ARG_SEEDS PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" REGEX "^[^/]")
  string(REPLACE ";" "\n" _seeds "${ARG_SEEDS}")
  file(WRITE ${BRISVAL_FUZZ_DIR}/${name}.seeds "${_seeds}\n")
  if(ARG_DICT)
    get_filename_component(_dict ${ARG_DICT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(WRITE ${BRISVAL_FUZZ_DIR}/${name}.dict-path "${_dict}\n")
  endif()
  add_dependencies(brisval_fuzzers ${name})
endfunction()
