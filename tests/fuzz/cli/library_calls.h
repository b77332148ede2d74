// The library calls of one `verez` run, as the connected CLI target sees
// them: every entry point that the tool's command table and its engine
// call is wrapped at link time (-Wl,--wrap=NAME, the list in
// cli/tests/CMakeLists.txt), so that the first call the tool makes (the
// command's own; the library's calls among its own entry points are not
// counted) and its result are known.
#pragma once

#include <cstdint>

namespace verez::clifuzz {

struct LibraryCall {
  bool made = false;
  int32_t result = 0;
  // The call failed (-4) with the error record 99996: a query without rows.
  bool no_rows = false;
};

void ResetLibraryCalls();
LibraryCall FirstLibraryCall();

}  // namespace verez::clifuzz
