// Process attach and detach of the DLL.
#include <windows.h>

#include "platform/win32/thread_areas.h"
#include "verez/registry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // The lock event or the socket layer cannot be had: refuse the load.
      return verez::ProcessAttach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      verez::ProcessDetach();
      // reserved is null when FreeLibrary unloads the DLL, not null when
      // the process ends.
      if (reserved == nullptr) verez::platform::EndThreadAreas();
      return TRUE;
    case DLL_THREAD_DETACH:
      verez::platform::EndThreadArea();
      return TRUE;
    default:
      return TRUE;
  }
}
