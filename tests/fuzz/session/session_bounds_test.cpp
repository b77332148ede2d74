// Bounds of the library's waits on the scripted server of the session
// target, in its virtual time: sequences of faults that a real socket can
// give only by chance of timing (a send that fails right after the connect)
// are played here exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "fuzz/session/session.h"
#include "verez/connection_pool.h"
#include "verez/xsocket/error_texts.h"
#include "verez/xsocket/xsocket.h"

namespace verez::session {
namespace {

constexpr uint32_t kTimeoutSeconds = 2;
constexpr int64_t kEntryBoundMs = kTimeoutSeconds * 1000;

Event Fault(EventKind kind, uint16_t value = 0) {
  Event e;
  e.kind = kind;
  e.value = value;
  return e;
}

// A whole text block of one run, under the connection's key or with a
// checksum that does not match.
Event TextBlock(const std::string &payload, uint8_t control = kKeyConnection) {
  Event e;
  e.kind = kBlock;
  e.flags = peer::kFirstBlock | peer::kEndOfRun | peer::kKindText;
  e.control = control;
  e.value = static_cast<uint16_t>(payload.size());
  e.bytes = payload;
  return e;
}

// A block every 500 ms that the client ignores (its checksum is wrong):
// the server is never silent for a whole answer timeout.
void AppendChatter(std::vector<Event> &events, int blocks) {
  for (int i = 0; i < blocks; ++i) {
    events.push_back(Fault(kPause, 500));
    events.push_back(TextBlock("0", kKeyBadSum));
  }
}

// One server entry's connect with its key exchange, on the scripted
// server: whether it connected and how long it took in virtual time.
struct EntryOutcome {
  int connected = -1;
  int64_t elapsed_ms = 0;
};

EntryOutcome ConnectOneEntry(const std::vector<Event> &events) {
  net::Reset(&events, 0);
  EntryOutcome o;
  XSocket *x = pool::Create(kTimeoutSeconds);
  if (x == nullptr) return o;
  std::memcpy(x->base_key, "PX41LUMO", sizeof x->base_key);
  const int64_t start = net::Now();
  o.connected = x->Connect(12345, "", "127.0.0.1", "tcp");
  o.elapsed_ms = net::Now() - start;
  pool::End(x);
  return o;
}

// A server that keeps sending blocks the client ignores, so that it is
// never silent for a whole answer timeout, cannot hold one entry's connect
// and key exchange beyond the answer timeout from its start: neither when
// the key exchange goes straight through, nor when its first send fails and
// the reconnection inside it succeeds, after which the key exchange block
// goes out once more on the new connection and meets the chatter.
TEST(SessionBounds, EntryConnectWithKeyExchangeEndsWithinTheTimeout) {
  struct Case {
    const char *name;
    bool first_send_fails;
  };
  for (const Case &c : {Case{"straight", false}, Case{"reconnected inside", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<Event> events;
    if (c.first_send_fails) {
      events.push_back(Fault(kSendFail));
      events.push_back(TextBlock("KEYBYTES"));  // the reconnection's key exchange answer
    }
    AppendChatter(events, 100);
    const EntryOutcome o = ConnectOneEntry(events);
    EXPECT_EQ(o.connected, 0);
    EXPECT_LE(o.elapsed_ms, kEntryBoundMs);
  }
}

// A server that sends nothing more, before the answer or after its first
// block: the request times out within two answer timeouts of going out
// (silence counts whole seconds of the clock, so one to two of them),
// though the socket's receive limit is kept late, as the system keeps a
// long one (the stand-in keeps it an eighth late).  The request goes out
// as a second of the clock begins, where a late end of the first wait
// cannot yet have crossed a second.
TEST(SessionBounds, SilenceTimesOutWithinTwoTimeoutsThoughTheReceiveLimitIsKeptLate) {
  Event begun = TextBlock("0");
  begun.flags = peer::kFirstBlock | peer::kKindText;  // a run that never ends
  const struct {
    const char *name;
    std::vector<Event> answer;
  } cases[] = {{"no block", {}}, {"the first block, then nothing", {begun}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Event> events = {TextBlock("KEYBYTES")};  // the key exchange answer
    events.insert(events.end(), c.answer.begin(), c.answer.end());
    net::Reset(&events, 0);
    XSocket *x = pool::Create(kTimeoutSeconds);
    ASSERT_NE(x, nullptr);
    std::memcpy(x->base_key, "PX41LUMO", sizeof x->base_key);
    ASSERT_EQ(x->Connect(12345, "", "127.0.0.1", "tcp"), 1);
    const int64_t start = net::Now();
    EXPECT_EQ(x->Exchange(2900, ""), errors::kTimeoutCode);
    EXPECT_LE(net::Now() - start, 2 * kEntryBoundMs);
    pool::End(x);
  }
}

}  // namespace
}  // namespace verez::session
