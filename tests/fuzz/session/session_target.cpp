// The client side of a session: connects, runs the script's operations
// through the exported functions as a host would, and checks afterwards
// that the library left nothing behind.
//
// Operations (kind % 8):
//   0  VQAPI_Request of a request type (selector), then VQAPI_Answer to the end
//   1  the same through VQAPI_Request_fzdm with branch codes
//   2  a fund query (selector), then VQ_GetCxResult to the end
//   3  a fund order: purchase, purchase with account opening, redemption,
//      conversion, cancellation (of the last order taken, for the demo
//      customer)
//   4  an account operation: funds password check, funds account setting,
//      funds transfer, funds query, counter information
//   5  request type 99 with the cursor a, then VQAPI_Answer to the end
//   6  the connection ended (VQ_Release or VQAPI_Disconnect_MT) and made again
//   7  teller information set, the error text read
// a and b shape the input records: the operation mode and the texts.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/session/session.h"
#include "platform/platform.h"
#include "verez/connection_pool.h"
#include "verez/limits.h"
#include "verez/registry.h"
#include "verez/verez.h"
#include "verez/xsocket/activity_log.h"
#include "verez/xsocket/xsocket.h"

namespace verez::session {
namespace {

// The documented bounds of a call in virtual time, with T the answer
// timeout in force (5 s in its place where it is 0):
// - one server entry's connect with its key exchange takes at most T, a
//   connect through the three entries (VQAPI_Connect_MT, a reconnection)
//   at most 3 T;
// - a request first reconnects a connection an earlier one lost (3 T);
//   its block must be taken within T, else the connection is made again
//   (3 T) and the block sent on the new one (T); its whole answer must be
//   complete within 17 T of it going out;
// - the bank types poll once a second until their time limit has passed:
//   the last poll starts within the limit and its second, and is one
//   exchange more;
// - an order sends up to three requests (the order, a funds request, the
//   order check), a query or an account operation one;
// - no wait, with nothing received or sent, runs past 2 T (one to two T of
//   silence time a request out, the rest of a block comes within T), or 5 s
//   where T is 0 (the rest of a block within 5 s, silence ends with the
//   clock's second);
// - type 99 sends nothing, though a connection an earlier request lost is
//   reconnected first (3 T) as for every request; reading answers,
//   releasing and the teller information send nothing and wait for
//   nothing.
struct Bounds {
  int64_t t_ms;
  bool zero;  // the answer timeout is 0

  static Bounds Of(uint32_t timeout_seconds) {
    return Bounds{static_cast<int64_t>(timeout_seconds != 0 ? timeout_seconds : 5) * 1000,
                  timeout_seconds == 0};
  }
  int64_t Connect() const { return 3 * t_ms; }
  int64_t Exchange() const { return t_ms + Connect() + t_ms + 17 * t_ms; }
  int64_t Request() const { return Connect() + Exchange(); }
  int64_t BankRequest(int32_t limit_seconds) const {
    if (limit_seconds <= 0) return Request();
    return Request() + static_cast<int64_t>(limit_seconds) * 1000 + 1000 + Exchange();
  }
  int64_t Wait() const { return zero ? t_ms : 2 * t_ms; }
};
// Connections are made under the process's answer timeout, 0 here (set
// by VQAPI_InitSystem below); each input then sets its own on the
// connection.
constexpr uint32_t kProcessTimeout = 0;
// Records read back per answer: enough for every layout, short of the
// 1 MiB tables a script could describe.
constexpr int kMaxRecords = 64;

void Check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "session finding: %s\n", what);
    std::abort();
  }
}

constexpr uint32_t kTypes[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,
                               12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,
                               24,  25,  26,  27,  28,  29,  30,  101, 102, 103, 104, 105,
                               110, 111, 112, 120, 130, 140, 142, 150, 160, 170, 190, 200,
                               210, 220, 230, 240, 250, 260, 270, 280, 290, 310, 99,  106};

// Fills a record's bytes from a and b: the operation mode first, then
// digits and letters with a NUL now and then, as hosts fill their fields.
void Fill(uint8_t *p, size_t n, uint8_t a, uint8_t b) {
  p[0] = static_cast<uint8_t>(a % 3 == 0 ? '0' + a % 10 : a % 24);
  for (size_t i = 1; i < n; ++i) {
    const uint32_t v = (b + i * 7) % 41;
    p[i] = static_cast<uint8_t>(v == 40 ? 0 : v < 10 ? '0' + v : 'A' + v - 10);
  }
}

void PutText(char *slot, size_t size, const char *text) {
  const size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(slot, text, n);
  slot[n] = '\0';
}
template <size_t N>
void Put(char (&slot)[N], const char *text) {
  PutText(slot, N, text);
}

struct Client {
  // The bounds under the answer timeout the input sets on the connection.
  Bounds b = Bounds::Of(kProcessTimeout);
  VQHandle h = 0;
  int32_t slot = 0;
  uint8_t in[512];
  uint8_t out[512];
  // The serial of the last order the server took, which a cancellation of
  // the demo customer names, so that a cancel can find its order.
  int32_t last_serial = 0;

  void Connect() {
    ServerAddr e[3];
    std::memset(e, 0, sizeof e);
    for (ServerAddr &s : e) {
      std::strcpy(s.address, "127.0.0.1");
      std::memcpy(s.protocol, "tcp", 3);
      s.port[0] = 0x39;  // 12345
      s.port[1] = 0x30;
    }
    const Bounds at_connect = Bounds::Of(kProcessTimeout);
    net::BeginCall(at_connect.Connect(), at_connect.Wait());
    VQHandle got = 0;
    const int32_t r = VQAPI_Connect_MT(e, &got, &slot);
    Check(r == 0 || r == -1, "VQAPI_Connect_MT gave a result it never gives");
    Check((r == 0) == (got != 0), "a handle without a connection, or none with one");
    h = got;
  }

  // An order the fund operations take: a business code of the operation
  // (a picks it, or none of them), and with b even the simulator's demo
  // customer, so that a server answers with a real order.
  void FillOrder(const Op &op) {
    static const char *const kPurchase[] = {"JJRG", "YYRG", "YYSG", "JJSG", "XXXX"};
    static const char *const kKh[] = {"JJRG", "JJSG", "JJSH"};
    static const char *const kRedeem[] = {"JJSH", "YYSH", "JJRG"};
    const bool demo = op.b % 2 == 0;
    auto common = [&](char *fund, size_t fund_n, char *account, size_t account_n) {
      if (!demo) return;
      PutText(fund, fund_n, "110001");
      PutText(account, account_n, op.a % 4 == 1 ? "100100000001" : op.a % 4 == 2 ? "000100000002" : "000100000001");
    };
    switch (op.selector % 5) {
      case 0: {
        auto *p = reinterpret_cast<PurchaseInput *>(in);
        Put(p->business_code, kPurchase[op.a % 5]);
        common(p->fund_code, sizeof p->fund_code, p->account, sizeof p->account);
        if (demo) Put(p->funds_password, "111111"), Put(p->number1, "1000.00");
        break;
      }
      case 1: {
        auto *p = reinterpret_cast<PurchaseKhInput *>(in);
        Put(p->business_code, kKh[op.a % 3]);
        common(p->fund_code, sizeof p->fund_code, p->account, sizeof p->account);
        if (demo) Put(p->funds_password, "111111"), Put(p->number, "500.00");
        break;
      }
      case 2: {
        auto *p = reinterpret_cast<RedeemInput *>(in);
        Put(p->business_code, kRedeem[op.a % 3]);
        common(p->fund_code, sizeof p->fund_code, p->account, sizeof p->account);
        if (demo) Put(p->number1, "100");
        break;
      }
      case 3: {
        auto *p = reinterpret_cast<ConvertInput *>(in);
        common(p->fund_code, sizeof p->fund_code, p->account, sizeof p->account);
        if (demo) Put(p->number, "100"), Put(p->target_fund_code, "110002");
        break;
      }
      default: {
        auto *p = reinterpret_cast<CancelInput *>(in);
        common(p->fund_code, sizeof p->fund_code, p->account, sizeof p->account);
        if (demo) {
          std::memcpy(p->funds_password, "111111\0", 7);
          std::memcpy(&p->serial, &last_serial, sizeof last_serial);
        }
        break;
      }
    }
    if (demo) in[0] = static_cast<uint8_t>('0' + op.a % 4);
  }

  void ReadAnswers() {
    AnswerRecord a;
    for (int i = 0; i < kMaxRecords; ++i) {
      BeginQuietCall();
      const int32_t n = VQAPI_Answer(&a, h);
      if (n <= 0) break;
      Check(n <= static_cast<int32_t>(sizeof a), "a record longer than AnswerRecord");
    }
  }

  void ReadResults() {
    CxResult r;
    for (int i = 0; i < kMaxRecords; ++i) {
      BeginQuietCall();
      if (VQ_GetCxResult(&r, h) <= 0) break;
    }
  }

  // A call that sends nothing and waits for nothing.
  static void BeginQuietCall() { net::BeginCall(0, 0); }
  void BeginCall(int64_t limit_ms) const { net::BeginCall(limit_ms, b.Wait()); }

  void Run(const Op &op) {
    std::memset(out, 0x5A, sizeof out);
    Fill(in, sizeof in, op.a, op.b);
    switch (op.kind % 8) {
      case 0:
      case 1: {
        RequestRecord rec;
        std::memset(&rec, 0, sizeof rec);
        rec.request_type = kTypes[op.selector % (sizeof kTypes / sizeof kTypes[0])];
        rec.operation_mode = in[0];
        std::memcpy(rec.body, in + 1, sizeof rec.body);
        // The bank polls go on for the time limit the host puts in the
        // record (seconds, a 32-bit number): a few seconds here.
        const int32_t limit = op.b % 8 - 1;
        for (size_t at : {82u, 64u, 85u}) {
          if (rec.request_type == (at == 82 ? 20u : at == 64 ? 21u : 22u)) {
            std::memcpy(reinterpret_cast<uint8_t *>(&rec) + at, &limit, sizeof limit);
          }
        }
        const bool bank = rec.request_type >= 20 && rec.request_type <= 22;
        BeginCall(rec.request_type == 99 ? b.Connect() : bank ? b.BankRequest(limit) : b.Request());
        const int32_t r = op.kind % 8 == 0 ? VQAPI_Request(&rec, h)
                                           : VQAPI_Request_fzdm(&rec, "12", "3456", h);
        Check(r >= -7 && r != -2 && r != -3, "VQAPI_Request gave a result it never gives");
        ReadAnswers();
        break;
      }
      case 2: {
        BeginCall(b.Request());
        switch (op.selector % 13) {
          case 0: VQ_Cxjjdm(reinterpret_cast<CxjjdmInput *>(in), h); break;
          case 1: VQ_Cxjjxx(reinterpret_cast<CxjjxxInput *>(in), h); break;
          case 2: VQ_Cxjyjjxx(reinterpret_cast<CxjyjjxxInput *>(in), h); break;
          case 3: VQ_Jjgfcx(reinterpret_cast<JjgfcxInput *>(in), h); break;
          case 4: VQ_Jjwtcx(reinterpret_cast<JjwtcxInput *>(in), h); break;
          case 5: VQ_Jjcjcx(reinterpret_cast<JjcjcxInput *>(in), h); break;
          case 6: VQ_Cxtadm(reinterpret_cast<CxtadmInput *>(in), h); break;
          case 7: VQ_Cxjyzh(reinterpret_cast<CxjyzhInput *>(in), h); break;
          case 8: VQ_Cxzjyzh(reinterpret_cast<CxzjyzhInput *>(in), h); break;
          case 9: VQ_Qbwtcx(reinterpret_cast<QbwtcxInput *>(in), h); break;
          case 10: VQ_Cxfhmx(reinterpret_cast<CxfhmxInput *>(in), h); break;
          case 11: VQ_Jjjdcjcx(reinterpret_cast<JjjdcjcxInput *>(in), h); break;
          default: VQ_Cxgtgy(reinterpret_cast<CxgtgyInput *>(in), h); break;
        }
        ReadResults();
        break;
      }
      case 3:
        FillOrder(op);
        BeginCall(3 * b.Request());
        switch (op.selector % 5) {
          case 0: VQ_Jjmr(reinterpret_cast<PurchaseInput *>(in), reinterpret_cast<TradeResult *>(out), h); break;
          case 1: VQ_Jjmrkh(reinterpret_cast<PurchaseKhInput *>(in), reinterpret_cast<TradeResult *>(out), h); break;
          case 2: VQ_Jjsh(reinterpret_cast<RedeemInput *>(in), reinterpret_cast<TradeResult *>(out), h); break;
          case 3: VQ_Jjzh(reinterpret_cast<ConvertInput *>(in), reinterpret_cast<ConvertResult *>(out), h); break;
          default: VQ_Jycd(reinterpret_cast<CancelInput *>(in), reinterpret_cast<TradeResult *>(out), h); break;
        }
        // TradeResult and ConvertResult both begin with the serial.
        if (op.selector % 5 != 4) std::memcpy(&last_serial, out, sizeof last_serial);
        break;
      case 4:
        BeginCall(b.Request());
        switch (op.selector % 4) {
          case 0:
            // The account's first character picks the request ('0' or '1');
            // with a % 3 == 2 it stays as filled, mostly refused.
            if (op.a % 3 != 2) in[offsetof(CheckZjmmInput, account)] = static_cast<uint8_t>('0' + op.a % 3);
            VQ_CheckZjmm(reinterpret_cast<CheckZjmmInput *>(in), reinterpret_cast<char *>(out), h);
            break;
          case 1: VQ_Szzjyzh(reinterpret_cast<SzzjyzhInput *>(in), reinterpret_cast<SzzjyzhResult *>(out), h); break;
          case 2: VQ_Ztzfs(reinterpret_cast<ZtzfsInput *>(in), reinterpret_cast<ZtzfsResult *>(out), h); break;
          default:
            in[offsetof(JJZjcxInput, account)] = static_cast<uint8_t>('0' + op.a % 2);
            VQ_JJZjcx(reinterpret_cast<JJZjcxInput *>(in), reinterpret_cast<JJZjcxOutput *>(out), h);
            break;
        }
        break;
      case 5: {
        RequestRecord rec;
        std::memset(&rec, 0, sizeof rec);
        rec.request_type = 99;
        rec.operation_mode = '0';
        rec.body[0] = op.a % 8;
        BeginCall(b.Connect());
        VQAPI_Request(&rec, h);
        ReadAnswers();
        break;
      }
      case 6:
        BeginQuietCall();
        if (h != 0) {
          if (op.a % 2 == 0) {
            Check(VQ_Release(h) == 0, "VQ_Release of a live handle failed");
          } else {
            Check(VQAPI_Disconnect_MT(&slot) == 2, "VQAPI_Disconnect_MT of a live slot failed");
          }
          Check(LiveConnection(h) == nullptr, "an ended handle is still live");
          h = 0;
        }
        Connect();
        break;
      default: {
        GyInfo info;
        std::memcpy(&info, in, sizeof info);
        BeginQuietCall();
        VQ_SetGyInfo(info, h);
        const char *text = VQ_GetErrormsg(h);
        if (text != nullptr) Check(std::memchr(text, 0, kErrorTextSize) != nullptr, "error text without its NUL");
        break;
      }
    }
    Check(out[sizeof out - 1] == 0x5A, "a result record written past every result size");
  }

  void End() {
    if (h != 0) {
      BeginQuietCall();
      Check(VQAPI_Disconnect_MT(&slot) == 2, "the session's connection could not be ended");
      h = 0;
    }
  }
};

bool g_started = false;

}  // namespace

void RunSession(const uint8_t *data, size_t size) {
  if (!g_started) {
    // Load: the library was attached when the binary started.  The answer
    // timeout is fixed once per process, so it is set per connection below.
    VQAPI_InitSystem(0);
    g_started = true;
  }
  const Script s = Parse(data, size);
  net::Reset(&s.events, static_cast<int64_t>(s.timeout_byte / 4) * 7);

  Client c;
  c.b = Bounds::Of(s.timeout_byte % 4);
  c.Connect();
  if (c.h != 0) {
    // Each input picks its own answer timeout.
    LiveConnection(c.h)->answer_timeout = s.timeout_byte % 4;
  }
  for (const Op &op : s.ops) {
    if (c.h == 0 && op.kind % 8 != 6) continue;
    c.Run(op);
    if (c.h != 0) LiveConnection(c.h)->answer_timeout = s.timeout_byte % 4;
  }
  c.End();

  // Nothing carries over to the next input.
  Check(net::OpenSockets() == 0, "a socket left open");
  Check(!activity_log::IsOpen(), "the log stream left open without a connection");
  VQHandle probe = 0;
  int32_t slot = 0;
  Check(VQAPI_GetConnect_MT(&slot, &probe) == -1, "a slot left connected");
}

}  // namespace verez::session
