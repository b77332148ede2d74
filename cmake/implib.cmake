# After linking the mingw-w64 DLL: rebuilds its import library from the
# module-definition file that the linker wrote (lines "Name = Name@N"), so
# that callers compiled against the __stdcall declarations (which refer to
# the decorated names) link, while the DLL exports the undecorated ones.
file(STRINGS ${DEF} lines REGEX "=")
set(decorated "LIBRARY ${DLL_NAME}\nEXPORTS\n")
foreach(l IN LISTS lines)
  string(REGEX REPLACE "^[ \t]*[A-Za-z0-9_]+[ \t]*=[ \t]*([A-Za-z0-9_@]+).*$" "\\1" name "${l}")
  string(APPEND decorated "  ${name}\n")
endforeach()
file(WRITE ${DEF}.decorated "${decorated}")
execute_process(COMMAND ${DLLTOOL} -k -d ${DEF}.decorated -D ${DLL_NAME} -l ${IMPLIB}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dlltool failed")
endif()
