// Request blocks: the function numbers, every header field as the server
// receives it, the payload area at its limits, the activity log lines with
// the funds password masked, and the second attempt after a reconnection.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "peer/server.h"
#include "test_support.h"
#include "wire_support.h"
#include "verez/xsocket/activity_log.h"
#include "verez/xsocket/error_texts.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

using test::ConnectedTest;
class RequestBlocks : public ConnectedTest {};

TEST(FunctionNumber, TableEntriesAndTheRuleForEveryOtherCode) {
  const struct {
    uint32_t code;
    uint32_t number;
  } cases[] = {
      {101, 40000001}, {102, 40000630}, {103, 40001010}, {104, 50000630}, {105, 40001020},
      {220, 50000630}, {230, 20101002}, {310, 30000400},
      // Any other code: the code plus 30000000.
      {0, 30000000},   {1, 30000001},   {100, 30000100}, {106, 30000106}, {219, 30000219},
      {221, 30000221}, {309, 30000309}, {311, 30000311}, {2900, 30002900},
  };
  for (const auto &c : cases) EXPECT_EQ(FunctionNumber(c.code), c.number) << c.code;
}

std::string Raw(const std::string &s, size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, '\0');
  return r;
}

// The last request that the server received.
peer::Request LastRequest(const peer::Server &server, size_t count) {
  EXPECT_TRUE(server.WaitForRequests(count));
  return server.Requests().at(count - 1).request;
}

TEST_F(RequestBlocks, HeaderFieldsAsTheServerReceivesThem) {
  peer::Server server;
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);

  const struct {
    uint32_t code;
    const char *first_branch;
    const char *second_branch;
    std::string header1;  // bytes of GyInfo.header1 (8), the rest zero
    std::string header2;  // bytes of GyInfo.header2 (32), the rest zero
    uint8_t mode;
    std::string payload;
    // expected
    uint32_t number;
    std::string bytes14;  // second branch code
    std::string bytes18;  // first branch code
  } cases[] = {
      {2900, "0102", "0304", "ABCDEFGH", "0123456789ABCDEF", 1, "000001\x01" "1\x01", 30002900,
       "0304", "0102"},
      // Shorter texts are zero-filled; the branch codes are "%4s" texts.
      {104, "9", "", "AB", "XYZ", 0, "acc\x01pw\x01" "2\x01", 50000630, "    ", "   9"},
      // The key exchange's function code carries no branch codes.
      {0, "0102", "0304", "HDR1", "TELLERTEXT", 2, "", 30000000, "____", "____"},
      {310, "7777", "8888", std::string("\0\0\0\0", 4), "X", 0xFF, "Q\x01", 30000400, "8888",
       "7777"},
  };
  size_t count = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    GyInfo info{};
    std::memcpy(info.header1, c.header1.data(), c.header1.size());
    std::memcpy(info.header2, c.header2.data(), c.header2.size());
    ASSERT_EQ(VQ_SetGyInfo(info, handle_), 0);
    std::snprintf(x->first_branch, sizeof x->first_branch, "%4s", c.first_branch);
    std::snprintf(x->second_branch, sizeof x->second_branch, "%4s", c.second_branch);
    x->operation_mode = c.mode;
    ASSERT_EQ(x->Exchange(c.code, c.payload.c_str()), 0u);

    const peer::Request r = LastRequest(server, ++count);
    EXPECT_TRUE(r.checksum_ok);
    EXPECT_EQ(r.tag, 0x15);
    EXPECT_EQ(r.flags, 0xF1);
    EXPECT_EQ(r.payload_length, c.payload.size());
    EXPECT_EQ(r.second_branch, c.bytes14);
    EXPECT_EQ(r.first_branch, c.bytes18);
    EXPECT_EQ(r.function_number, c.number);
    EXPECT_EQ(r.gy_text1, Raw(c.header1, 4));
    EXPECT_EQ(r.gy_text2, Raw(c.header2, 10));
    EXPECT_EQ(r.operation_mode, c.mode);
    EXPECT_EQ(r.payload, c.payload);
    // Zeros everywhere else: bytes 12-13, 41-47, and the payload area after
    // the payload text.
    for (size_t i : {12u, 13u, 41u, 42u, 43u, 44u, 45u, 46u, 47u}) EXPECT_EQ(r.plain[i], 0) << i;
    for (size_t i = 48 + c.payload.size(); i < kBlockSize; ++i) {
      ASSERT_EQ(r.plain[i], 0) << i;
    }
  }
}

TEST_F(RequestBlocks, PayloadsOfZeroAndOfFourHundredSixtyFourBytes) {
  peer::Server server;
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);

  ASSERT_EQ(x->Exchange(2900, ""), 0u);
  peer::Request r = LastRequest(server, 1);
  EXPECT_EQ(r.payload_length, 0);
  for (size_t i = 48; i < kBlockSize; ++i) ASSERT_EQ(r.plain[i], 0) << i;

  // The whole area is payload; no NUL follows it inside the block.
  std::string full;
  for (size_t i = 0; i < kPayloadSize; ++i) full += (i % 10 == 9) ? '\x01' : char('A' + i % 26);
  ASSERT_EQ(x->Exchange(2900, full.c_str()), 0u);
  r = LastRequest(server, 2);
  EXPECT_TRUE(r.checksum_ok);
  EXPECT_EQ(r.payload_length, kPayloadSize);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.plain.data()) + 48, kPayloadSize), full);

  // The payload may be the connection's own AnswerText, where the request
  // encoder builds it.
  std::strcpy(x->answer_text, "FROM\x01" "ANSWERTEXT\x01");
  ASSERT_EQ(x->Exchange(2900, x->answer_text), 0u);
  EXPECT_EQ(LastRequest(server, 3).payload, "FROM\x01" "ANSWERTEXT\x01");
}

TEST_F(RequestBlocks, AFailedSendLeavesTheSendErrorAnswer) {
  peer::Server server;
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  server.Stop();
  x->Close();
  EXPECT_EQ(x->SendRequest(2900, "A\x01"), 1);
  EXPECT_EQ(test::AnswerBytes(*x), "99998\x01" + test::kSendFailedMsg);
  EXPECT_EQ(x->answer_length, 20);
  EXPECT_EQ(x->ErrorFlag(), 1);

  // Through the exchange: the code, the message, one answer row.
  EXPECT_EQ(x->Exchange(2900, "A\x01"), 99998u);
  EXPECT_EQ(test::AnswerBytes(*x), test::FailedAnswer("99998", test::kSendFailedMsg));
  EXPECT_EQ(x->ErrorMessage(), test::kSendFailedMsg);
  EXPECT_EQ(x->answer_rows, 1u);
}

// The first connection answers and then resets, so the client's next send
// fails at once and it reconnects; later connections answer with their
// index.
void ResetFirstConnection(const peer::Request &, peer::Reply &reply) {
  reply.Send(peer::TextAnswer({"0", "ANSWER-OF-CONN" + std::to_string(reply.connection())}));
  if (reply.connection() == 0) reply.Abort();
}

TEST_F(RequestBlocks, AfterAReconnectionTheSamePlainBlockIsSentUnderTheNewKey) {
  peer::Server server(ResetFirstConnection);
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  std::snprintf(x->first_branch, sizeof x->first_branch, "%4s", "0102");
  std::snprintf(x->second_branch, sizeof x->second_branch, "%4s", "0304");
  x->operation_mode = 1;
  const char *payload = "000001\x01" "2\x01";

  ASSERT_EQ(x->Exchange(2900, payload), 0u);
  ASSERT_TRUE(server.WaitForEnded(1));
  // This send fails; the request reaches the server on the new connection.
  ASSERT_EQ(x->Exchange(2900, payload), 0u);
  EXPECT_STREQ(x->AnswerField(2, nullptr), "ANSWER-OF-CONN1");

  ASSERT_TRUE(server.WaitForRequests(2));
  std::vector<peer::LoggedRequest> reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].connection, 0);
  EXPECT_EQ(reqs[1].connection, 1);
  EXPECT_TRUE(reqs[1].request.checksum_ok);
  EXPECT_EQ(reqs[1].request.function_number, 30002900u);
  EXPECT_EQ(reqs[1].request.first_branch, "0102");
  EXPECT_EQ(reqs[1].request.payload, payload);
  // Bytes 8 to 511 of the plain block are those that the first connection
  // got for the same request, and those the connection still holds.
  EXPECT_TRUE(std::equal(reqs[0].request.plain.begin() + 8, reqs[0].request.plain.end(),
                         reqs[1].request.plain.begin() + 8));
  EXPECT_EQ(std::memcmp(x->out_block + 8, reqs[1].request.plain.data() + 8, kBodySize), 0);
  // ... and the keys of the two connections differ.
  std::vector<peer::ConnectionInfo> conns = server.Connections();
  ASSERT_EQ(conns.size(), 2u);
  ASSERT_TRUE(conns[0].session_key && conns[1].session_key);
  EXPECT_NE(*conns[0].session_key, *conns[1].session_key);
}

// ---------------------------------------------------------------------------
// Activity log lines

std::string ReadFile(const char *name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Tests run in parallel processes in one directory and all log to the file
// of the day: each of these tests logs to a day of its own.  The fixed clock
// never lets an answer time out, so every server here answers.
class LogLines : public ConnectedTest {
 protected:
  void SetUp() override {
    ConnectedTest::SetUp();
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string id = std::string(info->test_suite_name()) + "." + info->name();
    // Days from 2031 on, apart from those of the activity log's own tests.
    platform::SetFixedClockForTesting(int64_t{1924992000} +
                                      86400 * static_cast<int64_t>(std::hash<std::string>{}(id) % 3000));
    platform::LocalDate d = platform::Today();
    activity_log::FileNameFor(d.year, d.month, d.day, name_, sizeof name_);
    std::remove(name_);
  }
  void TearDown() override {
    ConnectedTest::TearDown();
    platform::SetFixedClockForTesting(0);
    std::remove(name_);
  }
  std::string Log() const { return ReadFile(name_); }
  static std::string Line(const char *tag, const XSocket &x, const std::string &body) {
    return std::string(tag) + ":" + std::to_string(static_cast<long>(x.socket)) + "  " + body +
           "\r\n";
  }
  static size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  char name_[32] = {};
};

TEST_F(LogLines, PasswordsAreMaskedInTheLogAndSentAsTheyAre) {
  peer::Server server;
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);

  const std::string six = "F1\x01" "F2\x01" "F3\x01" "F4\x01" "F5\x01";
  const struct {
    uint32_t code;
    std::string payload;
    std::string logged;
  } cases[] = {
      {104, "12345678\x01" "secret\x01" "2\x01", "12345678\x01******\x01" "2\x01"},
      {104, "acc\x01" "1\x01" "2\x01", "acc\x01******\x01" "2\x01"},
      {104, "acc\x01" "123456789012\x01", "acc\x01******\x01"},
      {101, six + "pw0101\x01" "F7\x01", six + "******\x01" "F7\x01"},
      {102, six + "pw0102\x01" "F7\x01", six + "******\x01" "F7\x01"},
      {103, six + "pw0103\x01", six + "******\x01"},
      {105, six + "pw0105\x01" "F7\x01", six + "******\x01" "F7\x01"},
      // The host's own types that carry passwords: the shareholder codes of
      // an account, the password change, and the bank requests (transfer,
      // balance, bank password change with the old and new bank password).
      {2905, "0\x01" "A1\x01" "pw2905\x01" "1\x01", "0\x01" "A1\x01******\x01" "1\x01"},
      {4900, "1\x01" "A1\x01" "old4900\x01" "new4900\x01", "1\x01" "A1\x01******\x01******\x01"},
      {3902, "A1\x01" "0\x01" "pw3902\x01" "01\x01" "6222\x01" "1\x01" "5.00\x01" "n\x01",
       "A1\x01" "0\x01******\x01" "01\x01" "6222\x01" "1\x01" "5.00\x01" "n\x01"},
      {4901, "A1\x01" "0\x01" "pw4901\x01" "01\x01" "6222\x01" "n\x01",
       "A1\x01" "0\x01******\x01" "01\x01" "6222\x01" "n\x01"},
      {4902, "A1\x01" "0\x01" "pw4902\x01" "01\x01" "oldbank\x01" "newbank\x01" "n\x01",
       "A1\x01" "0\x01******\x01" "01\x01******\x01******\x01" "n\x01"},
      // The cash that may leave (3903) and the login (2930): the funds
      // password comes third, after the currency or option and the account.
      {3903, "0\x01" "A1\x01" "pw3903\x01", "0\x01" "A1\x01******\x01"},
      {2930, "1\x01" "A1\x01" "pw2930\x01", "1\x01" "A1\x01******\x01"},
      // Codes without a funds password, 220 among them although it shares
      // its function number with 104, are logged as they are.
      {220, "12345678\x01" "secret\x01" "2\x01", "12345678\x01" "secret\x01" "2\x01"},
      {2900, six + "pw2900\x01", six + "pw2900\x01"},
      {2900, "", ""},
  };
  size_t count = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(x->Exchange(c.code, c.payload.c_str()), 0u);
    EXPECT_EQ(LastRequest(server, ++count).payload, c.payload);
    EXPECT_NE(Log().find(Line("REQSOCKET", *x, c.logged)), std::string::npos) << Log();
  }
  for (const char *password : {"pw0101", "pw0102", "pw0103", "pw0105", "123456789012", "pw2905",
                               "old4900", "new4900", "pw3902", "pw4901", "pw4902", "oldbank",
                               "newbank", "pw3903", "pw2930"}) {
    EXPECT_EQ(Log().find(password), std::string::npos) << password;
  }
}

// Through VQAPI_Request: the login (type 29) has its funds password masked,
// while type 18, whose function code is 2874 plus the digit at 66, reaches
// the login's code 2930 with the digit "8" and carries no password: its
// line is the payload as sent.
TEST_F(LogLines, PasswordsAreMaskedByTheRequestAndNotByACodeThatADigitChose) {
  peer::Server server;
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  auto record = [](uint32_t type, std::initializer_list<std::pair<size_t, std::string>> fields) {
    RequestRecord r;
    std::memset(&r, 0, sizeof r);
    r.request_type = type;
    r.operation_mode = '0';
    for (const auto &[offset, text] : fields) {
      std::memcpy(reinterpret_cast<uint8_t *>(&r) + offset, text.data(), text.size());
    }
    return r;
  };
  const RequestRecord login = record(29, {{15, "1"}, {16, "A1"}, {47, "pw0029"}});
  ASSERT_GE(VQAPI_Request(&login, handle_), 0);
  const peer::Request sent_login = LastRequest(server, 1);
  ASSERT_EQ(sent_login.function_number, 30002930u);
  EXPECT_EQ(sent_login.payload, "1\x01" "A1\x01" "pw0029\x01");
  EXPECT_NE(Log().find(Line("REQSOCKET", *x, "1\x01" "A1\x01******\x01")), std::string::npos)
      << Log();
  EXPECT_EQ(Log().find("pw0029"), std::string::npos) << Log();

  const RequestRecord settlement =
      record(18, {{15, "K"}, {16, "B"}, {17, "A1"}, {31, "20260102"}, {66, "8"}});
  ASSERT_GE(VQAPI_Request(&settlement, handle_), 0);
  const peer::Request sent_settlement = LastRequest(server, 2);
  ASSERT_EQ(sent_settlement.function_number, 30002930u);
  ASSERT_NE(sent_settlement.payload.find("K\x01"), std::string::npos);
  EXPECT_NE(Log().find(Line("REQSOCKET", *x, sent_settlement.payload)), std::string::npos)
      << Log();
}

TEST_F(LogLines, EachAnswerBlockLogsTheRunCollectedSoFar) {
  peer::Server server([](const peer::Request &, peer::Reply &reply) {
    reply.Send(peer::TextAnswer({"0", "ABCDEFGHIJ"}, 6));  // "0\x01" "ABCD", "EFGHIJ"
  });
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->Exchange(1, "Q\x01"), 0u);
  const std::string log = Log();
  const size_t request = log.find(Line("REQSOCKET", *x, "Q\x01"));
  const size_t first = log.find(Line("ANSSOCKET", *x, "0\x01" "ABCD"));
  const size_t second = log.find(Line("ANSSOCKET", *x, "0\x01" "ABCDEFGHIJ"));
  ASSERT_NE(request, std::string::npos) << log;
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_LT(request, first);
  EXPECT_LT(first, second);
}

// A long table answer: its lines are held and written together, and the
// file must read as if each block's line had been written on its own.
// Values with line feeds, runs of differing lengths, more lines than are
// held at once and more composed runs than the log area holds.
TEST_F(LogLines, ALongTableAnswerLogsEveryBlocksLineInOrderByteForByte) {
  const std::vector<peer::FieldSpec> specs = {{"NAME", 30}, {"NOTE", 40}};
  std::vector<peer::Row> rows;
  for (int i = 0; i < 1500; ++i) {
    rows.push_back({"row " + std::to_string(i), i % 7 == 0 ? "two\nlines\n" : "note"});
  }
  peer::TableSplit split;
  for (size_t left = rows.size(), k = 0; left > 0; ++k) {
    const size_t n = std::min(left, size_t{20 + 17 * (k % 3)});
    split.run_rows.push_back(n);
    left -= n;
  }
  const std::vector<peer::AnswerBlock> answer = peer::TableAnswer(specs, rows, split);
  ASSERT_GT(answer.size(), 2u * XSocket::kLogHeld);
  peer::Server server([&](const peer::Request &, peer::Reply &reply) { reply.Send(answer); });
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->Exchange(110, "Q\x01"), 0u);
  ASSERT_EQ(x->answer_rows, rows.size());

  std::string expected;
  std::string run;
  for (const peer::AnswerBlock &b : answer) {
    run += b.payload;
    std::string body;
    for (char c : run) body += c == '\n' ? std::string("\r\n") : std::string(1, c);
    expected += Line("ANSSOCKET", *x, body);
    if ((b.flags & flags::kEndOfRun) != 0) run.clear();
  }
  const std::string log = Log();
  const std::string request = Line("REQSOCKET", *x, "Q\x01");
  const size_t at = log.rfind(request);
  ASSERT_NE(at, std::string::npos);
  const std::string answers = log.substr(at + request.size());
  ASSERT_EQ(answers.size(), expected.size());
  EXPECT_TRUE(answers == expected) << "first difference at byte "
                                   << std::mismatch(answers.begin(), answers.end(),
                                                    expected.begin())
                                              .first -
                                          answers.begin();
}

TEST_F(LogLines, ARequestSentTwiceIsLoggedOnceAndItsAnswerIsNotMasked) {
  peer::Server server(ResetFirstConnection);
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->Exchange(2900, "FIRST\x01"), 0u);
  ASSERT_TRUE(server.WaitForEnded(1));
  ASSERT_EQ(x->Exchange(2900, "SECOND\x01"), 0u);

  const std::string log = Log();
  EXPECT_EQ(Count(log, "  SECOND\x01\r\n"), 1u) << log;
  // Its line comes first: it is written once its first attempt fails, before
  // the key exchange of the reconnection (a request line of no payload).
  const size_t second = log.find("  SECOND\x01\r\n");
  const size_t key_exchange = log.find(Line("REQSOCKET", *x, ""), log.find("FIRST"));
  ASSERT_NE(key_exchange, std::string::npos) << log;
  EXPECT_LT(second, key_exchange) << log;
  // The reconnection's key exchange logged its own request in between; the
  // answer to the request itself is logged as it came, with no key mask.
  EXPECT_NE(log.find(Line("ANSSOCKET", *x, "0\x01" "ANSWER-OF-CONN1")), std::string::npos) << log;
  EXPECT_EQ(Count(log, "-OF-CONN1"), 1u) << log;
}

// ---- The lines of a long answer, however it ends ------------------------------------

// The lines of blocks as the log writes them, one per block: the run
// collected so far, each line feed as CR LF.
std::string BlockLines(const std::string &head, const std::vector<peer::AnswerBlock> &blocks) {
  std::string lines;
  std::string run;
  for (const peer::AnswerBlock &b : blocks) {
    run += b.payload;
    lines += head;
    for (char c : run) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    lines += "\r\n";
    if ((b.flags & flags::kEndOfRun) != 0) run.clear();
  }
  return lines;
}

// A time-out needs the running clock: these tests keep today's log in a
// directory of their own, where nothing else writes.
class AnswerLines : public ConnectedTest {
 protected:
  uint32_t AnswerTimeout() const override { return 1; }
  void SetUp() override {
    platform::SetFixedClockForTesting(0);
    home_ = std::filesystem::current_path();
    dir_ = home_ / ("answer-lines-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    ConnectedTest::SetUp();
  }
  void TearDown() override {
    ConnectedTest::TearDown();
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }
  std::string Log() const {
    const platform::LocalDate d = platform::Today();
    char name[32];
    activity_log::FileNameFor(d.year, d.month, d.day, name, sizeof name);
    return ReadFile(name);
  }
  // What the log holds after the request line of payload sent on socket.
  std::string After(long socket, const std::string &payload) const {
    const std::string log = Log();
    const std::string request = "REQSOCKET:" + std::to_string(socket) + "  " + payload + "\r\n";
    const size_t at = log.rfind(request);
    return at == std::string::npos ? "no request line in:\n" + log : log.substr(at + request.size());
  }
  std::filesystem::path home_, dir_;
};

// Lines of an answer of many blocks are held while its bytes come in and
// written together: whichever way the answer ends, each of its block's
// lines is in the file, whole and in order, when the call returns.
TEST_F(AnswerLines, EveryBlocksLineIsInTheFileWhenTheCallReturnsHoweverTheAnswerEnds) {
  std::vector<peer::Row> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({"row " + std::to_string(i), "a\nb"});
  peer::TableSplit split;
  split.run_rows.assign(15, 20);
  const std::vector<peer::AnswerBlock> table =
      peer::TableAnswer({{"NAME", 30}, {"NOTE", 40}}, rows, split);
  const std::vector<peer::AnswerBlock> error = peer::ErrorAnswer("-1234", std::string(900, 'e'), 100);
  // Blocks of a run that never ends, followed by silence or by the end of
  // the connection.
  std::vector<peer::AnswerBlock> unended = peer::TextAnswer({"0", std::string(3000, 'u')}, 300);
  unended.resize(6);
  const struct {
    const char *ending;
    const std::vector<peer::AnswerBlock> &blocks;
    uint32_t code;
  } cases[] = {
      {"complete", table, 0},
      {"error", error, 1234},
      {"timeout", unended, errors::kTimeoutCode},
      {"broken", unended, errors::kLostConnectionCode},
  };
  peer::Server server([&](const peer::Request &r, peer::Reply &reply) {
    for (const auto &c : cases) {
      if (r.fields.empty() || r.fields[0] != c.ending) continue;
      std::string wire;
      for (const peer::AnswerBlock &b : c.blocks) {
        const peer::Block w = reply.Encode(b);
        wire.append(reinterpret_cast<const char *>(w.data()), w.size());
      }
      reply.SendRaw(wire.data(), wire.size());
      if (std::strcmp(c.ending, "timeout") == 0) reply.Delay(std::chrono::seconds(4));
      if (std::strcmp(c.ending, "broken") == 0) reply.Close();
    }
  });
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ending);
    XSocket *x = Connect(server);
    ASSERT_NE(x, nullptr);
    const std::string payload = std::string(c.ending) + "\x01";
    const long socket = static_cast<long>(x->socket);  // a time-out closes it
    EXPECT_EQ(x->Exchange(2900, payload.c_str()), c.code);
    const std::string logged = After(socket, payload);
    const std::string head = "ANSSOCKET:" + std::to_string(socket) + "  ";
    const std::string expected = BlockLines(head, c.blocks);
    ASSERT_EQ(logged.size(), expected.size()) << logged.substr(0, 200);
    EXPECT_TRUE(logged == expected)
        << "first difference at byte "
        << std::mismatch(logged.begin(), logged.end(), expected.begin()).first - logged.begin();
    VQ_Release(handle_);
    handle_ = 0;
  }
}

// Held lines never wait for the server: before the library waits for more
// of an answer, the lines of what it has received are in the file.
TEST_F(AnswerLines, TheLinesReceivedAreInTheFileWhileTheLibraryWaitsForMore) {
  std::vector<peer::Row> rows;
  for (int i = 0; i < 200; ++i) rows.push_back({"row " + std::to_string(i), "note"});
  peer::TableSplit split;
  split.run_rows.assign(10, 20);
  const std::vector<peer::AnswerBlock> table =
      peer::TableAnswer({{"NAME", 30}, {"NOTE", 40}}, rows, split);
  const size_t first_part = table.size() / 2;
  std::atomic<bool> go_on{false};
  peer::Server server([&](const peer::Request &, peer::Reply &reply) {
    std::string wire;
    for (size_t i = 0; i < table.size(); ++i) {
      const peer::Block w = reply.Encode(table[i]);
      wire.append(reinterpret_cast<const char *>(w.data()), w.size());
      if (i + 1 != first_part) continue;
      reply.SendRaw(wire.data(), wire.size());
      wire.clear();
      // Held up until the test has looked at the log (5 s at most, so that
      // a library that holds the lines fails instead of hanging).
      for (int waited = 0; !go_on.load() && waited < 500; ++waited) {
        reply.Delay(std::chrono::milliseconds(10));
      }
    }
    reply.SendRaw(wire.data(), wire.size());
  });
  XSocket *x = Connect(server);
  ASSERT_NE(x, nullptr);
  const long socket = static_cast<long>(x->socket);
  const std::string head = "ANSSOCKET:" + std::to_string(socket) + "  ";
  const std::vector<peer::AnswerBlock> received(table.begin(), table.begin() + first_part);
  const std::string expected_first = BlockLines(head, received);

  uint32_t result = 1;
  std::atomic<bool> returned{false};
  std::thread exchange([&] {
    result = x->Exchange(110, "Q\x01");
    returned.store(true);
  });
  // Looked at until the lines are there or the call has returned.
  std::string during;
  bool returned_before = false;
  for (;;) {
    during = After(socket, "Q\x01");
    returned_before = returned.load();
    if (during.size() >= expected_first.size() || returned_before) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  go_on.store(true);
  exchange.join();
  EXPECT_FALSE(returned_before) << "the lines came only with the call's return";
  EXPECT_TRUE(during == expected_first) << during.size() << " bytes of " << expected_first.size();
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(After(socket, "Q\x01") == BlockLines(head, table));
}

}  // namespace
}  // namespace verez
