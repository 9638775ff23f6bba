# Third-party libraries, all from the system's packages. The Windows build sees
# the header-only ones through a staged include folder that holds links to just
# those libraries, never the rest of the Linux system headers.
find_package(Threads REQUIRED)

if(WIN32)
  set(TIDEBOX_STAGED_INCLUDE "${CMAKE_BINARY_DIR}/staged-include")
  file(MAKE_DIRECTORY "${TIDEBOX_STAGED_INCLUDE}")
  foreach(dir nlohmann fmt boost stb)
    if(NOT EXISTS "${TIDEBOX_STAGED_INCLUDE}/${dir}")
      file(CREATE_LINK "/usr/include/${dir}" "${TIDEBOX_STAGED_INCLUDE}/${dir}" SYMBOLIC)
    endif()
  endforeach()

  add_library(tidebox_headers INTERFACE)
  target_include_directories(tidebox_headers SYSTEM INTERFACE "${TIDEBOX_STAGED_INCLUDE}")

  # fmt is compiled once here rather than in its header-only form, which
  # made every file that formats compile all of fmt again.
  add_library(dep_fmt STATIC "${CMAKE_CURRENT_LIST_DIR}/fmt_compiled.cpp")
  target_link_libraries(dep_fmt PUBLIC tidebox_headers)

  add_library(dep_json ALIAS tidebox_headers)
  add_library(dep_boost ALIAS tidebox_headers)
  add_library(dep_stb ALIAS tidebox_headers)

  add_library(dep_zlib INTERFACE)
  target_link_libraries(dep_zlib INTERFACE /usr/x86_64-w64-mingw32/lib/libz.a)
else()
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(fmt 9 REQUIRED)
  find_package(Boost 1.81 REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_package(ZLIB REQUIRED)

  add_library(dep_json INTERFACE)
  target_link_libraries(dep_json INTERFACE nlohmann_json::nlohmann_json)
  add_library(dep_fmt INTERFACE)
  target_link_libraries(dep_fmt INTERFACE fmt::fmt)
  add_library(dep_boost INTERFACE)
  target_link_libraries(dep_boost INTERFACE Boost::headers)
  add_library(dep_stb INTERFACE)
  target_include_directories(dep_stb SYSTEM INTERFACE /usr/include/stb)
  add_library(dep_openssl INTERFACE)
  target_link_libraries(dep_openssl INTERFACE OpenSSL::SSL OpenSSL::Crypto)
  add_library(dep_zlib INTERFACE)
  target_link_libraries(dep_zlib INTERFACE ZLIB::ZLIB)
endif()
