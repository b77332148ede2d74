/* A host that loads and unloads verez.dll again and again (run under Wine
   by run_smoke.sh): it is linked against nothing of the library and finds
   the functions with GetProcAddress.  In each round the money texts are
   made on the host's thread, on a thread that ends while the library is
   loaded, and on one that outlives the unload; each thread's text stays its
   own.  After the rounds the process has as many thread-local storage
   indexes left as before: a round that kept one would end the host once
   the process has none left (about a thousand rounds).  Prints one line per
   check and "N passed, M failed". */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "verez/verez.h"

static int passed, failed;

static void check(int ok, const char *what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (ok) ++passed; else ++failed;
}

typedef const char *(VQ_CALL *MoneyFn)(Money);
typedef const char *(VQ_CALL *SmallMoneyFn)(SmallMoney);

static MoneyFn money;
static SmallMoneyFn small_money;

/* The thread-local storage indexes the process can still have. */
static int FreeTlsIndexes(void) {
  static DWORD taken[2048];
  int n = 0;
  for (DWORD i; n < 2048 && (i = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken[n++] = i;
  for (int i = 0; i < n; ++i) TlsFree(taken[i]);
  return n;
}

/* A thread's texts: both functions, then the first again after the
   second, so that each keeps its own buffer. */
struct Texts {
  HANDLE made;  /* set by the thread once its texts are made */
  HANDLE go_on; /* set: the thread may end (NULL: it ends at once) */
  int ok;
};

static int MakeTexts(int seed) {
  const Money m = {(uint32_t)(12345 + seed * 10000), 0};
  const char *a = money(m);
  char expected[32];
  snprintf(expected, sizeof expected, "%d.23", 1 + seed);
  const char *b = small_money(-1);
  return strcmp(a, expected) == 0 && strcmp(b, "-0.000") == 0 && money(m) == a;
}

static DWORD WINAPI TextThread(LPVOID p) {
  struct Texts *t = (struct Texts *)p;
  t->ok = MakeTexts(7);
  if (t->made != NULL) SetEvent(t->made);
  if (t->go_on != NULL) WaitForSingleObject(t->go_on, 60000);
  return 0;
}

int main(void) {
  enum { kRounds = 100 };
  const int free_before = FreeTlsIndexes();
  int loaded = 0, unloaded = 0, own = 0, ended = 0, outlived = 0;
  for (int round = 0; round < kRounds; ++round) {
    HMODULE dll = LoadLibraryA("verez.dll");
    if (dll == NULL) break;
    ++loaded;
    money = (MoneyFn)(void *)GetProcAddress(dll, "VQAPI_MoneyToStr");
    small_money = (SmallMoneyFn)(void *)GetProcAddress(dll, "VQAPI_SmallMoneyToStr");
    if (money == NULL || small_money == NULL) break;

    const char *mine = money((Money){12345, 0});
    struct Texts ending = {NULL, NULL, 0};
    HANDLE t = CreateThread(NULL, 0, TextThread, &ending, 0, NULL);
    if (t != NULL) {
      WaitForSingleObject(t, 60000);
      CloseHandle(t);
    }
    ended += ending.ok;
    struct Texts staying = {CreateEventA(NULL, TRUE, FALSE, NULL),
                            CreateEventA(NULL, TRUE, FALSE, NULL), 0};
    HANDLE s = CreateThread(NULL, 0, TextThread, &staying, 0, NULL);
    /* Its texts are made before the unload. */
    if (s != NULL) WaitForSingleObject(staying.made, 60000);
    /* The other threads' texts left this thread's as it was. */
    own += strcmp(mine, "1.23") == 0 && MakeTexts(0);

    FreeLibrary(dll);
    unloaded += GetModuleHandleA("verez.dll") == NULL;
    if (s != NULL) {
      SetEvent(staying.go_on);
      WaitForSingleObject(s, 60000);
      CloseHandle(s);
    }
    CloseHandle(staying.made);
    CloseHandle(staying.go_on);
    outlived += staying.ok;
  }
  check(loaded == kRounds, "verez.dll loads in every round");
  check(unloaded == kRounds, "FreeLibrary unloads it in every round");
  check(own == kRounds, "the host thread's money texts stay its own");
  check(ended == kRounds, "money texts on a thread that ends while the library is loaded");
  check(outlived == kRounds, "money texts on a thread that outlives the unload");
  const int free_after = FreeTlsIndexes();
  check(free_after == free_before, "no thread-local storage index is kept by an unloaded library");
  if (free_after != free_before) {
    printf("  free thread-local storage indexes: %d before, %d after %d rounds\n", free_before,
           free_after, kRounds);
  }
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
