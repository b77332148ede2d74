// Faults on demand as the library sees them, and the parsing of fault specs.
#include <fstream>
#include <thread>

#include "book_fixture.h"
#include "net_support.h"

namespace verez::simtest::net {
namespace {

using namespace std::chrono_literals;

TEST(NetFaultSpec, ParsesWhatTheHelpShowsAndRefusesTheRest) {
  sim::FaultPlan plan;
  std::string error;
  EXPECT_TRUE(plan.Add("101:delay:1500", &error)) << error;
  EXPECT_TRUE(plan.Add("2900:silence", &error)) << error;
  EXPECT_TRUE(plan.Add("40000630:error:1002:资金不足:请充值", &error)) << error;
  EXPECT_TRUE(plan.Add("0:close", &error)) << error;
  EXPECT_TRUE(plan.Add("*:trickle", &error)) << error;

  ASSERT_NE(plan.Find(40000001), nullptr);  // code 101's function number
  EXPECT_EQ(plan.Find(40000001)->kind, sim::FaultKind::kDelay);
  EXPECT_EQ(plan.Find(40000001)->arg, 1500u);
  EXPECT_EQ(plan.Find(30002900)->kind, sim::FaultKind::kSilence);
  const sim::Fault* e = plan.Find(40000630);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, "1002");
  EXPECT_EQ(e->message_gbk, *sim::Utf8ToGbk("资金不足:请充值"));
  EXPECT_EQ(plan.Find(peer::kKeyExchangeFunction)->kind, sim::FaultKind::kClose);
  EXPECT_EQ(plan.Find(peer::kKeyExchangeFunction)->arg, 256u);
  // "*" covers the rest but never the key exchange; an exact entry wins.
  EXPECT_EQ(plan.Find(30000111)->kind, sim::FaultKind::kTrickle);
  EXPECT_EQ(plan.Find(30000111)->arg, 1u);

  for (const char* bad : {"101", "101:explode", "101:delay", "101:delay:x", "abc:silence",
                          "101:silence:3", "101:error", "101:error:12a", "101:trickle:999999",
                          "101:checksum:1"}) {
    SCOPED_TRACE(bad);
    std::string why;
    EXPECT_FALSE(plan.Add(bad, &why));
    EXPECT_NE(why.find(bad), std::string::npos) << why;
  }
}

TEST(NetFaultSpec, AFaultFileTakesOneSpecALineAndNamesTheLineItCannotRead) {
  TempDir dir;
  const std::string path = dir.path() + "/faults.txt";
  std::ofstream(path) << "# error paths of the purchase\n\n  130:delay:250  \r\n190:silence\n";
  sim::FaultPlan plan;
  std::string error;
  ASSERT_TRUE(plan.AddFile(path, &error)) << error;
  EXPECT_EQ(plan.Find(30000130)->arg, 250u);
  EXPECT_EQ(plan.Find(30000190)->kind, sim::FaultKind::kSilence);
  std::ofstream(path, std::ios::app) << "190:slow\n";
  EXPECT_FALSE(plan.AddFile(path, &error));
  EXPECT_NE(error.find("faults.txt:5"), std::string::npos) << error;
  EXPECT_FALSE(plan.AddFile(dir.path() + "/none.txt", &error));
}

struct FaultCase {
  const char* name;
  const char* spec;
  std::int32_t request_result;
  std::int32_t code;
  const char* message;  // GBK; null: the echo of the request
  int book_sees;        // requests that reached the book
  std::chrono::milliseconds at_least;
};

class NetFault : public ::testing::TestWithParam<FaultCase> {};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.spec; }

// "模拟故障" and "请求超时！" in GBK.
const char kSimulatedFault[] = "\xC4\xA3\xC4\xE2\xB9\xCA\xD5\xCF";
const char kTimedOut[] = "\xC7\xEB\xC7\xF3\xB3\xAC\xCA\xB1\xA3\xA1";

TEST_P(NetFault, AsTheLibrarySeesIt) {
  const FaultCase& c = GetParam();
  // A client that waits for nothing gives up after 1 to 2 s; one whose
  // answer comes late or slowly has room to spare on a busy machine.
  const bool gives_up = c.code == 99997;
  ASSERT_EQ(VQAPI_InitSystem(gives_up ? 1 : 5), 1);
  sim::ServerOptions options;
  std::string error;
  ASSERT_TRUE(options.faults.Add(c.spec, &error)) << error;
  std::atomic<int> handled{0};
  auto server = StartEchoServer(options, &handled);
  ASSERT_NE(server, nullptr);
  VQHandle h = Connect(server->port());
  ASSERT_NE(h, 0u);

  auto start = std::chrono::steady_clock::now();
  Echo e = SendEcho(h, "FAULTED");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(e.request_result, c.request_result);
  EXPECT_EQ(e.code, c.code);
  EXPECT_EQ(e.message, c.message != nullptr ? c.message : "FAULTED");
  EXPECT_GE(took, c.at_least);
  EXPECT_EQ(handled, c.book_sees);
  VQ_Release(h);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NetFault,
    ::testing::Values(
        FaultCase{"Delay", "111:delay:400", -4, kEchoCode, nullptr, 1, 400ms},
        FaultCase{"Silence", "111:silence", -4, 99997, kTimedOut, 0, 1s},
        FaultCase{"Error", "111:error:1002", -4, 1002, kSimulatedFault, 0, 0ms},
        FaultCase{"ErrorWithMessage", "30000111:error:1003:资金不足", -4, 1003,
                  "\xD7\xCA\xBD\xF0\xB2\xBB\xD7\xE3", 0, 0ms},
        // The connection is lost: VQAPI_Answer then reads nothing.
        FaultCase{"CloseMidBlock", "111:close", -6, 0, "", 1, 0ms},
        FaultCase{"BadChecksum", "111:checksum", -4, 99997, kTimedOut, 1, 1s},
        FaultCase{"Trickle", "111:trickle:1", -4, kEchoCode, nullptr, 1, 500ms},
        FaultCase{"EveryRequest", "*:error:1005", -4, 1005, kSimulatedFault, 0, 0ms}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(NetFaultKeyExchange, AnErrorThereMakesTheConnectFail) {
  ASSERT_EQ(VQAPI_InitSystem(1), 1);
  sim::ServerOptions options;
  std::string error;
  ASSERT_TRUE(options.faults.Add("0:error:1001", &error)) << error;
  auto server = StartEchoServer(options);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(Connect(server->port()), 0u);
}

TEST(NetFaultKeyExchange, ADelayThereIsOnlySlow) {
  ASSERT_EQ(VQAPI_InitSystem(2), 1);
  sim::ServerOptions options;
  std::string error;
  ASSERT_TRUE(options.faults.Add("0:delay:300", &error)) << error;
  auto server = StartEchoServer(options);
  ASSERT_NE(server, nullptr);
  auto start = std::chrono::steady_clock::now();
  VQHandle h = Connect(server->port());
  ASSERT_NE(h, 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(SendEcho(h, "AFTER").message, "AFTER");
  VQ_Release(h);
}

// The wait for the key exchange ends when it has come: a delay of its answer
// longer than the block time-out still delivers the answer.
TEST(NetFaultKeyExchange, ADelayLongerThanTheBlockTimeoutStillAnswers) {
  ASSERT_EQ(VQAPI_InitSystem(3), 1);
  sim::ServerOptions options;
  options.block_timeout = 200ms;
  std::string error;
  ASSERT_TRUE(options.faults.Add("0:delay:700", &error)) << error;
  auto server = StartEchoServer(options);
  ASSERT_NE(server, nullptr);
  VQHandle h = Connect(server->port());
  ASSERT_NE(h, 0u);
  EXPECT_EQ(SendEcho(h, "AFTER").message, "AFTER");
  VQ_Release(h);
}

// A client that goes away while a delay holds its answer frees its place
// at once, however long the delay: at the connection limit the next client
// is served, not refused.
TEST(NetFaultDelay, AClientThatGoesAwayDuringTheDelayFreesItsPlace) {
  for (const char* spec : {"111:delay:4000000000", "0:delay:4000000000"}) {
    SCOPED_TRACE(spec);
    sim::ServerOptions options;
    options.max_connections = 1;
    std::string error;
    ASSERT_TRUE(options.faults.Add(spec, &error)) << error;
    auto server = StartEchoServer(options);
    ASSERT_NE(server, nullptr);
    {
      RawClient gone(server->port());
      if (std::string(spec).rfind("0:", 0) == 0) {
        gone.UseKey(gone.FirstKey());
        ASSERT_TRUE(gone.Send(gone.Request(peer::kKeyExchangeFunction, {})));
      } else {
        ASSERT_TRUE(gone.KeyExchange());
        ASSERT_TRUE(gone.Send(gone.Request(kFundInfo, {"HELD"})));
      }
      ASSERT_TRUE(WaitFor([&] { return server->connections() == 1; }));
    }
    EXPECT_TRUE(WaitFor([&] { return server->connections() == 0; }));
  }
}

// Requests sent during a delay wait their turn and are answered in order.
TEST(NetFaultDelay, RequestsSentDuringTheDelayAreAnsweredInOrder) {
  sim::ServerOptions options;
  std::string error;
  ASSERT_TRUE(options.faults.Add("111:delay:200", &error)) << error;
  auto server = StartEchoServer(options);
  ASSERT_NE(server, nullptr);
  RawClient c(server->port());
  ASSERT_TRUE(c.KeyExchange());
  std::vector<std::uint8_t> burst;
  for (int i = 0; i < 6; ++i) {
    peer::Block b = c.Request(kFundInfo, {"R" + std::to_string(i)});
    burst.insert(burst.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(c.Send(burst.data(), burst.size()));
  for (int i = 0; i < 6; ++i) {
    auto answer = c.ReadAnswer();
    ASSERT_TRUE(answer) << i;
    EXPECT_EQ(ErrorFields(*answer).second, "R" + std::to_string(i));
  }
}

// The write time-out bounds the write of each trickled byte, not the gap
// between bytes: a trickle slower than the time-out goes on.
TEST(NetFaultTrickle, GapsLongerThanTheWriteTimeoutDoNotCloseTheConnection) {
  sim::ServerOptions options;
  options.write_timeout = 50ms;
  std::string error;
  ASSERT_TRUE(options.faults.Add("111:trickle:150", &error)) << error;
  auto server = StartEchoServer(options);
  ASSERT_NE(server, nullptr);
  RawClient c(server->port());
  ASSERT_TRUE(c.KeyExchange());
  ASSERT_TRUE(c.Send(c.Request(kFundInfo, {"SLOW"})));
  std::uint8_t first[4];
  EXPECT_TRUE(c.Receive(first, sizeof first, 5s));
  EXPECT_EQ(server->connections(), 1u);
}

// A request sent after a held answer came is answered once, after the one
// buffered during the delay: the socket is read on during a delay, and what
// that read brings lands behind the blocks still waiting, not on top of a
// block already taken.
TEST(NetFaultDelay, ARequestSentAfterAHeldAnswerIsAnsweredOnceInItsTurn) {
  sim::ServerOptions options;
  std::string error;
  ASSERT_TRUE(options.faults.Add("111:delay:100", &error)) << error;
  std::atomic<int> handled{0};
  auto server = StartEchoServer(options, &handled);
  ASSERT_NE(server, nullptr);
  RawClient c(server->port());
  ASSERT_TRUE(c.KeyExchange());
  std::vector<std::uint8_t> two;
  for (const char* text : {"R0", "R1"}) {
    peer::Block b = c.Request(kFundInfo, {text});
    two.insert(two.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(c.Send(two.data(), two.size()));
  auto answer = c.ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(ErrorFields(*answer).second, "R0");
  ASSERT_TRUE(c.Send(c.Request(kFundInfo, {"R2"})));
  for (const char* text : {"R1", "R2"}) {
    answer = c.ReadAnswer();
    ASSERT_TRUE(answer) << text;
    EXPECT_EQ(ErrorFields(*answer).second, text);
  }
  EXPECT_EQ(handled, 3);
}

// A request whose answer does not get out whole still has its log line,
// marked as not delivered: the client that goes away in the middle of the
// answer, and the server that stops then.  A purchase applied by the book
// is thus seen in the log even when its client never read the answer.
TEST(NetFaultTrickle, AnAnswerCutOffMidwayIsLoggedAsNotDelivered) {
  for (const bool client_goes : {true, false}) {
    SCOPED_TRACE(client_goes ? "the client goes away" : "the server stops");
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    auto log = std::make_unique<sim::RequestLog>(out, /*quiet=*/false);
    sim::ServerOptions options;
    options.log = log.get();
    std::string error;
    ASSERT_TRUE(options.faults.Add("111:trickle:20", &error)) << error;
    auto server = StartEchoServer(options);
    ASSERT_NE(server, nullptr);
    {
      RawClient c(server->port());
      ASSERT_TRUE(c.KeyExchange());
      ASSERT_TRUE(c.Send(c.Request(kFundInfo, {"CUT"})));
      EXPECT_FALSE(c.ReadAnswer(100ms));  // the first bytes came, not the whole block
      if (!client_goes) server->Stop();
    }
    if (client_goes) {
      ASSERT_TRUE(WaitFor([&] { return server->connections() == 0; }));
    }
    server->Stop();
    log.reset();
    std::rewind(out);
    std::string lines;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) lines.append(buffer, n);
    std::fclose(out);
    EXPECT_NE(lines.find("fn=" + std::to_string(kFundInfo) + " outcome=\"echo [fault 111:trickle:20] (not delivered"),
              std::string::npos)
        << lines;
  }
}

}  // namespace
}  // namespace verez::simtest::net
