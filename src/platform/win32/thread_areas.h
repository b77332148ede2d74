// The per-thread areas of the Windows platform layer around DllMain's
// detach notifications.
#pragma once

namespace verez::platform {

// A thread of the process ends (DLL_THREAD_DETACH): its area goes back.
void EndThreadArea();
// The DLL is unloaded while the process goes on (DLL_PROCESS_DETACH from
// FreeLibrary): the areas of every thread and the storage index go back.
// Not at process exit, where another thread may have been ended while it
// held the list of areas, and everything goes with the process anyway.
void EndThreadAreas();

}  // namespace verez::platform
