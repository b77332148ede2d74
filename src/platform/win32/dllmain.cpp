// Process attach and detach of the DLL.
#include <windows.h>

#include "verez/registry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // The lock event or the socket layer cannot be had: refuse the load.
      return verez::ProcessAttach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      verez::ProcessDetach();
      return TRUE;
    default:
      // Thread notifications do nothing.
      return TRUE;
  }
}
