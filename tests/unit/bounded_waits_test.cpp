// Bounded waits: a server that stalls or trickles inside a block, one that
// never ends its answer, one that accepts but never completes a key
// exchange, an entry whose connect never completes, the answer timeout 0,
// and clocks past 2038.  Each wait must end within its documented bound
// with the documented code, leave other connections alone, and leave the
// handle usable once the server behaves again.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peer/server.h"
#include "request_support.h"
#include "test_support.h"
#include "wire_support.h"
#include "verez/registry.h"
#include "verez/xsocket/error_texts.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::FailedAnswer;

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// A text request (type 111) that the peer answers with one text block.
int32_t TextRequest(VQHandle h) {
  test::Rec rec(111);
  return VQAPI_Request(rec.ptr(), h);
}

// A server that misbehaves on every request while `bad` is set and answers
// "0" otherwise.  The misbehaviour runs until the client goes away.
class Misbehaving {
 public:
  using Act = std::function<void(peer::Reply &)>;
  explicit Misbehaving(Act act)
      : server_([this, act](const peer::Request &, peer::Reply &reply) {
          if (bad_) {
            act(reply);
          } else {
            reply.Send(peer::TextAnswer({"0"}));
          }
        }) {}
  peer::Server &server() { return server_; }
  void Recover() { bad_ = false; }

 private:
  std::atomic<bool> bad_{true};
  peer::Server server_;
};

// The first bytes of a text block, then silence.
void Stall(peer::Reply &reply) {
  peer::Block b = reply.Encode(peer::TextAnswer({"0", "stalled"})[0]);
  reply.SendRaw(b.data(), 200);
  reply.Delay(std::chrono::seconds(30));
}

// A text block one byte every 200 ms.
void Trickle(peer::Reply &reply) {
  peer::Block b = reply.Encode(peer::TextAnswer({"0", "trickled"})[0]);
  for (size_t i = 0; i < b.size() && reply.SendRaw(b.data() + i, 1); ++i) {
    reply.Delay(milliseconds(200));
  }
}

// Blocks every 50 ms that never end the answer: the silence bound never
// fires, only the bound on the whole answer does.
void Endless(peer::Reply &reply, const peer::AnswerBlock &first, const peer::AnswerBlock &next) {
  if (!reply.Send(first)) return;
  for (;;) {
    reply.Delay(milliseconds(50));
    if (!reply.Send(next)) return;
  }
}

class BoundedWaits : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VQAPI_InitSystem(1), 1); }
};

TEST_F(BoundedWaits, ABlockThatStallsOrTricklesLosesTheConnectionWithinTheAnswerTimeout) {
  const struct {
    const char *name;
    Misbehaving::Act act;
  } cases[] = {{"stall after 200 bytes", Stall}, {"a byte every 200 ms", Trickle}};
  int32_t slot = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Misbehaving m(c.act);
    VQHandle h = test::ConnectTo(m.server(), slot++);
    XSocket *x = LiveConnection(h);
    ASSERT_NE(x, nullptr);

    const auto start = Clock::now();
    EXPECT_EQ(TextRequest(h), VQ_ERR_LOST);
    // The block began at once; its rest had one answer timeout.
    EXPECT_GE(Since(start), milliseconds(900));
    EXPECT_LE(Since(start), milliseconds(2000));
    EXPECT_EQ(x->state, VQ_ERR_LOST);
    EXPECT_EQ(x->socket, platform::kNoSocket);
    EXPECT_EQ(test::AnswerBytes(*x), FailedAnswer("99998", test::kConnectionLostMsg));

    // The same handle reconnects once the server behaves.
    m.Recover();
    EXPECT_EQ(TextRequest(h), 1);
    EXPECT_EQ(x->state, VQ_OK);
    EXPECT_EQ(m.server().Connections().size(), 2u);
    VQ_Release(h);
  }
}

TEST_F(BoundedWaits, AnAnswerThatNeverEndsTimesOutAndClosesWhileOtherConnectionsGoOn) {
  peer::AnswerBlock bad_sum = peer::TextAnswer({"0"})[0];
  bad_sum.corrupt_checksum = true;
  peer::AnswerBlock fields = peer::TableAnswer({{"JJDM", 6}}, {{"000001"}})[0];
  peer::AnswerBlock rows = peer::RunBlocks(peer::EncodeRow({{"JJDM", 6}}, {"000001"}), 6)[0];
  const struct {
    const char *name;
    peer::AnswerBlock first, next;
  } cases[] = {
      {"stray blocks", peer::StrayBlock(), peer::StrayBlock()},
      {"bad checksums", bad_sum, bad_sum},
      {"row runs without the last", fields, rows},
  };
  std::vector<std::unique_ptr<Misbehaving>> servers;
  std::vector<std::thread> threads;
  std::vector<int32_t> results(std::size(cases));
  std::vector<milliseconds> took(std::size(cases));
  std::vector<VQHandle> handles;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    servers.push_back(std::make_unique<Misbehaving>(
        [first = c.first, next = c.next](peer::Reply &r) { Endless(r, first, next); }));
    handles.push_back(test::ConnectTo(servers.back()->server(), static_cast<int32_t>(i)));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    threads.emplace_back([&, i] {
      const auto start = Clock::now();
      results[i] = TextRequest(handles[i]);
      took[i] = Since(start);
    });
  }

  // Meanwhile a connection to a server that behaves answers at once, again
  // and again.
  peer::Server good;
  VQHandle other = test::ConnectTo(good, 10);
  const auto start = Clock::now();
  int answered = 0;
  while (Since(start) < milliseconds(3000)) {
    const auto t = Clock::now();
    ASSERT_EQ(TextRequest(other), 1);
    // Well inside the answer timeout, which a connection held up behind
    // the misbehaving ones would have to wait out; the margin is for a
    // loaded machine.
    EXPECT_LT(Since(t), milliseconds(900));
    ++answered;
  }
  EXPECT_GT(answered, 10);
  for (std::thread &t : threads) t.join();

  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    XSocket *x = LiveConnection(handles[i]);
    ASSERT_NE(x, nullptr);
    // kAnswerLimitInTimeouts answer timeouts of 1 s.
    EXPECT_EQ(results[i], VQ_ERR_FAILED);
    EXPECT_GE(took[i], milliseconds(1000 * kAnswerLimitInTimeouts - 100));
    EXPECT_LE(took[i], milliseconds(1000 * kAnswerLimitInTimeouts + 1500));
    EXPECT_EQ(test::AnswerBytes(*x), FailedAnswer("99997", test::kTimeoutMsg));
    EXPECT_EQ(x->socket, platform::kNoSocket);
    EXPECT_EQ(x->state, VQ_OK);
    // The next request connects again, to a server that now behaves.
    servers[i]->Recover();
    EXPECT_EQ(TextRequest(handles[i]), 1);
    EXPECT_EQ(servers[i]->server().Connections().size(), 2u);
  }
  EXPECT_EQ(good.Connections().size(), 1u);
  for (VQHandle h : handles) VQ_Release(h);
  VQ_Release(other);
}

// A server that answers ahead and stops reading: the requests fill the
// socket's buffers until a request block can no longer be sent.  Its send
// waits at most the answer timeout; then it fails as a send does, and the
// request goes out again on a new connection.
TEST_F(BoundedWaits, ARequestTheServerDoesNotTakeIsSentAgainAfterTheAnswerTimeout) {
  peer::Server server([](const peer::Request &, peer::Reply &reply) {
    if (reply.connection() != 0) {
      reply.Send(peer::TextAnswer({"0"}));
      return;
    }
    // Answers for many requests to come, then no more reading.
    const peer::Block answer = reply.Encode(peer::TextAnswer({"0"})[0]);
    for (int i = 0; i < 20000 && reply.SendRaw(answer.data(), answer.size()); ++i) {
    }
    reply.Delay(std::chrono::seconds(60));
  });
  VQHandle h = test::ConnectTo(server);
  XSocket *x = LiveConnection(h);
  ASSERT_NE(x, nullptr);
  // A small send buffer, so that it fills after some hundred requests.
  const int small = 4096;
  ASSERT_EQ(::setsockopt(static_cast<int>(x->socket), SOL_SOCKET, SO_SNDBUF, &small, sizeof small),
            0);
  milliseconds slowest{0};
  int requests = 0;
  for (; requests < 20000 && server.Connections().size() < 2; ++requests) {
    const auto start = Clock::now();
    ASSERT_EQ(TextRequest(h), 1) << "request " << requests;
    slowest = std::max(slowest, Since(start));
  }
  ASSERT_EQ(server.Connections().size(), 2u) << requests << " requests all went out";
  // The send that could not go out waited one answer timeout (1 s).
  EXPECT_GE(slowest, milliseconds(900));
  EXPECT_LE(slowest, milliseconds(2500));
  EXPECT_EQ(TextRequest(h), 1);
  VQ_Release(h);
}

// Connecting: each entry's connect and key exchange together wait at most
// the answer timeout.
TEST_F(BoundedWaits, AKeyExchangeThatNeverCompletesCostsEachEntryOneAnswerTimeout) {
  auto stall_key_exchange = [](const peer::Request &r, peer::Reply &reply) {
    if (r.function_number == peer::kKeyExchangeFunction) {
      Stall(reply);
    } else {
      reply.Send(peer::TextAnswer({"0"}));
    }
  };
  const struct {
    const char *name;
    peer::KeyExchange mode;
    peer::Handler handler;
  } cases[] = {
      {"silent", peer::KeyExchange::kSilent, {}},
      {"stalls inside its block", peer::KeyExchange::kByHandler, stall_key_exchange},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    peer::ServerOptions options;
    options.key_exchange = c.mode;
    peer::Server server(c.handler, options);
    const ServerAddr e = test::Entry("127.0.0.1", server.port());
    test::Entries three = test::ThreeOf(e, e, e);
    VQHandle h = 123;
    int32_t slot = 0;
    const auto start = Clock::now();
    EXPECT_EQ(VQAPI_Connect_MT(three.data(), &h, &slot), VQ_ERR_NO_SERVER);
    EXPECT_GE(Since(start), milliseconds(2700));
    EXPECT_LE(Since(start), milliseconds(4500));  // 6 s before: 2 T per entry
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(server.Connections().size(), 3u);
    EXPECT_EQ(server.KeyExchanges().size(), c.mode == peer::KeyExchange::kSilent ? 3u : 0u);

    // The same entries connect once the server answers its key exchanges.
    server.SetKeyExchange(peer::KeyExchange::kAnswer);
    ASSERT_EQ(VQAPI_Connect_MT(three.data(), &h, &slot), VQ_OK);
    EXPECT_EQ(TextRequest(h), 1);
    VQ_Release(h);
  }
}

// A silent server times the request out once the silence has lasted more
// than T whole seconds: after T and before T + 1 seconds, whatever T is.
// The wait for a block is T at most, and what is left after one such wait
// is the rest of the second, not a second wait of T.
TEST_F(BoundedWaits, ASilentServerTimesOutBeforeTPlusOneSecondsForEveryT) {
  peer::Server server([](const peer::Request &r, peer::Reply &reply) {
    if (r.fields.empty() || r.fields[0] != "silent") reply.Send(peer::TextAnswer({"0"}));
  });
  for (const uint32_t timeout : {2u, 3u}) {
    SCOPED_TRACE(timeout);
    VQHandle h = test::ConnectTo(server);
    XSocket *x = LiveConnection(h);
    ASSERT_NE(x, nullptr);
    x->answer_timeout = timeout;
    const auto start = Clock::now();
    EXPECT_EQ(x->Exchange(2900, "silent\x01"), 99997u);
    EXPECT_GE(Since(start), milliseconds(1000 * timeout - 100));
    EXPECT_LE(Since(start), milliseconds(1000 * (timeout + 1) + 500));
    EXPECT_EQ(test::AnswerBytes(*x), FailedAnswer("99997", test::kTimeoutMsg));
    EXPECT_EQ(x->socket, platform::kNoSocket);
    VQ_Release(h);
  }
}

// The bounds are 64-bit sums: the largest answer timeout neither wraps to
// an early time-out nor to a wait without an end.
TEST_F(BoundedWaits, TheLargestAnswerTimeoutStillWaitsForTheAnswer) {
  peer::Server server([](const peer::Request &, peer::Reply &reply) {
    reply.Delay(milliseconds(300));
    reply.Send(peer::TextAnswer({"0", "late"}));
  });
  VQHandle h = test::ConnectTo(server);
  XSocket *x = LiveConnection(h);
  ASSERT_NE(x, nullptr);
  x->answer_timeout = 0xFFFFFFFFu;
  EXPECT_EQ(x->Exchange(2900, ""), 0u);
  EXPECT_STREQ(x->AnswerField(2, nullptr), "late");
  EXPECT_EQ(x->answer_deadline_ms, 0);
  VQ_Release(h);
}

// A handler that does nothing, installed without SA_RESTART for as long as
// the object lives, so that each signal ends a waiting system call early.
class QuietSignal {
 public:
  explicit QuietSignal(int signal) : signal_(signal) {
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0;
    installed_ = ::sigaction(signal_, &quiet, &kept_) == 0;
  }
  ~QuietSignal() {
    if (installed_) ::sigaction(signal_, &kept_, nullptr);
  }
  bool installed() const { return installed_; }

 private:
  int signal_;
  struct sigaction kept_ {};
  bool installed_ = false;
};

// A host thread that takes signals while it waits (a handler installed
// without SA_RESTART, so each one ends a waiting recv early): the wait goes
// on for what is left of it, the answer that comes later is read, and a
// silent server still times out within the answer timeout's bound.
TEST_F(BoundedWaits, SignalsWhileWaitingNeitherLoseTheAnswerNorStretchTheWait) {
  QuietSignal quiet(SIGUSR1);
  ASSERT_TRUE(quiet.installed());
  peer::Server server([](const peer::Request &r, peer::Reply &reply) {
    if (!r.fields.empty() && r.fields[0] == "silent") {
      reply.Delay(std::chrono::seconds(30));
      return;
    }
    reply.Delay(milliseconds(400));
    reply.Send(peer::TextAnswer({"0", "late"}));
  });
  VQHandle h = test::ConnectTo(server);
  XSocket *x = LiveConnection(h);
  ASSERT_NE(x, nullptr);

  std::atomic<bool> done{false};
  const pthread_t waiting = ::pthread_self();
  std::thread signaller([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(milliseconds(25));
      ::pthread_kill(waiting, SIGUSR1);
    }
  });
  EXPECT_EQ(x->Exchange(2900, "late\x01"), 0u);
  EXPECT_STREQ(x->AnswerField(2, nullptr), "late");
  // The answer timeout is 1 s: silence beyond it, counted in whole seconds
  // of the clock, ends the exchange within about 2 s.
  const auto start = Clock::now();
  EXPECT_EQ(x->Exchange(2900, "silent\x01"), static_cast<uint32_t>(errors::kTimeoutCode));
  EXPECT_LE(Since(start), milliseconds(3500));
  done = true;
  signaller.join();
  VQ_Release(h);
}

// A bank that never decides: the balance query (type 21) is accepted and
// every poll of it answers "no outcome yet"; on_poll(n) runs at the n-th.
peer::Handler UndecidedBank(std::function<void(int)> on_poll = {}) {
  constexpr uint32_t kPollNumber = 30002917;
  auto polls = std::make_shared<int>(0);
  return [polls, on_poll](const peer::Request &r, peer::Reply &reply) {
    if (r.function_number == kPollNumber) {
      ++*polls;
      if (on_poll) on_poll(*polls);
      reply.Send(peer::TableAnswer({{"CLJG", 2}, {"CJBZ", 2}, {"YHYE", 12}}, {{"", "", ""}}));
    } else {
      reply.Send(peer::TextAnswer({" 4711 ", "accepted"}));
    }
  };
}

// A balance query with a time limit of 2 s.
test::Rec BalanceQueryOfTwoSeconds() {
  test::Rec rec(21);
  rec.Put(15, "6222").Put(28, "A").Put(29, "01").Int(64, 2);
  return rec;
}

// The bank requests sleep a second between their polls.  A host that takes
// signals at a high rate (a fast interval timer) interrupts each sleep many
// times: the sleep still ends a second after it began, so the polls keep
// their pace and the request ends by its time limit.
TEST_F(BoundedWaits, SignalsBetweenTheBankPollsLeaveThemASecondApart) {
  QuietSignal quiet(SIGUSR1);
  ASSERT_TRUE(quiet.installed());
  std::atomic<int> polls{0};
  peer::Server server(UndecidedBank([&polls](int n) { polls = n; }));
  VQHandle h = test::ConnectTo(server);
  test::Rec rec = BalanceQueryOfTwoSeconds();

  // Signals as fast as one thread sends them, for at most 5 s.
  std::atomic<bool> done{false};
  const pthread_t waiting = ::pthread_self();
  std::thread signaller([&] {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!done.load() && Clock::now() < end) {
      ::pthread_kill(waiting, SIGUSR1);
      std::this_thread::yield();
    }
  });
  const auto start = Clock::now();
  EXPECT_EQ(VQAPI_Request(rec.ptr(), h), 1);
  const milliseconds took = Since(start);
  done = true;
  signaller.join();
  // The limit counts whole seconds of the clock: one or two polls, a
  // second apart, the last one at most about 2 s after the request.
  EXPECT_GE(polls.load(), 1);
  EXPECT_LE(polls.load(), 2);
  EXPECT_GE(took, milliseconds(950));
  EXPECT_LE(took, milliseconds(3000));
  VQ_Release(h);
}

// The wall clock set back while a request runs (an operator or a time
// service stepping it; the fixed clock stands in for it here).
// The waits are durations: a clock set back an hour once the request had
// gone out let a silent server hold it until the bound on the whole answer
// (17 answer timeouts), and held the bank polls for the hour.
class SteppedClock : public BoundedWaits {
 protected:
  void SetUp() override {
    BoundedWaits::SetUp();
    platform::SetFixedClockForTesting(base_);
  }
  void TearDown() override { platform::SetFixedClockForTesting(0); }
  void Step(int64_t seconds) { platform::SetFixedClockForTesting(base_ + seconds); }
  const int64_t base_ = ::time(nullptr);
};

TEST_F(SteppedClock, ASilentServerTimesOutWithinTheAnswerTimeoutWhenTheClockIsSetBack) {
  peer::Server server([this](const peer::Request &r, peer::Reply &reply) {
    if (!r.fields.empty() && r.fields[0] == "silent") {
      Step(-3600);
      reply.Delay(std::chrono::seconds(30));
      return;
    }
    reply.Send(peer::TextAnswer({"0"}));
  });
  VQHandle h = test::ConnectTo(server);
  XSocket *x = LiveConnection(h);
  ASSERT_NE(x, nullptr);
  // The answer timeout is 1 s: about 2 s in whole seconds, as on a clock
  // that nobody sets.
  const auto start = Clock::now();
  EXPECT_EQ(x->Exchange(2900, "silent\x01"), static_cast<uint32_t>(errors::kTimeoutCode));
  EXPECT_LE(Since(start), milliseconds(3500));
  VQ_Release(h);
}

TEST_F(SteppedClock, TheBankPollsKeepTheirTimeLimitWhenTheClockIsSetBack) {
  std::atomic<int> polls{0};
  // Set back at the first poll.  A request still polling long after its
  // limit is ended by the clock at the fourth, so that the test does not
  // wait for the hour.
  peer::Server server(UndecidedBank([&](int n) {
    polls = n;
    if (n == 1) Step(-3600);
    if (n == 4) Step(10 * 3600);
  }));
  VQHandle h = test::ConnectTo(server);
  // One or two polls, a second apart.
  test::Rec rec = BalanceQueryOfTwoSeconds();
  EXPECT_EQ(VQAPI_Request(rec.ptr(), h), 1);
  EXPECT_GE(polls.load(), 1);
  EXPECT_LE(polls.load(), 2);
  VQ_Release(h);
}

// ---------------------------------------------------------------------------
// No VQAPI_InitSystem: the answer timeout is 0.

// CPU time of the calling thread.
milliseconds ThreadCpu() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return milliseconds(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

TEST(WithoutTimeout, ASilentServerTimesOutWhenTheSecondEndsWithoutSpinning) {
  peer::Server server([](const peer::Request &r, peer::Reply &reply) {
    if (r.fields.empty() || r.fields[0] != "silent") reply.Send(peer::TextAnswer({"0"}));
  });
  VQHandle h = 0;
  // A connect whose key exchange straddles a second's end may fail with a
  // timeout of 0; the next try does not.
  for (int i = 0; i < 3 && h == 0; ++i) {
    test::Entries e = test::ToServer(server);
    int32_t slot = 0;
    VQAPI_Connect_MT(e.data(), &h, &slot);
  }
  XSocket *x = LiveConnection(h);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->answer_timeout, 0u);
  // Start right after a second has begun, so that nearly a whole second is
  // waited.
  while (platform::MillisecondsLeftInSecond() < 950) platform::SleepMilliseconds(1);

  const auto start = Clock::now();
  const milliseconds cpu = ThreadCpu();
  EXPECT_EQ(x->Exchange(2900, "silent\x01"), 99997u);
  EXPECT_GE(Since(start), milliseconds(850));
  EXPECT_LE(Since(start), milliseconds(1300));
  EXPECT_LT(ThreadCpu() - cpu, milliseconds(100)) << "the wait spun";
  EXPECT_EQ(test::AnswerBytes(*x), FailedAnswer("99997", test::kTimeoutMsg));
  EXPECT_EQ(x->socket, platform::kNoSocket);
  VQ_Release(h);
}

TEST(WithoutTimeout, AnEntryWhoseConnectNeverCompletesIsLeftAfterTheFixedLimit) {
  // A listener whose one-place backlog is taken: further connects to it get
  // no answer at all, as from an unreachable host.
  const int full = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(full, 0), 0);
  ASSERT_EQ(::getsockname(full, reinterpret_cast<sockaddr *>(&a), &len), 0);
  const int taker = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(taker, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);

  peer::Server server;
  test::Entries e = test::ThreeOf(test::Entry("127.0.0.1", ntohs(a.sin_port)),
                                  test::Entry("127.0.0.1", server.port()),
                                  test::Entry("127.0.0.1", server.port()));
  VQHandle h = 0;
  int32_t slot = 0;
  const auto start = Clock::now();
  const int32_t r = VQAPI_Connect_MT(e.data(), &h, &slot);
  const milliseconds took = Since(start);
  ::close(taker);
  ::close(full);
  if (r != VQ_OK) {
    // Only the key exchange straddling a second's end fails this way.
    ASSERT_EQ(r, VQ_ERR_NO_SERVER);
    ASSERT_GE(server.Connections().size(), 1u);
  } else {
    EXPECT_EQ(server.Connections().size(), 1u);
    VQ_Release(h);
  }
  EXPECT_GE(took, milliseconds(1000 * kWaitWithoutTimeoutSeconds - 100));
  EXPECT_LE(took, milliseconds(1000 * kWaitWithoutTimeoutSeconds + 1500));
}

// ---------------------------------------------------------------------------
// 2038

class FixedClock : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetFixedClockForTesting(0); }
};

TEST_F(FixedClock, DatesAndTimeOutsPast2038) {
  const int64_t k2038 = int64_t{1} << 31;  // 2038-01-19 03:14:08 UTC
  platform::SetFixedClockForTesting(k2038 + 5);
  EXPECT_EQ(platform::NowSeconds(), k2038 + 5);
  EXPECT_EQ(platform::Today().year, 2038);
  EXPECT_EQ(platform::Today().month, 1);
  platform::SetFixedClockForTesting(4102488000);  // 2100-01-01 12:00 UTC
  const platform::LocalDate d = platform::Today();
  EXPECT_EQ(d.year, 2100);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 1);

  // A wait that began before the 32-bit end of time and ends after it: the
  // silence is counted across the boundary.
  auto owner = std::make_unique<XSocket>(5);
  XSocket &x = *owner;
  x.answer_length = kNoAnswerYet;
  x.last_activity = k2038 - 1;
  platform::SetFixedClockForTesting(k2038 + 4);  // silent for 5 s: not yet
  EXPECT_EQ(x.ReceiveAnswerBlock(), 0);
  platform::SetFixedClockForTesting(k2038 + 5);  // 6 s
  EXPECT_EQ(x.ReceiveAnswerBlock(), 1);
  EXPECT_EQ(test::AnswerBytes(x), "99997\x01" + test::kTimeoutMsg);
}

TEST_F(FixedClock, AnExchangePast2038IsAnsweredAndStampedWithItsTime) {
  ASSERT_EQ(VQAPI_InitSystem(1), 1);
  peer::Server server;
  VQHandle h = test::ConnectTo(server);
  XSocket *x = LiveConnection(h);
  ASSERT_NE(x, nullptr);
  const int64_t after = (int64_t{1} << 32) + 12345;  // past the unsigned end too
  platform::SetFixedClockForTesting(after);
  EXPECT_EQ(TextRequest(h), 1);
  EXPECT_EQ(x->last_activity, after);
  VQ_Release(h);
}

}  // namespace
}  // namespace verez
