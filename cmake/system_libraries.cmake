# tidebox_system_library(<name> <DLL file name>)
#
# Windows build: defines system_<name>, linked in place of the system library
# <name>. Its functions are imported to load on their first call, through the
# hook of base/delayload, which loads the library by its full path in the
# system folder: a library imported at start is looked for beside the program
# first. The delay import library is made at configure time from the
# toolchain's import library (every function it names); the import library
# itself follows it on the link line for the few objects it holds besides
# imports (Winsock's address constants), and the program imports test fails
# should any import still resolve there.
function(tidebox_system_library name dll)
  set(dir "${CMAKE_BINARY_DIR}/delayload")
  set(def "${dir}/${name}.def")
  set(lib "${dir}/lib${name}_delay.a")
  if(NOT EXISTS "${lib}")
    find_program(TIDEBOX_MINGW_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${name}.a OUTPUT_VARIABLE implib
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${TIDEBOX_MINGW_NM} "${implib}" OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot read the import library ${implib}")
    endif()
    # A function has its import slot (I __imp_x) and its call thunk (T x);
    # a data export has only the slot, and data cannot load late.
    string(REGEX MATCHALL " I __imp_[A-Za-z0-9_]+" slots "${symbols}")
    string(REGEX MATCHALL " T [A-Za-z0-9_]+" thunks "${symbols}")
    list(TRANSFORM thunks REPLACE "^ T " "")
    set(exports "")
    foreach(slot IN LISTS slots)
      string(REPLACE " I __imp_" "" fn "${slot}")
      if(fn IN_LIST thunks)
        string(APPEND exports "${fn}\n")
      endif()
    endforeach()
    if(exports STREQUAL "")
      message(FATAL_ERROR "no functions found in ${implib}")
    endif()
    file(WRITE "${def}" "LIBRARY ${dll}\nEXPORTS\n${exports}")
    execute_process(COMMAND ${TIDEBOX_MINGW_DLLTOOL} --input-def "${def}" --output-delaylib "${lib}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dlltool could not make ${lib}")
    endif()
  endif()
  add_library(system_${name} INTERFACE)
  target_link_libraries(system_${name} INTERFACE "${lib}" base_delayload ${name})
  # The hook's library comes before the C runtime's on the link line, which
  # holds an empty hook: asking for the symbol from the start takes ours.
  target_link_options(system_${name} INTERFACE "-Wl,--undefined=__pfnDliNotifyHook2")
endfunction()

# The imports test's command, before the files it checks (cmake/imports_check.sh).
if(WIN32)
  find_program(TIDEBOX_MINGW_NM NAMES x86_64-w64-mingw32-nm REQUIRED)
  find_program(TIDEBOX_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libkernel32.a OUTPUT_VARIABLE kernel32_lib
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libmsvcrt.a OUTPUT_VARIABLE msvcrt_lib
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(TIDEBOX_IMPORTS_CHECK bash ${CMAKE_CURRENT_LIST_DIR}/imports_check.sh ${TIDEBOX_MINGW_NM}
      ${TIDEBOX_MINGW_OBJDUMP} ${kernel32_lib} ${msvcrt_lib})
endif()
