// The receive buffer: bytes read past the block asked for wait in the
// connection as they would in the socket.  A block left behind an answer is
// read first by the next exchange; a late answer goes with the connection
// that timed out; a reconnection starts from an empty buffer; blocks that
// arrive in one piece are handed out one by one.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "peer/server.h"
#include "test_support.h"
#include "wire_support.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

using std::chrono::milliseconds;

// The encoded blocks of an answer, back to back, to go out in one write.
std::string Wire(const peer::Reply &reply, const std::vector<peer::AnswerBlock> &blocks) {
  std::string s;
  for (const peer::AnswerBlock &b : blocks) {
    const peer::Block w = reply.Encode(b);
    s.append(reinterpret_cast<const char *>(w.data()), w.size());
  }
  return s;
}

// Answers "0", <first field of the request>; what more it sends comes from
// the request's second field.
void Script(const peer::Request &r, peer::Reply &reply) {
  const std::string what = r.fields.size() > 0 ? r.fields[0] : "";
  if (what == "slow") {
    reply.Delay(milliseconds(2600));  // beyond the 1 to 2 s of the time-out
  } else if (what == "extra-block") {
    // The answer and a whole block of another, in one write.
    std::vector<peer::AnswerBlock> blocks = peer::TextAnswer({"0", what});
    blocks.push_back(peer::TextAnswer({"0", "left behind"})[0]);
    const std::string w = Wire(reply, blocks);
    reply.SendRaw(w.data(), w.size());
    return;
  } else if (what == "extra-bytes") {
    // The answer and 300 bytes that begin a block, in one write.
    std::string w = Wire(reply, peer::TextAnswer({"0", what}));
    w += Wire(reply, peer::TextAnswer({"0", "cut"})).substr(0, 300);
    reply.SendRaw(w.data(), w.size());
    return;
  } else if (what == "three-in-one") {
    // A text answer of three blocks (1006 bytes) in one write.
    std::vector<std::string> fields{"0"};
    for (char c = 'a'; c <= 'e'; ++c) fields.push_back(std::string(200, c));
    const std::string w = Wire(reply, peer::TextAnswer(fields));
    reply.SendRaw(w.data(), w.size());
    return;
  }
  reply.Send(peer::TextAnswer({"0", what}));
}

class ReceiveBuffer : public test::ConnectedTest {
 protected:
  uint32_t AnswerTimeout() const override { return 1; }
  std::string Ask(XSocket &x, const char *what, uint32_t expected = 0) {
    EXPECT_EQ(x.Exchange(2900, (std::string(what) + "\x01").c_str()), expected) << what;
    return x.AnswerField(2, nullptr);
  }
};

TEST_F(ReceiveBuffer, ALateAnswerGoesWithTheConnectionThatTimedOut) {
  peer::Server server(Script);
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  Ask(*x, "slow", 99997);
  EXPECT_EQ(x->socket, platform::kNoSocket);
  platform::SleepMilliseconds(1500);  // the late answer would have come by now
  EXPECT_EQ(Ask(*x, "first"), "first");
  EXPECT_EQ(Ask(*x, "second"), "second");
  EXPECT_EQ(server.Connections().size(), 2u);
}

TEST_F(ReceiveBuffer, AWholeBlockLeftBehindAnAnswerIsTheNextExchangesFirst) {
  peer::Server server(Script);
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(Ask(*x, "extra-block"), "extra-block");
  EXPECT_EQ(Ask(*x, "next"), "left behind");
  EXPECT_EQ(Ask(*x, "after"), "next");
}

TEST_F(ReceiveBuffer, BytesLeftBehindAreDroppedWithTheSocket) {
  peer::Server server(Script);
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(Ask(*x, "extra-bytes"), "extra-bytes");
  // The 300 bytes may still be on their way into the buffer; once the
  // socket is closed, none of them is read by the new connection's key
  // exchange or by the request after it.
  platform::SleepMilliseconds(100);
  x->Close();
  ASSERT_EQ(x->Reconnect(), 1);
  EXPECT_EQ(Ask(*x, "fresh"), "fresh");
  EXPECT_EQ(server.Connections().size(), 2u);
}

TEST_F(ReceiveBuffer, BlocksArrivingTogetherAreFiledOneByOne) {
  peer::Server server(Script);
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(Ask(*x, "three-in-one"), std::string(200, 'a'));
  EXPECT_EQ(x->answer_length, 1 + 5 * 201);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::string(x->AnswerField(2 + i, nullptr)), std::string(200, 'a' + i));
  }
  EXPECT_EQ(Ask(*x, "then"), "then");
}

// Request and answer protocols gain nothing from Nagle's delay: every socket
// the library connects, first or again, has it off.
TEST_F(ReceiveBuffer, SocketsAreConnectedWithoutNaglesDelay) {
  peer::Server server;
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  for (int round = 0; round < 2; ++round) {
    int on = 0;
    socklen_t len = sizeof on;
    ASSERT_EQ(::getsockopt(static_cast<int>(x->socket), IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
    EXPECT_NE(on, 0) << round;
    x->Close();
    ASSERT_EQ(x->Reconnect(), 1);
  }
}

}  // namespace
}  // namespace verez
