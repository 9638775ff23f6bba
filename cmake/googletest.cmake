# GoogleTest is built from the system's sources, the same way in both builds.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
if(WIN32)
  # Each test program reports a crash itself and ends, rather than wait for
  # a debugger.
  target_sources(gmock_main INTERFACE "${CMAKE_SOURCE_DIR}/testing/support/crash_report_windows.cpp")
endif()
