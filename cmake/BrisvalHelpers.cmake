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
function(brisval_unit_tests target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*Test.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${target} ${_srcs})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main pthread)
  gtest_discover_tests(${target} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# brisval_system_test(<name> <script> [args...])
# A system test: a script run in its own private network namespace, labelled "system".
function(brisval_system_test name script)
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/tools/netns-run ${script} ${ARGN}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS system TIMEOUT 300
                       ENVIRONMENT "BRISVAL_BUILD=${CMAKE_BINARY_DIR};BRISVAL_SOURCE=${CMAKE_SOURCE_DIR}")
endfunction()
