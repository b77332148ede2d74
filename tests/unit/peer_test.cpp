// Tests of the test peer itself: the key derivation against known values,
// the block layout byte by byte, the answer builders' split into runs and
// blocks, and the loopback server driven by a client written by hand.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "codec/codec.h"
#include "peer/server.h"

namespace verez::peer {
namespace {

using Bytes8 = std::array<std::uint8_t, 8>;

// ---------------------------------------------------------------------------
// Derivation

struct DesInputCase {
  const char* node;
  std::uint32_t port;
  Bytes8 expected;
};

// The expected bytes are the node's hex digits, right-aligned in 16 places, XORed with the port's
// eight "%08x" characters. For 192168001005 and port 1234 the digits give 00 00 19 21 68 00 10 05
// and the port "000004d2", so the third byte is 0x19 ^ 0x30 = 0x29 and the last 0x05 ^ 0x32 =
// 0x37.
TEST(PeerDerivation, DesInputOfKnownLocalEnds) {
  const DesInputCase cases[] = {
      {"192168001005", 1234, {0x30, 0x30, 0x29, 0x11, 0x58, 0x34, 0x74, 0x37}},
      {"0000c0a80105", 16386, {0x30, 0x30, 0x30, 0x30, 0xF4, 0x98, 0x31, 0x37}},
      {"", 0, {0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30}},
      // Only the first 16 of 20 characters count; "G" and "z" are not hex.
      {"1921680010051234GGGG", 0, {0x29, 0x11, 0x58, 0x30, 0x20, 0x35, 0x22, 0x04}},
      // Non-hex characters count 0, leaving only "%08x" of the port.
      {"zz", 0xABCDEF01, {'a', 'b', 'c', 'd', 'e', 'f', '0', '1'}},
  };
  for (const DesInputCase& c : cases) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(DesInput(c.node, c.port), c.expected);
  }
  // Each octet takes three decimal digits, so 5 becomes "005" and the text is 12 characters long.
  EXPECT_EQ(NodeText({192, 168, 1, 5}), "192168001005");
  EXPECT_EQ(NodeText({10, 0, 0, 1}), "010000000001");
}

TEST(PeerDerivation, DesDecryptionMatchesTheClassicVector) {
  // Key 133457799BBCDFF1 encrypts 0123456789ABCDEF to 85E813540F0AB405.
  const char key[] = "\x13\x34\x57\x79\x9B\xBC\xDF\xF1";
  EXPECT_EQ(DesDecrypt({0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05}, std::string_view(key, 8)),
            (Bytes8{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
  // Ties the steps together: address and port go through NodeText and DesInput, and the result,
  // the same bytes as in the first case above, is DES-decrypted under the base key.
  EXPECT_EQ(DeriveFirstKey({192, 168, 1, 5}, 1234, "PX41LUMO"),
            DesDecrypt({0x30, 0x30, 0x29, 0x11, 0x58, 0x34, 0x74, 0x37}, "PX41LUMO"));
}

// ---------------------------------------------------------------------------
// Blocks

const Key kKey = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// With nothing but zeros in the body, the wire shows the key itself: byte i holds kKey[i % 8], so
// bytes 8 and 16 are both 0x11. The first eight bytes stay 0, which shows that the key is not
// applied to them.
TEST(PeerCodec, ZeroBodySealsToCopiesOfTheKey) {
  Block wire = Seal(Block{}, kKey);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(wire[i], 0) << i;
  for (std::size_t i = 8; i < kBlockSize; ++i) ASSERT_EQ(wire[i], kKey[i % 8]) << i;
}

TEST(PeerCodec, RequestLayoutAndRoundTrip) {
  Request in;
  in.function_number = 30000110;
  in.second_branch = "0304";
  in.first_branch = "0102";
  in.gy_text1 = "AB";
  in.gy_text2 = "TELLER0001XYZ";  // cut at 10
  in.operation_mode = '1';
  // The literal is in two pieces because "\x011" would be read as one hex escape. Each field ends
  // with \x01, which makes 6 + 1 + 1 + 1 = 9 bytes, the length expected in bytes 10 and 11.
  in.payload = std::string("000001\x01") + "1\x01";
  Block wire = EncodeRequest(in, kKey);

  bool ok = false;
  Block plain = Open(wire, kKey, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(plain[8], 0x15);
  EXPECT_EQ(plain[9], 0xF1);
  EXPECT_EQ(plain[10], 9);
  EXPECT_EQ(plain[11], 0);
  // The second branch comes first on the wire, ahead of the first branch.
  EXPECT_EQ(std::memcmp(plain.data() + 14, "03040102", 8), 0);
  // 30000110 = 0x01C9C3EE, little-endian.
  EXPECT_EQ(plain[22], 0xEE);
  EXPECT_EQ(plain[23], 0xC3);
  EXPECT_EQ(plain[24], 0xC9);
  EXPECT_EQ(plain[25], 0x01);
  // The first text is padded with NULs to 4 bytes and the second fills 10, so together they cover
  // bytes 26 to 39 and the operation mode follows at 40.
  EXPECT_EQ(std::memcmp(plain.data() + 26, "AB\0\0TELLER0001", 14), 0);
  EXPECT_EQ(plain[40], '1');
  EXPECT_EQ(plain[48 + 9], 0);  // NUL after the payload text

  Request out = ParseRequest(wire, kKey);
  EXPECT_TRUE(out.checksum_ok);
  EXPECT_EQ(out.function_number, 30000110u);
  EXPECT_EQ(out.second_branch, "0304");
  EXPECT_EQ(out.first_branch, "0102");
  EXPECT_EQ(out.gy_text1, std::string("AB\0\0", 4));
  EXPECT_EQ(out.gy_text2, "TELLER0001");
  EXPECT_EQ(out.payload, in.payload);
  // The separator after the last field does not produce an empty third one.
  EXPECT_EQ(out.fields, (std::vector<std::string>{"000001", "1"}));

  Key other = kKey;
  other[3] ^= 1;
  EXPECT_FALSE(ParseRequest(wire, other).checksum_ok);
  // The payload ends at byte 57, so this flips a bit in the unused tail: the checksum must cover
  // that as well.
  wire[100] ^= 0x40;
  EXPECT_FALSE(ParseRequest(wire, kKey).checksum_ok);
}

TEST(PeerCodec, AnswerRoundTripAndFaults) {
  AnswerBlock in;
  in.flags = 0x94;
  in.payload = std::string("1002\x01no", 7);
  in.error_flag = 1;
  AnswerBlock out = ParseAnswer(EncodeAnswer(in, kKey), kKey);
  EXPECT_FALSE(out.corrupt_checksum);
  EXPECT_EQ(out.flags, 0x94);
  EXPECT_EQ(out.error_flag, 1);
  EXPECT_EQ(out.payload, in.payload);

  AnswerBlock bad = in;
  // The same field serves both ways: for EncodeAnswer it is an order to spoil the checksum, in
  // ParseAnswer's result it reports a mismatch. Only wire byte 7 may differ, so a client rejecting
  // such a block does so for its checksum and not for its content.
  bad.corrupt_checksum = true;
  Block good_wire = EncodeAnswer(in, kKey);
  Block bad_wire = EncodeAnswer(bad, kKey);
  EXPECT_EQ(std::memcmp(good_wire.data(), bad_wire.data(), 7), 0);
  EXPECT_NE(good_wire[7], bad_wire[7]);
  EXPECT_EQ(std::memcmp(good_wire.data() + 8, bad_wire.data() + 8, kBlockSize - 8), 0);
  EXPECT_TRUE(ParseAnswer(bad_wire, kKey).corrupt_checksum);

  AnswerBlock longer;
  longer.payload = std::string(kPayloadSize, 'x');
  longer.declared_length = 465;
  Block plain = Open(EncodeAnswer(longer, kKey), kKey);
  // The length is little-endian: 465 is 0x01D1, so byte 10 holds 0xD1 and byte 11 holds 1.
  EXPECT_EQ(plain[10] | (plain[11] << 8), 465);
}

std::vector<std::uint8_t> FlagsOf(const std::vector<AnswerBlock>& blocks) {
  std::vector<std::uint8_t> flags;
  for (const AnswerBlock& b : blocks) flags.push_back(b.flags);
  return flags;
}

// Joins the payloads of blocks from up to, but not including, to; the caller keeps to within the
// vector's size.
std::string Concat(const std::vector<AnswerBlock>& blocks, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t i = from; i < to; ++i) s += blocks[i].payload;
  return s;
}

// The expected flags show 0x80 on the first block of an answer and 0x10 on the last. A single
// block has both (0x94), while blocks in between have neither (0x04).
TEST(PeerCodec, TextAndErrorAnswersSplitIntoBlocks) {
  struct Case {
    std::vector<AnswerBlock> blocks;
    std::vector<std::uint8_t> flags;
    std::string text;
  };
  // With "0" and its separator the text is 602 bytes. That takes two blocks at the default size
  // and four at 200 bytes: 200, 200, 200 and 2.
  const std::string long_field(600, 'x');
  const Case cases[] = {
      {TextAnswer({"0", "OK"}), {0x94}, std::string("0\x01OK")},
      {TextAnswer({}), {0x94}, ""},
      {TextAnswer({"0", long_field}), {0x84, 0x14}, "0\x01" + long_field},
      {TextAnswer({"0", long_field}, 200), {0x84, 0x04, 0x04, 0x14}, "0\x01" + long_field},
      {ErrorAnswer("-17", "bad"), {0x94}, std::string("-17\x01") + "bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 8));
    EXPECT_EQ(FlagsOf(c.blocks), c.flags);
    EXPECT_EQ(Concat(c.blocks, 0, c.blocks.size()), c.text);
    for (const AnswerBlock& b : c.blocks) EXPECT_LE(b.payload.size(), kPayloadSize);
  }
  // The error flag must be on the continuation blocks too, not just on the one with the error
  // number.
  for (const AnswerBlock& b : ErrorAnswer("1", long_field, 100)) EXPECT_EQ(b.error_flag, 1);
  EXPECT_EQ(TextAnswer({"0"})[0].error_flag, 0);

  std::vector<AnswerBlock> key = KeyExchangeAnswer(kKey);
  ASSERT_EQ(key.size(), 1u);
  EXPECT_EQ(key[0].flags, 0x94);
  EXPECT_EQ(key[0].payload, std::string(kKey.begin(), kKey.end()));
}

TEST(PeerCodec, TableAnswerRunsAndRows) {
  const std::vector<FieldSpec> specs = {{"JJDM", 6}, {"JJMC", 8}};
  // A spec is 13 bytes: the name padded with blanks to 10, a NUL, the width and another NUL. The
  // explicit length of 26 keeps the string from ending at the first NUL.
  EXPECT_EQ(EncodeFieldSpecs(specs), std::string("JJDM      \0\x06\0JJMC      \0\x08\0", 26));
  EXPECT_EQ(EncodeRow(specs, {"ABCDEF", "GHIJKLMN"}), "|ABCDEFGHIJKLMN");
  // Short values are padded with blanks and long ones cut to the field's width, so a row is always
  // 1 + 6 + 8 = 15 bytes here.
  EXPECT_EQ(EncodeRow(specs, {"A", "TOOLONGVALUE"}), "|A     TOOLONGV");
  EXPECT_EQ(EncodeRow(specs, {}), "|" + std::string(14, ' '));

  std::vector<Row> rows;
  std::string all_rows;
  for (int i = 0; i < 5; ++i) {
    rows.push_back({"00000" + std::to_string(i), "FUND"});
    all_rows += EncodeRow(specs, rows.back());
  }

  // One block per run: specs, then 3 rows, then the 2 left over.
  std::vector<AnswerBlock> t = TableAnswer(specs, rows, {{3}});
  // The low digit separates the specs (5) from the rows (6). 0x10 closes a run, and 0x20 is added
  // on the block that closes the last one.
  EXPECT_EQ(FlagsOf(t), (std::vector<std::uint8_t>{0x95, 0x16, 0x36}));
  EXPECT_EQ(t[0].payload, EncodeFieldSpecs(specs));
  EXPECT_EQ(t[1].payload, all_rows.substr(0, 45));
  EXPECT_EQ(t[2].payload, all_rows.substr(45));

  // 20-byte blocks: rows cut across blocks, runs still closed where asked.
  t = TableAnswer(specs, rows, {{2, 3}, 20});
  // The 26 bytes of specs split into 20 + 6, the first two rows into 20 + 10 and the other three
  // into 20 + 20 + 5, hence runs of two, two and three blocks.
  EXPECT_EQ(FlagsOf(t), (std::vector<std::uint8_t>{0x85, 0x15, 0x06, 0x16, 0x06, 0x06, 0x36}));
  EXPECT_EQ(Concat(t, 2, 4), all_rows.substr(0, 30));
  EXPECT_EQ(Concat(t, 4, 7), all_rows.substr(30));

  // No rows: the final run is one empty block.
  t = TableAnswer(specs, {});
  EXPECT_EQ(FlagsOf(t), (std::vector<std::uint8_t>{0x95, 0x36}));
  EXPECT_TRUE(t[1].payload.empty());

  EXPECT_EQ(StrayBlock().flags & kFirstBlock, 0);
}

// ---------------------------------------------------------------------------
// Server, driven by a client written by hand

class RawClient {
 public:
  // Connects to the loopback server, then asks for the socket's own address, because the first key
  // depends on the local port, which the kernel picks during connect. A failed connect is only
  // recorded, for the test to check through connected().
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    std::array<std::uint8_t, 4> local;
    // The address is in network order, so its bytes in memory are the octets 127, 0, 0, 1 as
    // DeriveFirstKey takes them.
    std::memcpy(local.data(), &addr.sin_addr.s_addr, 4);
    local_port_ = ntohs(addr.sin_port);
    key_ = DeriveFirstKey(local, local_port_, "PX41LUMO");
  }
  ~RawClient() { ::close(fd_); }

  bool connected() const { return connected_; }
  std::uint16_t local_port() const { return local_port_; }
  // Gives out the key itself, so a test can spoil it before the exchange or compare it with the
  // server's afterwards.
  Key& key() { return key_; }

  // Seals one request with the current key. True means that the system took the whole block, not
  // that the server read it. MSG_NOSIGNAL turns a write to a broken connection into a false
  // result; without it SIGPIPE would kill the test program.
  bool Send(std::uint32_t function, const std::string& payload) {
    Request r;
    r.function_number = function;
    r.first_branch = r.second_branch = "____";
    r.payload = payload;
    Block wire = EncodeRequest(r, key_);
    return ::send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(wire.size());
  }

  // Reads up to `size` bytes within the time limit; fewer when the
  // stream ends or nothing more comes.
  std::string Read(std::size_t size, int timeout_ms = 2000) {
    std::string got;
    while (got.size() < size) {
      // The limit applies to each wait and starts again whenever bytes arrive.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) break;
      char buf[kBlockSize];
      // Never takes more than was asked for, so the next block stays in the stream.
      ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, size - got.size()), 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  // True when the stream has ended (the server closed or reset it); false
  // when it is open and silent.
  bool Ended(int timeout_ms = 100) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char c;
    // MSG_PEEK leaves the byte for a later Read. Data still waiting therefore counts as not ended,
    // even if the server has already closed.
    return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
  }

  // Empty when no whole block came. A block with a bad checksum is still returned, with
  // corrupt_checksum set.
  std::optional<AnswerBlock> ReadAnswer(int timeout_ms = 2000) {
    std::string s = Read(kBlockSize, timeout_ms);
    if (s.size() != kBlockSize) return std::nullopt;
    Block wire;
    std::memcpy(wire.data(), s.data(), kBlockSize);
    return ParseAnswer(wire, key_);
  }

  // Plays the client's side of the key exchange and installs the new key.
  bool ExchangeKeys() {
    // Request and answer both use the first key, so key_ may change only after ReadAnswer has
    // opened the answer. On failure the old key stays.
    if (!Send(kKeyExchangeFunction, "")) return false;
    std::optional<AnswerBlock> a = ReadAnswer();
    if (!a || a->corrupt_checksum || a->flags != 0x94 || a->payload.size() < 8) return false;
    std::memcpy(key_.data(), a->payload.data(), 8);
    return true;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::uint16_t local_port_ = 0;
  Key key_{};
};

TEST(PeerServer, KeyExchangeThenScriptedRequests) {
  Server server([](const Request& r, Reply& reply) {
    if (r.function_number == 30000110) {
      reply.Send(TextAnswer({"0", "OK:" + r.fields.at(0)}));
    } else {
      reply.Send(ErrorAnswer("1002", "unknown"));
    }
  });

  // Two clients at once, then a third after the first has gone: each gets
  // an exchange derived from its own local port.
  auto a = std::make_unique<RawClient>(server.port());
  RawClient b(server.port());
  ASSERT_TRUE(a->connected() && b.connected());
  ASSERT_TRUE(a->ExchangeKeys());
  ASSERT_TRUE(b.ExchangeKeys());
  ASSERT_TRUE(a->Send(30000110, "000001\x01" "1\x01"));
  ASSERT_TRUE(b.Send(30000104, ""));
  std::optional<AnswerBlock> answer_a = a->ReadAnswer();
  std::optional<AnswerBlock> answer_b = b.ReadAnswer();
  ASSERT_TRUE(answer_a && answer_b);
  EXPECT_FALSE(answer_a->corrupt_checksum);
  EXPECT_EQ(answer_a->payload, "0\x01OK:000001");
  EXPECT_EQ(answer_b->error_flag, 1);
  EXPECT_EQ(answer_b->payload, "1002\x01unknown");

  std::uint16_t first_port = a->local_port();
  a.reset();
  // The server must have noticed the first client's end before the next one connects;
  // ended_by_client is checked on that connection below.
  ASSERT_TRUE(server.WaitForEnded(1));
  RawClient c(server.port());
  ASSERT_TRUE(c.ExchangeKeys());
  ASSERT_TRUE(c.Send(30000110, "000002\x01"));
  std::optional<AnswerBlock> answer_c = c.ReadAnswer();
  ASSERT_TRUE(answer_c);
  EXPECT_EQ(answer_c->payload, "0\x01OK:000002");

  // Counts the scripted requests only; the three key exchanges are kept in a list of their own.
  ASSERT_TRUE(server.WaitForRequests(3));
  std::vector<ConnectionInfo> conns = server.Connections();
  ASSERT_EQ(conns.size(), 3u);
  EXPECT_NE(conns[2].client_port, first_port);
  EXPECT_EQ(conns[2].client_port, c.local_port());
  EXPECT_EQ(conns[2].client_node_text, "127000000001");
  EXPECT_TRUE(conns[0].ended_by_client);
  ASSERT_TRUE(conns[2].session_key.has_value());
  EXPECT_EQ(*conns[2].session_key, c.key());

  std::vector<LoggedRequest> kx = server.KeyExchanges();
  ASSERT_EQ(kx.size(), 3u);
  for (const LoggedRequest& r : kx) {
    EXPECT_TRUE(r.request.checksum_ok);
    EXPECT_EQ(r.request.function_number, kKeyExchangeFunction);
  }
  std::vector<LoggedRequest> reqs = server.Requests();
  std::vector<std::string> fields_of_a;
  for (const LoggedRequest& r : reqs) {
    // Found by connection and not by position, as the requests of the two clients may be logged in
    // either order.
    if (r.connection == 0) fields_of_a = r.request.fields;
  }
  EXPECT_EQ(fields_of_a, (std::vector<std::string>{"000001", "1"}));
}

TEST(PeerServer, KeyExchangeModes) {
  // What the client can observe, which is less than the server's modes: closing on accept and
  // closing on request look the same.
  enum class Seen { kEnd, kNothing, kErrorAnswer, kBadChecksum };
  const struct {
    KeyExchange mode;
    Seen seen;
  } cases[] = {
      {KeyExchange::kCloseOnAccept, Seen::kEnd},
      {KeyExchange::kCloseOnRequest, Seen::kEnd},
      {KeyExchange::kSilent, Seen::kNothing},
      {KeyExchange::kErrorAnswer, Seen::kErrorAnswer},
      {KeyExchange::kWrongKey, Seen::kBadChecksum},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    ServerOptions options;
    options.key_exchange = c.mode;
    Server server({}, options);
    RawClient client(server.port());
    ASSERT_TRUE(client.Send(kKeyExchangeFunction, ""));
    std::string got = client.Read(kBlockSize, 300);
    if (c.seen == Seen::kEnd || c.seen == Seen::kNothing) {
      EXPECT_TRUE(got.empty());
      // Both cases read nothing; only the state of the stream tells a closed connection from a
      // silent one.
      EXPECT_EQ(client.Ended(), c.seen == Seen::kEnd);
      continue;
    }
    ASSERT_EQ(got.size(), kBlockSize);
    Block wire;
    std::memcpy(wire.data(), got.data(), kBlockSize);
    AnswerBlock a = ParseAnswer(wire, client.key());
    EXPECT_EQ(a.corrupt_checksum, c.seen == Seen::kBadChecksum);
    if (c.seen == Seen::kErrorAnswer) {
      EXPECT_EQ(a.error_flag, 1);
      EXPECT_EQ(a.payload, "1001\x01key exchange refused");
    }
  }

  // A client that derived its first key from another base key is refused.
  Server server;
  RawClient client(server.port());
  client.key()[0] ^= 1;
  ASSERT_TRUE(client.Send(kKeyExchangeFunction, ""));
  EXPECT_TRUE(client.Read(kBlockSize).empty());
  EXPECT_TRUE(client.Ended());
  ASSERT_TRUE(server.WaitForEnded(1));
  // The refused exchange is logged all the same, with its failed checksum, and the connection
  // counts as ended by the server.
  EXPECT_FALSE(server.KeyExchanges().at(0).request.checksum_ok);
  EXPECT_FALSE(server.Connections()[0].ended_by_client);
}

TEST(PeerServer, RepliesThatBreakTheConnection) {
  Server server([](const Request& r, Reply& reply) {
    // The first field of the request selects how the connection is broken.
    const std::string& what = r.fields.at(0);
    if (what == "mid") reply.CloseMidBlock(TextAnswer({"0"})[0], 100);
    if (what == "abort") {
      reply.Send(TextAnswer({"0", "last"}));
      reply.Abort();
    }
    if (what == "wait") reply.Delay(std::chrono::minutes(10));
  });

  RawClient mid(server.port());
  ASSERT_TRUE(mid.ExchangeKeys());
  ASSERT_TRUE(mid.Send(30000001, "mid\x01"));
  // A whole block is asked for, so the read comes back with 100 bytes only because the stream ends
  // there.
  EXPECT_EQ(mid.Read(kBlockSize).size(), 100u);

  // The answer sent before the reset still arrives whole.
  RawClient aborted(server.port());
  ASSERT_TRUE(aborted.ExchangeKeys());
  ASSERT_TRUE(aborted.Send(30000001, "abort\x01"));
  std::optional<AnswerBlock> last = aborted.ReadAnswer();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->payload, "0\x01last");
  // Waits for both broken connections, so that the reset has happened before the client looks for
  // it.
  ASSERT_TRUE(server.WaitForEnded(2));
  EXPECT_TRUE(aborted.Ended());
  EXPECT_FALSE(aborted.Send(30000001, "x\x01"));

  // Stop interrupts a handler that waits, and ends an idle connection.
  RawClient waiting(server.port());
  ASSERT_TRUE(waiting.ExchangeKeys());
  ASSERT_TRUE(waiting.Send(30000001, "wait\x01"));
  // The third logged request is the "wait" one, so Stop is not called before the server has
  // received it.
  ASSERT_TRUE(server.WaitForRequests(3));
  RawClient idle(server.port());
  ASSERT_TRUE(server.WaitForConnections(4));
  auto start = std::chrono::steady_clock::now();
  server.Stop();
  // Far below the handler's ten minutes, so Stop cannot have waited for the delay to run out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(idle.Ended());
}

}  // namespace
}  // namespace verez::peer
