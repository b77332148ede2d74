// Process-wide state of the library: the load state, the settings, the
// connection table and the list of live connections.
#pragma once

#include <cstdint>

#include "verez/verez.h"

namespace verez {

class XSocket;

// The connection named by a handle, or null when the handle is 0 or names no
// live connection.  Only addresses are compared: nothing is read through a
// handle that is not live.
XSocket *LiveConnection(VQHandle handle);

// Process attach and detach.  A refused attach leaves every entry point
// failing cleanly with its refusal code.
bool ProcessAttach();
void ProcessDetach();
bool Attached();

}  // namespace verez
