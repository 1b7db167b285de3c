# tv_add_library(NAME [DEPS lib...]): one static library per folder, built from every
# .cpp in the folder (new files are picked up at the next build). Sources include
# headers by their path from the top of the tree ("runtime/runtime.h").
function(tv_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_srcs)
    add_library(tv_${name} STATIC ${_srcs})
    set(_scope PUBLIC)
  else()
    add_library(tv_${name} INTERFACE)   # a folder whose code is still to come
    set(_scope INTERFACE)
  endif()
  target_include_directories(tv_${name} ${_scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(tv_${name} ${_scope} ${ARG_DEPS} Threads::Threads)
endfunction()

# tv_add_tests(FOLDER [DEPS lib...]): one GoogleTest binary of every *_test.cpp in
# tests/FOLDER, registered with CTest test by test.
function(tv_add_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${folder}_tests ${_srcs})
  target_link_libraries(${folder}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${folder}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(${folder}_tests DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "TV_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/${folder}/data")
endfunction()
