/* The Windows DLL (32-bit or 64-bit) as a host sees it, run under Wine
   against a loopback server: the exports are found by their undecorated
   names, the version resource carries the header's version, the companion
   library is loaded, a connection is made and a fund query is
   answered; the settings are read from the process's environment as the
   host has it at the time, and a connection's socket is not handed on to
   the child processes that the host starts.  Prints one line per check and
   "N passed, M failed".  Run as "verez_smoke.exe --child EVENT" it is such
   a child: it waits until the named event is set. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "log_holds.h"

#include "verez/verez.h"

static int passed, failed;

static void check(int ok, const char *what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (ok) ++passed; else ++failed;
}

static const char *const kExports[] = {
    "VQAPI_InitSystem", "VQAPI_Connect_MT", "VQAPI_GetConnect_MT", "VQAPI_Disconnect_MT",
    "VQ_Release", "VQ_GetErrormsg", "VQ_SetGyInfo", "VQAPI_Request", "VQAPI_Request_fzdm",
    "VQAPI_Answer", "VQAPI_MoneyToStr", "VQAPI_SmallMoneyToStr", "VQAPI_StrToMoney",
    "VQAPI_StrToSmallMoney", "VQ_Jjmr", "VQ_Jjmrkh", "VQ_Jjsh", "VQ_Jjzh", "VQ_Jycd",
    "VQ_Cxjjdm", "VQ_Cxjjxx", "VQ_Cxjyjjxx", "VQ_Jjgfcx", "VQ_Jjwtcx", "VQ_Jjcjcx",
    "VQ_Cxtadm", "VQ_Cxgtgy", "VQ_Cxjyzh", "VQ_Cxzjyzh", "VQ_Qbwtcx", "VQ_Cxfhmx",
    "VQ_Jjjdcjcx", "VQ_GetCxResult", "VQ_JJZjcx", "VQ_CheckZjmm", "VQ_Szzjyzh", "VQ_Ztzfs"};

typedef int32_t(VQ_CALL *InitFn)(uint32_t);

/* The file version in the DLL's version resource, as 0xMMmmpp. */
static unsigned DllVersion(void) {
  char path[MAX_PATH];
  DWORD ignored = 0;
  HMODULE dll = GetModuleHandleA("verez.dll");
  if (dll == NULL || GetModuleFileNameA(dll, path, sizeof path) == 0) return 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  static char info[4096];
  VS_FIXEDFILEINFO *fixed = NULL;
  UINT length = 0;
  if (size == 0 || size > sizeof info || !GetFileVersionInfoA(path, 0, size, info) ||
      !VerQueryValueA(info, "\\", (void **)&fixed, &length) || fixed == NULL)
    return 0;
  return HIWORD(fixed->dwFileVersionMS) << 16 | LOWORD(fixed->dwFileVersionMS) << 8 |
         HIWORD(fixed->dwFileVersionLS);
}

/* The number of connections that the server has seen their client end:
   the peer server answers the counter query with it.  -1 on failure. */
static int EndedAtServer(VQHandle h) {
  RequestRecord r;
  memset(&r, 0, sizeof r);
  r.request_type = VQ_REQ_COUNTER_INFO;
  r.body[0] = '1';
  if (VQAPI_Request(&r, h) < 1) return -1;
  AnswerRecord a;
  memset(&a, 0, sizeof a);
  if (VQAPI_Answer(&a, h) <= VQ_ANSWER_HEADER_LEN) return -1;
  return atoi((const char *)a.payload);
}

/* A child process that inherits the handles which may be inherited, as a
   host's child does when it is given its standard handles; it runs until
   the event `done` is set. */
static HANDLE StartChild(const char *done) {
  char self[MAX_PATH];
  char command[2 * MAX_PATH];
  if (GetModuleFileNameA(NULL, self, sizeof self) == 0) return NULL;
  snprintf(command, sizeof command, "\"%s\" --child %s", self, done);
  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) return NULL;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "--child") == 0) {
    HANDLE done = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
    if (done == NULL) return 1;
    WaitForSingleObject(done, 60000);
    return 0;
  }
  if (argc < 2) return 2;
  const int port = atoi(argv[1]);

  HMODULE dll = LoadLibraryA("verez.dll");
  check(dll != NULL, "verez.dll loads");
  if (dll == NULL) return 1;
  int found = 0;
  for (size_t i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
    if (GetProcAddress(dll, kExports[i]) != NULL) ++found;
    else printf("missing export %s\n", kExports[i]);
  }
  check(found == (int)(sizeof kExports / sizeof kExports[0]), "every export by its plain name");
  check(DllVersion() == (VEREZ_VERSION_MAJOR << 16 | VEREZ_VERSION_MINOR << 8 | VEREZ_VERSION_PATCH),
        "the version resource carries " VEREZ_VERSION_STRING);
  InitFn init = (InitFn)(void *)GetProcAddress(dll, "VQAPI_InitSystem");
  check(init != NULL && init(5) == 1, "VQAPI_InitSystem loads DU20RAVA.DLL");

  ServerAddr servers[3];
  memset(servers, 0, sizeof servers);
  for (int i = 0; i < 3; ++i) {
    strcpy(servers[i].address, "127.0.0.1");
    memcpy(servers[i].protocol, "TCP", 3);
    servers[i].port[0] = (uint8_t)(port & 0xFF);
    servers[i].port[1] = (uint8_t)(port >> 8);
  }
  int32_t slot = 4;
  VQHandle h = 0;
  check(VQAPI_Connect_MT(servers, &h, &slot) == 0 && h != 0, "VQAPI_Connect_MT");
  VQHandle taken = 0;
  check(VQAPI_GetConnect_MT(&slot, &taken) == 1 && taken == h, "VQAPI_GetConnect_MT");

  GyInfo teller;
  memset(&teller, 0, sizeof teller);
  strcpy(teller.teller1, "T01");
  check(VQ_SetGyInfo(teller, h) == 0, "VQ_SetGyInfo");

  CxjjdmInput query;
  memset(&query, 0, sizeof query);
  query.mode = '0';
  strcpy(query.fund_code, "000001");
  query.option = '1';
  check(VQ_Cxjjdm(&query, h) == 3, "VQ_Cxjjdm answers three rows");
  CxResult row;
  int rows = 0;
  while (VQ_GetCxResult(&row, h) > 0) ++rows;
  check(rows == 3, "VQ_GetCxResult reads three records");
  check(strcmp(row.jjdm.jjdm, "000003") == 0, "the last record is the third fund");

  Money m;
  VQAPI_StrToMoney("-12.5", &m);
  check(strcmp(VQAPI_MoneyToStr(m), "-12.50") == 0, "money text round trip");

  /* The base key is read as the host has it at the time of the connect
     (SetEnvironmentVariable, which the C runtime's putenv calls too): taken
     away, or changed to a key the server does not have, no connection is
     made. */
  int32_t other = 5;
  VQHandle h2 = 0;
  char saved[16] = "";
  GetEnvironmentVariableA("VEREZ_BASE_KEY", saved, sizeof saved);
  static const char *const kKeys[] = {NULL, "WRONGKEY"};
  for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
    SetEnvironmentVariableA("VEREZ_BASE_KEY", kKeys[i]);
    h2 = 0;
    const int32_t r = VQAPI_Connect_MT(servers, &h2, &other);
    check(r == VQ_ERR_NO_SERVER && h2 == 0,
          kKeys[i] == NULL ? "no connection once the host has removed VEREZ_BASE_KEY"
                           : "no connection once the host has changed VEREZ_BASE_KEY");
    if (r == 0) VQAPI_Disconnect_MT(&other);
  }
  SetEnvironmentVariableA("VEREZ_BASE_KEY", saved);

  /* So is the log detail: a word it does not know, set now, is noted in
     the log with its first 31 bytes. */
  SetEnvironmentVariableA("VEREZ_LOG", "no-such-detail-and-longer-than-its-slot");
  h2 = 0;
  if (VQAPI_Connect_MT(servers, &h2, &other) == 0) VQAPI_Disconnect_MT(&other);
  SetEnvironmentVariableA("VEREZ_LOG", NULL);
  check(LogHolds("log setting VEREZ_LOG: unknown detail \"no-such-detail-and-longer-than-\", blocks used\r\n"),
        "the log detail that the host has set now is read");

  /* A connection ended while a child process of the host runs is ended at
     the server too: the child holds no handle of its socket. */
  h2 = 0;
  const int ended_before = EndedAtServer(h);
  const int connected = VQAPI_Connect_MT(servers, &h2, &other) == 0;
  HANDLE done = CreateEventA(NULL, TRUE, FALSE, "verez-smoke-child-done");
  HANDLE child = connected && done != NULL ? StartChild("verez-smoke-child-done") : NULL;
  check(child != NULL, "a child process started while a connection is open");
  int ended_after = -1;
  if (connected && VQAPI_Disconnect_MT(&other) == 2) {
    /* The server notices the end in its own time: asked again for up to 10 s. */
    for (int i = 0; i < 100; ++i) {
      ended_after = EndedAtServer(h);
      if (ended_before >= 0 && ended_after > ended_before) break;
      Sleep(100);
    }
  }
  check(ended_before >= 0 && ended_after == ended_before + 1,
        "a connection ended while a child process runs ends at the server");
  if (ended_after != ended_before + 1)
    printf("  connections ended at the server: %d before, %d after\n", ended_before, ended_after);
  if (done != NULL) SetEvent(done);
  if (child != NULL) {
    WaitForSingleObject(child, 60000);
    CloseHandle(child);
  }
  if (done != NULL) CloseHandle(done);

  check(VQAPI_Disconnect_MT(&slot) == 2, "VQAPI_Disconnect_MT");
  check(VQAPI_Disconnect_MT(&slot) == -1, "a second disconnect is refused");

  WIN32_FIND_DATAA fd;
  HANDLE f = FindFirstFileA(".\\API*.log", &fd);
  check(f != INVALID_HANDLE_VALUE, "activity log in the current directory");
  if (f != INVALID_HANDLE_VALUE) FindClose(f);

  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
