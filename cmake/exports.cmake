# The names of the functions that a header declares with VQ_API, sorted:
# verez_declared_exports(<header> <out-var>).
function(verez_declared_exports header out)
  file(READ ${header} text)
  string(REGEX MATCHALL "VQ_API[^;(\n]*[ \t*]+(VQ[A-Za-z0-9_]*)[ \t]*\\(" decls "${text}")
  set(names "")
  foreach(d IN LISTS decls)
    string(REGEX REPLACE ".*[ \t\n*](VQ[A-Za-z0-9_]*)[ \t\n]*\\($" "\\1" name "${d}")
    list(APPEND names ${name})
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()
