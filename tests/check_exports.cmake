# Compares the dynamic symbols that LIBRARY defines with the functions that
# HEADER declares with VQ_API.  Any difference fails the test.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/exports.cmake)
verez_declared_exports(${HEADER} declared)

execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${nm_out}")
set(exported "")
# Every defined symbol counts, whatever its kind: functions, and data in
# .data, .bss or .rodata too.
foreach(l IN LISTS lines)
  if(l MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
    list(APPEND exported ${CMAKE_MATCH_1})
  elseif(NOT l STREQUAL "")
    message(FATAL_ERROR "unexpected line of nm: ${l}")
  endif()
endforeach()
list(SORT exported)

if(NOT declared)
  message(FATAL_ERROR "no VQ_API declarations found in ${HEADER}")
endif()
if(NOT declared STREQUAL exported)
  set(missing ${declared})
  list(REMOVE_ITEM missing ${exported})
  set(extra ${exported})
  list(REMOVE_ITEM extra ${declared})
  message(FATAL_ERROR "export mismatch\n  declared but not exported: ${missing}\n  exported but not declared: ${extra}")
endif()
list(LENGTH declared n)
message(STATUS "${n} exported functions match the header")
