# tidebox_package(<target>
#   [SOURCES file...]        library sources (none: an interface library)
#   [POSIX_SOURCES file...]  sources built only outside Windows
#   [WINDOWS_SOURCES file...] sources built only for Windows
#   [DEPS target...]         libraries this package uses
#   [TESTS file...]          GoogleTest sources, built into one test program
#   [TEST_DEPS target...])   extra libraries the tests use
#
# One folder is one package: one library target and one test program, which
# CTest runs natively or, in the Windows build, under Wine.
function(tidebox_package target)
  cmake_parse_arguments(PKG "" "" "SOURCES;POSIX_SOURCES;WINDOWS_SOURCES;DEPS;TESTS;TEST_DEPS" ${ARGN})
  set(sources ${PKG_SOURCES})
  if(WIN32)
    list(APPEND sources ${PKG_WINDOWS_SOURCES})
  else()
    list(APPEND sources ${PKG_POSIX_SOURCES})
  endif()

  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC ${PKG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${PKG_DEPS})
  endif()

  if(TIDEBOX_TESTS AND PKG_TESTS)
    add_executable(${target}_test ${PKG_TESTS})
    target_link_libraries(${target}_test PRIVATE ${target} ${PKG_TEST_DEPS} GTest::gmock_main Threads::Threads)
    add_test(NAME ${target} COMMAND ${target}_test)
    set_tests_properties(${target} PROPERTIES TIMEOUT 180)
  endif()
endfunction()
