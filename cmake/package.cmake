# tidebox_package(<target>
#   [SOURCES file...]        library sources (none: an interface library)
#   [POSIX_SOURCES file...]  sources built only outside Windows
#   [WINDOWS_SOURCES file...] sources built only for Windows
#   [DEPS target...]         libraries this package uses
#   [TESTS file...]          GoogleTest sources, built into one test program
#   [TEST_DEPS target...]    extra libraries the tests use
#   [TIMEOUT seconds])       the test program's time limit in the linux build
#                            (180 when unset, and always under Wine)
#
# One folder is one package: one library target and one test program, which
# CTest runs natively or, in the Windows build, under Wine.
function(tidebox_package target)
  cmake_parse_arguments(PKG "" "TIMEOUT" "SOURCES;POSIX_SOURCES;WINDOWS_SOURCES;DEPS;TESTS;TEST_DEPS" ${ARGN})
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
    tidebox_group_tests(${target}_test)
    add_test(NAME ${target} COMMAND ${target}_test)
    # The limit is there to end a program that stalls; a program whose
    # many tests take minutes under the sanitizers on a loaded machine sets
    # its own. Under Wine a program that runs out of time gets a second run
    # (scripts/test), so a stall there costs the usual three minutes.
    if(NOT PKG_TIMEOUT OR WIN32)
      set(PKG_TIMEOUT 180)
    endif()
    set_tests_properties(${target} PROPERTIES TIMEOUT ${PKG_TIMEOUT})
  endif()
endfunction()

# The test files of one program compile TIDEBOX_TEST_BATCH at a time, each
# group as one unit. A test file spends most of its compile time on the
# headers and templates it shares with the other tests of its program
# (GoogleTest, gmock, fmt, JSON, the package's own headers); a group of six
# compiles in about half the time its files take one by one. The group files
# name their members relative to the project root, so the compiler cache
# still serves a clone in another folder.
set(TIDEBOX_TEST_BATCH 6 CACHE STRING "Test files compiled together as one unit (1: each on its own)")

function(tidebox_group_tests target)
  if(TIDEBOX_TEST_BATCH LESS_EQUAL 1)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  # Files that include <windows.h> themselves come last: its macros (near,
  # far, the A and W names) would otherwise rewrite the files after them.
  set(tests "")
  set(last "")
  foreach(src IN LISTS sources)
    if(src MATCHES "_test\\.cpp$")
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE abs)
      file(STRINGS "${abs}" windows REGEX "^[ \t]*#[ \t]*include[ \t]*<windows\\.h>")
      if(windows)
        list(APPEND last "${src}")
      else()
        list(APPEND tests "${src}")
      endif()
    endif()
  endforeach()
  list(APPEND tests ${last})
  list(LENGTH tests count)
  if(count LESS 2)
    return()
  endif()
  set(group 0)
  set(members 0)
  set(text "")
  set(groups "")
  foreach(src IN LISTS tests)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE abs)
    cmake_path(RELATIVE_PATH abs BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE rel)
    string(APPEND text "#include \"${rel}\"\n")
    math(EXPR members "${members} + 1")
    if(members EQUAL TIDEBOX_TEST_BATCH)
      _tidebox_write_group(${target} ${group} "${text}" groups)
      math(EXPR group "${group} + 1")
      set(members 0)
      set(text "")
    endif()
  endforeach()
  if(members GREATER 0)
    _tidebox_write_group(${target} ${group} "${text}" groups)
  endif()
  # The members stay listed, for editors and for the dependency scan of
  # their group, but compile only through it.
  set_source_files_properties(${tests} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${groups})
endfunction()

# Writes a group file only when its text changes, so a new configure
# rebuilds nothing.
function(_tidebox_write_group target group text out)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_group${group}.cpp")
  set(text "// The test files of ${target} that compile together in this unit.\n${text}")
  if(EXISTS "${file}")
    file(READ "${file}" old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${file}" "${text}")
  endif()
  set(${out} ${${out}} "${file}" PARENT_SCOPE)
endfunction()
