/* A host whose current directory and PATH hold a planted DU20RAVA.DLL (run
   under Wine by run_smoke.sh):
     verez_plant.exe VEREZ_DLL PATH_DIR EXPECTED
   It puts PATH_DIR first on its PATH, loads verez.dll from the full path
   VEREZ_DLL and calls VQAPI_InitSystem.  EXPECTED is "none" when no genuine
   companion is beside the program or verez.dll: the call then returns 0,
   loads no DU20RAVA.DLL and says so in the activity log.  EXPECTED is
   "library" or "program" when the genuine one is beside verez.dll or beside
   the program: the call returns 1 with that one loaded.  The planted one
   carries the export "Planted".  Prints one line per check and
   "N passed, M failed". */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "log_holds.h"

static int passed, failed;

static void check(int ok, const char *what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (ok) ++passed; else ++failed;
}

typedef int32_t(__stdcall *InitFn)(uint32_t);

/* The directory of a module's file, with its final backslash. */
static int ModuleDirectory(HMODULE module, char *dir, DWORD size) {
  const DWORD n = GetModuleFileNameA(module, dir, size);
  if (n == 0 || n >= size) return 0;
  char *slash = strrchr(dir, '\\');
  if (slash == NULL) return 0;
  slash[1] = '\0';
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  const char *expected = argv[3];

  static char path[32768];
  const DWORD n = GetEnvironmentVariableA("PATH", path, sizeof path);
  static char with_plant[32768 + MAX_PATH];
  snprintf(with_plant, sizeof with_plant, "%s;%.*s", argv[2], (int)(n < sizeof path ? n : 0), path);
  check(SetEnvironmentVariableA("PATH", with_plant) != 0, "the planted folder is put on PATH");

  HMODULE dll = LoadLibraryA(argv[1]);
  check(dll != NULL, "verez.dll loads by its full path");
  if (dll == NULL) return 1;
  InitFn init = (InitFn)(void *)GetProcAddress(dll, "VQAPI_InitSystem");
  const int32_t result = init != NULL ? init(5) : -1;
  HMODULE companion = GetModuleHandleA("DU20RAVA.DLL");
  const int planted = companion != NULL && GetProcAddress(companion, "Planted") != NULL;
  char loaded_from[MAX_PATH] = "";
  if (companion != NULL) ModuleDirectory(companion, loaded_from, sizeof loaded_from);
  if (companion != NULL) printf("  DU20RAVA.DLL loaded from %s%s\n", loaded_from, planted ? " (planted)" : "");
  check(!planted, "the planted DU20RAVA.DLL is not loaded");

  if (strcmp(expected, "none") == 0) {
    check(result == 0, "VQAPI_InitSystem returns 0");
    check(companion == NULL, "no DU20RAVA.DLL is loaded");
    check(LogHolds("companion library DU20RAVA.DLL cannot be loaded"), "the activity log says why");
  } else {
    char dir[MAX_PATH] = "";
    HMODULE beside = strcmp(expected, "library") == 0 ? dll : GetModuleHandleA(NULL);
    ModuleDirectory(beside, dir, sizeof dir);
    check(result == 1, "VQAPI_InitSystem returns 1");
    check(companion != NULL && _stricmp(loaded_from, dir) == 0,
          strcmp(expected, "library") == 0 ? "the companion beside verez.dll is loaded"
                                           : "the companion beside the program is loaded");
  }
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
