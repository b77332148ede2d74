# Writes the module-definition file of the DLL from the public header, so the
# exports are the header's functions under their undecorated names.
include(${CMAKE_CURRENT_LIST_DIR}/exports.cmake)
verez_declared_exports(${HEADER} names)
set(def "LIBRARY verez.dll\nEXPORTS\n")
foreach(n IN LISTS names)
  string(APPEND def "  ${n}\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "${def}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
