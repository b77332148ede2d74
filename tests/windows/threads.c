/* Several host threads at once on the Windows DLL, under Wine against the
   loopback peer server (its port the first argument): each thread has a
   connection of its own, makes money texts of its own values between its
   requests, and sends requests that carry its own mark.  Each thread's
   money texts stay its own while the others make theirs, and every request
   is answered.  (The activity log's lines from several threads are not
   checked here: Wine appends to a file opened with FILE_APPEND_DATA by
   seeking to its end and writing, so that lines which two threads write at
   once overwrite each other there, where Windows appends each whole.)
   Prints one line per check and "N passed, M failed". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "verez/verez.h"

#define THREADS 8
#define ROUNDS 200

static int passed, failed;

static void check(int ok, const char *what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (ok) ++passed; else ++failed;
}

static int port;
static volatile LONG wrong_texts, unanswered;
static HANDLE start_together;

static DWORD WINAPI Worker(void *arg) {
  const int t = (int)(INT_PTR)arg;
  ServerAddr servers[3];
  memset(servers, 0, sizeof servers);
  for (int i = 0; i < 3; ++i) {
    strcpy(servers[i].address, "127.0.0.1");
    memcpy(servers[i].protocol, "TCP", 3);
    servers[i].port[0] = (uint8_t)(port & 0xFF);
    servers[i].port[1] = (uint8_t)(port >> 8);
  }
  int32_t slot = 10 + t;
  VQHandle h = 0;
  if (VQAPI_Connect_MT(servers, &h, &slot) != VQ_OK) {
    InterlockedAdd(&unanswered, ROUNDS);
    return 1;
  }
  WaitForSingleObject(start_together, 10000);
  for (int i = 0; i < ROUNDS; ++i) {
    /* This thread's amount, t thousand and i hundredths, and its
       SmallMoney: texts that differ from every other thread's. */
    Money m;
    char expected[64], expected_small[64];
    snprintf(expected, sizeof expected, "%d.%02d", 1000 * (t + 1), i % 100);
    VQAPI_StrToMoney(expected, &m);
    const char *text = VQAPI_MoneyToStr(m);
    const char *small = VQAPI_SmallMoneyToStr((SmallMoney)(1000 * (t + 1) + i));
    snprintf(expected_small, sizeof expected_small, "%d.%03d", t + 1, i);

    RequestRecord r;
    memset(&r, 0, sizeof r);
    r.request_type = VQ_REQ_COUNTER_INFO;
    snprintf((char *)r.body, 15, "W%dR%d", t, i);
    const int32_t result = VQAPI_Request(&r, h);
    if (result != 1) {
      printf("  thread %d, request %d: %d\n", t, i, result);
      InterlockedIncrement(&unanswered);
    }
    /* The texts are still this thread's after the request, while the other
       threads made theirs. */
    if (strcmp(text, expected) != 0 || strcmp(small, expected_small) != 0) {
      InterlockedIncrement(&wrong_texts);
    }
  }
  VQ_Release(h);
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  port = atoi(argv[1]);
  char what[200];
  /* An answer timeout of 5 s: with none (0), a request that straddles the
     end of a clock second would time out, as documented. */
  check(VQAPI_InitSystem(5) == 1, "VQAPI_InitSystem(5)");
  start_together = CreateEventA(NULL, TRUE, FALSE, NULL);
  HANDLE threads[THREADS];
  for (int t = 0; t < THREADS; ++t) {
    threads[t] = CreateThread(NULL, 0, Worker, (void *)(INT_PTR)t, 0, NULL);
  }
  Sleep(200);
  SetEvent(start_together);
  WaitForMultipleObjects(THREADS, threads, TRUE, INFINITE);
  for (int t = 0; t < THREADS; ++t) CloseHandle(threads[t]);
  snprintf(what, sizeof what, "%d threads' requests answered (%ld not)", THREADS, unanswered);
  check(unanswered == 0, what);
  snprintf(what, sizeof what, "each thread's money texts stay its own (%ld not)", wrong_texts);
  check(wrong_texts == 0, what);

  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
