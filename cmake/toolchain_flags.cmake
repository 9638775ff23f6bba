# Warnings and build flags shared by every target.
add_compile_options(-Wall -Wextra)
if(TIDEBOX_WERROR)
  add_compile_options(-Werror)
endif()
# The compiler collects its garbage less often: a test unit compiles up to a
# fifth faster for a few hundred megabytes more at its peak.
add_compile_options("SHELL:--param ggc-min-expand=100" "SHELL:--param ggc-min-heapsize=524288")

if(WIN32)
  # Unicode Win32 APIs, Windows 10 headers, a static C and C++ runtime.
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Debug information makes the cross-built test programs huge and slow to link.
  string(REPLACE "-g" "" CMAKE_CXX_FLAGS_DEBUG "${CMAKE_CXX_FLAGS_DEBUG}")
  # -Og compiles the slowest files 10-35 % faster than -O1 and keeps the
  # objects small; -O0 saves less, as its objects are several times larger
  # for the assembler and the linker.
  string(APPEND CMAKE_CXX_FLAGS_DEBUG " -Og")
  # Beast and Asio need this many sections in one object on PE/COFF.
  add_compile_options(-Wa,-mbig-obj)
endif()

if(TIDEBOX_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The sanitizers' instrumentation makes g++ 12 warn of "maybe uninitialized"
  # members deep inside the standard library (std::regex, std::function),
  # where nothing is uninitialized; the plain builds keep the warning.
  add_compile_options(-Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
  # Unoptimised: the sanitizers check the same, and the Beast and Asio files
  # compile in well under half the time they take at -O1.
  # Line tables only: sanitizer reports and debugger backtraces keep their
  # file:line, the compilation is a few per cent faster, and the test programs
  # link from a fraction of the debug information.
  string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_CXX_FLAGS_DEBUG "${CMAKE_CXX_FLAGS_DEBUG}")
  string(APPEND CMAKE_CXX_FLAGS_DEBUG " -O0")
endif()

if(NOT WIN32)
  # The sanitized test programs carry a hundred megabytes and more of debug
  # information each; lld links them several times faster than the default
  # linker.
  find_program(TIDEBOX_LLD ld.lld)
  if(TIDEBOX_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
