// The socket transport: hexadecimal texts, sending and receiving without a
// socket or without data, a server that breaks off in the middle of a
// block, and reconnections: the new local end, the block re-sent, and the
// bound on reconnecting from inside a reconnection.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "peer/server.h"
#include "test_support.h"
#include "wire_support.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

using Clock = std::chrono::steady_clock;
class TransportPeer : public test::ConnectedTest {};

TEST(HexToBytes, NonHexCharactersAndAnEarlyEndCountAsZero) {
  const struct {
    const char *text;
    int count;
    std::array<uint8_t, 6> expected;
  } cases[] = {
      {"0000000G", 4, {0x00, 0x00, 0x00, 0x00}},
      {"aBcD12eF", 4, {0xAB, 0xCD, 0x12, 0xEF}},
      {"00C0A8010503", 6, {0x00, 0xC0, 0xA8, 0x01, 0x05, 0x03}},
      {"g1Z-", 2, {0x01, 0x00}},
      // The text ends in the middle of the third byte: the rest is zero.
      {"FFFFF", 4, {0xFF, 0xFF, 0xF0, 0x00}},
      {"", 3, {0x00, 0x00, 0x00}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::array<uint8_t, 8> out;
    out.fill(0x5A);
    HexToBytes(out.data(), c.text, c.count);
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
    EXPECT_EQ(out[c.count], 0x5A) << "written beyond the count";
  }
}

TEST(Transport, WithoutASocketReceiveGivesOneAndSendGivesZero) {
  auto owner = std::make_unique<XSocket>(5);  // over 1 MiB: not on the stack
  XSocket &x = *owner;
  uint8_t block[kBlockSize] = {};
  const auto start = Clock::now();
  EXPECT_EQ(x.Receive(block, sizeof block), 1);
  EXPECT_EQ(x.ReceiveBlock(block), 1);
  EXPECT_EQ(x.Send(block, sizeof block), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  x.Close();  // closing no socket does nothing
  EXPECT_EQ(x.socket, platform::kNoSocket);
}

TEST_F(TransportPeer, ReceiveWithTimeoutZeroAndNoDataReturnsAtOnce) {
  peer::Server server;
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  x->answer_timeout = 0;
  uint8_t block[kBlockSize];
  const auto start = Clock::now();
  EXPECT_EQ(x->ReceiveBlock(block), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_NE(x->socket, platform::kNoSocket);
}

TEST_F(TransportPeer, AServerClosingInTheMiddleOfABlockEndsTheReceiveAndClosesTheSocket) {
  peer::Server server([](const peer::Request &, peer::Reply &reply) {
    reply.CloseMidBlock(peer::TextAnswer({"0", "half"})[0], 300);
  });
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  // The request goes out by hand; the answer is read by the transport alone.
  ASSERT_EQ(x->SendRequest(2900, ""), 0);
  uint8_t block[kBlockSize];
  EXPECT_EQ(x->ReceiveBlock(block), -1);
  EXPECT_EQ(x->socket, platform::kNoSocket);
  EXPECT_EQ(x->ReceiveBlock(block), 1);
}

// The peer resets the connection after answering the first request, so the
// client's next send fails at once.
void AnswerThenReset(const peer::Request &r, peer::Reply &reply) {
  reply.Send(peer::TextAnswer({"0", std::to_string(reply.connection())}));
  if (r.fields.size() > 0 && r.fields[0] == "reset") reply.Abort();
}

TEST_F(TransportPeer, AFailedSendReconnectsFromTheNewLocalEndAndReachesTheSameServer) {
  peer::Server server(AnswerThenReset);
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  const uint32_t first_port = x->local_port;
  ASSERT_EQ(x->Exchange(2900, "reset\x01"), 0u);
  ASSERT_TRUE(server.WaitForEnded(1));

  uint8_t block[kBlockSize] = {};
  EXPECT_EQ(x->SendBlock(block), 0);  // not sent, but connected again
  ASSERT_NE(x->socket, platform::kNoSocket);
  std::vector<peer::ConnectionInfo> conns = server.Connections();
  ASSERT_EQ(conns.size(), 2u);
  EXPECT_EQ(conns[0].client_port, first_port);
  // The server derives the first key from the port that it sees on the new
  // connection; the client must have derived it from the same one.
  EXPECT_NE(conns[1].client_port, conns[0].client_port);
  EXPECT_EQ(x->local_port, conns[1].client_port);
  EXPECT_STREQ(x->local_node, "127000000001");
  ASSERT_EQ(server.KeyExchanges().size(), 2u);
  EXPECT_TRUE(server.KeyExchanges()[1].request.checksum_ok);

  // The new connection works under the server's new key.
  ASSERT_EQ(x->Exchange(2900, "again\x01"), 0u);
  EXPECT_STREQ(x->AnswerField(2, nullptr), "1");
  conns = server.Connections();
  ASSERT_TRUE(conns[1].session_key.has_value());
  EXPECT_EQ(std::memcmp(x->session_key, conns[1].session_key->data(), kSessionKeySize), 0);

  // Reconnect by itself reaches the same server once more.
  x->Close();
  ASSERT_EQ(x->Reconnect(), 1);
  ASSERT_EQ(x->Exchange(2900, "third\x01"), 0u);
  EXPECT_STREQ(x->AnswerField(2, nullptr), "2");
  EXPECT_EQ(x->local_port, server.Connections().at(2).client_port);
}

TEST_F(TransportPeer, WithTheServerGoneForGoodSendBlockGivesMinusOne) {
  peer::Server server(AnswerThenReset);
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->Exchange(2900, "reset\x01"), 0u);
  ASSERT_TRUE(server.WaitForEnded(1));
  server.Stop();
  uint8_t block[kBlockSize] = {};
  EXPECT_EQ(x->SendBlock(block), -1);
  EXPECT_EQ(server.Connections().size(), 1u);
}

TEST_F(TransportPeer, TheKeyExchangeOfAReconnectionNeverReconnectsItself) {
  peer::Server server;
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  uint8_t block[kBlockSize] = {};

  // A send that fails while a reconnection runs its key exchange ends the
  // nesting: no further connection is attempted.
  x->Close();
  x->reconnecting = true;
  EXPECT_EQ(x->SendBlock(block), -1);
  x->reconnecting = false;
  EXPECT_FALSE(server.WaitForConnections(2, std::chrono::milliseconds(300)));

  // Outside a reconnection the same failure reconnects.
  EXPECT_EQ(x->SendBlock(block), 0);
  EXPECT_EQ(server.Connections().size(), 2u);
  EXPECT_FALSE(x->reconnecting);
}

TEST_F(TransportPeer, AServerThatResetsEveryKeyExchangeMakesTheRequestFailInBoundedTime) {
  peer::Server server([](const peer::Request &r, peer::Reply &reply) {
    if (r.function_number == peer::kKeyExchangeFunction) {
      reply.Abort();
    } else {
      reply.Send(peer::TextAnswer({"0"}));
    }
  });
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  // From now on the key exchange of every new connection reaches the
  // handler, which resets the connection.
  server.SetKeyExchange(peer::KeyExchange::kByHandler);
  x->Close();

  const auto start = Clock::now();
  EXPECT_EQ(x->Exchange(2900, ""), 99998u);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(test::AnswerBytes(*x), test::FailedAnswer("99998", test::kSendFailedMsg));
  // One reconnection, one key exchange on it, and nothing after.
  EXPECT_FALSE(server.WaitForConnections(3, std::chrono::milliseconds(300)));
  ASSERT_EQ(server.Connections().size(), 2u);
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_EQ(server.Requests().back().request.function_number, peer::kKeyExchangeFunction);
}

}  // namespace
}  // namespace verez
