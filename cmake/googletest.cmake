# GoogleTest is built from the system's sources, the same way in both builds.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

# The headers nearly every test file includes (GoogleTest, JSON, fmt and the
# standard library's common ones) are compiled once per build, and every test
# program reuses them: parsing them again took seconds of each test file.
# A program that reuses them must be built with the same options, which every
# test program that links dep_fmt is.
add_library(tidebox_test_headers OBJECT "${CMAKE_CURRENT_LIST_DIR}/precompiled.cpp")
target_link_libraries(tidebox_test_headers PRIVATE GTest::gmock dep_json dep_fmt Threads::Threads)
target_precompile_headers(tidebox_test_headers PRIVATE
  <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp> <fmt/format.h>
  <atomic> <chrono> <condition_variable> <functional> <map> <memory> <mutex>
  <optional> <set> <string> <string_view> <thread> <utility> <variant> <vector>)

function(tidebox_test_precompiled target)
  target_precompile_headers(${target} REUSE_FROM tidebox_test_headers)
endfunction()
