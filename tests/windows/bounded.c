/* The bounded waits of the Windows DLL, run under Wine against the
   misbehaving loopback servers of verez_hostile_server (their ports in the
   file "hostile-ports" of the current directory), with an answer timeout T
   of 2 s: a key exchange never answered, a block that stalls after 200
   bytes, a block that trickles a byte a second, a request never answered,
   a server that stops reading so that the request cannot be sent, and a
   connect whose SYNs are dropped.  Each wait must end within its
   documented bound with its documented result, and the same handle (or the
   same entries) must work again once the server behaves.  Prints one line
   per check, the time each wait took, and "N passed, M failed". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "log_holds.h"

#include "verez/verez.h"

#define T_MS 2000
/* What a loaded machine (and Wine's own round trips) may add to a bound. */
#define SLACK_MS 1500

static int passed, failed;

static void check(int ok, const char *what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (ok) ++passed; else ++failed;
}

/* A wait of `took` milliseconds that must have lasted one bound of
   `bound_ms`, no less (the library gave up too early) and not much more. */
static void check_took(ULONGLONG took, ULONGLONG bound_ms, const char *what) {
  char line[200];
  snprintf(line, sizeof line, "%s: %llu ms, bound %llu ms", what, took, bound_ms);
  check(took + 100 >= bound_ms && took <= bound_ms + SLACK_MS, line);
}

static int port_of(const char *name) {
  FILE *f = fopen("hostile-ports", "r");
  if (f == NULL) return 0;
  char n[32];
  int port = 0, found = 0;
  while (fscanf(f, "%31s %d", n, &port) == 2) {
    if (strcmp(n, name) == 0) {
      found = port;
      break;
    }
  }
  fclose(f);
  return found;
}

static void entry(ServerAddr *e, int port) {
  memset(e, 0, sizeof *e);
  strcpy(e->address, "127.0.0.1");
  memcpy(e->protocol, "TCP", 3);
  e->port[0] = (uint8_t)(port & 0xFF);
  e->port[1] = (uint8_t)(port >> 8);
}

static void three_of(ServerAddr *servers, int a, int b, int c) {
  entry(&servers[0], a);
  entry(&servers[1], b);
  entry(&servers[2], c);
}

/* A counter query; the servers answer it with the index of the connection
   it came on. */
static int32_t ask(VQHandle h) {
  RequestRecord r;
  memset(&r, 0, sizeof r);
  r.request_type = VQ_REQ_COUNTER_INFO;
  r.body[0] = '1';
  return VQAPI_Request(&r, h);
}

/* The first record of the answer: its result code, and the connection
   index that a data record carries.  -1 for no record. */
static int first_record(VQHandle h, int32_t *code) {
  AnswerRecord a;
  memset(&a, 0, sizeof a);
  *code = -1;
  if (VQAPI_Answer(&a, h) < VQ_ANSWER_HEADER_LEN) return -1;
  *code = a.result_code;
  return atoi((const char *)a.payload);
}

static VQHandle connect_to(int port, int32_t slot) {
  ServerAddr servers[3];
  three_of(servers, port, port, port);
  VQHandle h = 0;
  return VQAPI_Connect_MT(servers, &h, &slot) == VQ_OK ? h : 0;
}

int main(void) {
  char what[200];
  check(VQAPI_InitSystem(T_MS / 1000) == 1, "VQAPI_InitSystem(2)");
  int32_t slot = 0;
  ServerAddr servers[3];

  /* Connecting: each entry's connect and key exchange take at most T. */
  const int silent = port_of("silent");
  three_of(servers, silent, silent, silent);
  VQHandle h = 123;
  ULONGLONG start = GetTickCount64();
  int32_t r = VQAPI_Connect_MT(servers, &h, &slot);
  check_took(GetTickCount64() - start, 3 * T_MS, "three key exchanges never answered");
  check(r == VQ_ERR_NO_SERVER && h == 0, "VQ_ERR_NO_SERVER, the handle set to 0");
  check(LogHolds(": no answer in 2 s to the key exchange\r\n"),
        "the log says the key exchange got no answer");
  h = 0;
  check(VQAPI_Connect_MT(servers, &h, &slot) == VQ_OK && ask(h) == 1,
        "the same entries connect once the server answers");
  if (h != 0) VQ_Release(h);

  const int dropsyn = port_of("dropsyn");
  const int good = port_of("good");
  three_of(servers, dropsyn, good, good);
  h = 0;
  start = GetTickCount64();
  r = VQAPI_Connect_MT(servers, &h, &slot);
  check_took(GetTickCount64() - start, T_MS, "a connect whose SYNs are dropped, then a good entry");
  check(r == VQ_OK && h != 0 && ask(h) == 1, "the second entry connects and answers");
  snprintf(what, sizeof what, "CONNECT server 1 TCP 127.0.0.1:%d: no answer in 2 s\r\n", dropsyn);
  check(LogHolds(what), "the log says the first entry got no answer");
  if (h != 0) VQ_Release(h);

  /* Requests on the first connection of a server that misbehaves; the
     same handle connects again and is answered on the second. */
  static const struct {
    const char *server, *name;
    int32_t result, record;
  } cases[] = {
      {"stall", "a block that stalls after 200 bytes", VQ_ERR_LOST, -1},
      {"trickle", "a block that trickles a byte a second", VQ_ERR_LOST, -1},
      /* Silence of more than T whole seconds: T to T + 1 s. */
      {"noanswer", "a request never answered", VQ_ERR_FAILED, VQ_ANSWER_ERR_TIMEOUT},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    h = connect_to(port_of(cases[i].server), ++slot);
    check(h != 0, cases[i].name);
    if (h == 0) continue;
    start = GetTickCount64();
    r = ask(h);
    check_took(GetTickCount64() - start, T_MS, cases[i].name);
    /* A lost connection hands out no record (VQAPI_Answer gives its
       state); a timed-out request its error record. */
    int32_t code = 0;
    first_record(h, &code);
    snprintf(what, sizeof what, "%s: result %d (%d), error record %d (%d)", cases[i].name, r,
             cases[i].result, code, cases[i].record);
    check(r == cases[i].result && code == cases[i].record, what);
    r = ask(h);
    snprintf(what, sizeof what, "%s: the next request is answered on a new connection",
             cases[i].name);
    check(r == 1 && first_record(h, &code) == 1, what);
    VQ_Release(h);
  }

  /* A server that answers ahead and stops reading: the requests fill the
     socket's buffers until one cannot be sent.  Its send waits T, then the
     connection is made again and the request sent on the new one. */
  h = connect_to(port_of("noread"), ++slot);
  check(h != 0, "connected to the server that stops reading");
  ULONGLONG slowest = 0;
  int requests = 0, on = 0, all_answered = 1;
  while (h != 0 && requests < 30000 && on == 0) {
    start = GetTickCount64();
    r = ask(h);
    const ULONGLONG took = GetTickCount64() - start;
    if (took > slowest) slowest = took;
    ++requests;
    int32_t code = 0;
    on = first_record(h, &code);
    if (r != 1 || code != 0) {
      printf("  request %d: result %d, record %d\n", requests, r, code);
      all_answered = 0;
      break;
    }
  }
  snprintf(what, sizeof what, "every request answered, request %d on a new connection", requests);
  check(all_answered && on == 1, what);
  check_took(slowest, T_MS, "the request that could not be sent");
  if (h != 0) VQ_Release(h);

  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
