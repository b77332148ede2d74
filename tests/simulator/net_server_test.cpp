// The simulator's network side, in process on a free port with an echoing
// book: the key exchange and requests through the library, many
// connections at once, bad input from hand-played clients, time-outs and
// the connection limit.
#include <sys/resource.h>

#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "book_fixture.h"
#include "net_support.h"

namespace verez::simtest::net {
namespace {

using namespace std::chrono_literals;

TEST(NetServer, KeyExchangeThenRequestsThroughTheLibrary) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  // The server's threads count here, hence the atomic. It is declared before the server so that it
  // is destroyed after it.
  std::atomic<int> handled{0};
  auto server = StartEchoServer({}, &handled);
  ASSERT_NE(server, nullptr);
  VQHandle h = Connect(server->port());
  ASSERT_NE(h, 0u);
  for (const char* text : {"000001", "HX2026", "X"}) {
    Echo e = SendEcho(h, text);
    // The echoing book answers with an error that carries kEchoCode and the request's text. The
    // negative result is therefore the expected one, and the message shows that the text made the
    // round trip.
    EXPECT_EQ(e.request_result, -4);
    EXPECT_EQ(e.code, kEchoCode);
    EXPECT_EQ(e.message, text);
  }
  // Three requests and not four: the server deals with the key exchange itself and does not pass
  // it to the book.
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(server->connections(), 1u);
  VQ_Release(h);
  // The server notices the closed socket in its own time, so the count is polled.
  EXPECT_TRUE(WaitFor([&] { return server->connections() == 0; }));
}

TEST(NetServer, EachConnectionGetsAFreshSessionKey) {
  auto server = StartEchoServer();
  ASSERT_NE(server, nullptr);
  RawClient a(server->port()), b(server->port());
  ASSERT_TRUE(a.KeyExchange());
  ASSERT_TRUE(b.KeyExchange());
  // Both clients used the same base key, so equal session keys would mean that the server adds
  // nothing fresh per connection.
  EXPECT_NE(a.key(), b.key());
  EXPECT_NE(a.key(), a.FirstKey());
  EXPECT_NE(a.key(), peer::Key{});
  // Each side now speaks under its own key.
  for (RawClient* c : {&a, &b}) {
    // Request seals the block with the client's current key, so an echo that comes back intact
    // shows that the server keeps the two keys apart.
    ASSERT_TRUE(c->Send(c->Request(kFundInfo, {"K"})));
    auto answer = c->ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(ErrorFields(*answer), std::make_pair(std::to_string(kEchoCode), std::string("K")));
  }
}

// A request block under the client's key with one change to its plain bytes.
peer::Block Altered(const RawClient& c, const std::function<void(peer::Block&)>& change) {
  // The block is opened, changed and sealed again, so its checksum matches the changed bytes and
  // the server must object to the field itself. Changing the sealed bytes would only produce a
  // checksum error.
  peer::Block plain = peer::Open(c.Request(kFundInfo, {"ALTERED"}), c.key());
  change(plain);
  return peer::Seal(plain, c.key());
}

TEST(NetServer, BadBlocksGetAnErrorAnswerOfTheirOwnAndTheConnectionGoesOn) {
  std::atomic<int> handled{0};
  auto server = StartEchoServer({}, &handled);
  ASSERT_NE(server, nullptr);
  struct Case {
    const char* what;
    std::function<peer::Block(const RawClient&)> block;
    const char* code;
  };
  const Case cases[] = {
      {"garbage",
       [](const RawClient&) {
         peer::Block b;
         // A fixed pattern rather than random bytes, so a failure repeats. It starts 7, 138, 13,
         // the last being 2 * 131 + 7 = 269 cut to a byte.
         for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + 7);
         return b;
       },
       sim::kErrChecksum},
      {"checksum wrong in its last byte",
       [](const RawClient& c) {
         peer::Block b = c.Request(kFundInfo, {"X"});
         // One flipped bit in an otherwise good sealed block, which a comparison of only the first
         // checksum bytes would miss.
         b[7] ^= 0x01;
         return b;
       },
       sim::kErrChecksum},
      {"tag byte",
       [](const RawClient& c) { return Altered(c, [](peer::Block& p) { p[8] = 0x16; }); },
       sim::kErrHeader},
      {"error flag set",
       [](const RawClient& c) { return Altered(c, [](peer::Block& p) { p[46] = 1; }); },
       sim::kErrHeader},
      {"payload length 465",
       [](const RawClient& c) {
         return Altered(c, [](peer::Block& p) {
           // The length is stored low byte first: 465 = 1 * 256 + 209, so byte 10 becomes 209 and
           // byte 11 becomes 1.
           p[10] = 465 & 0xFF;
           p[11] = 465 >> 8;
         });
       },
       sim::kErrLength},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case has a connection of its own, so bad blocks do not add up towards the point where
    // the server hangs up.
    RawClient c(server->port());
    ASSERT_TRUE(c.KeyExchange());
    // The block is built only now because it is sealed under the session key, which exists once
    // the key exchange is done.
    ASSERT_TRUE(c.Send(k.block(c)));
    bool checksum_ok = false;
    auto answer = c.ReadAnswer(5s, &checksum_ok);
    ASSERT_TRUE(answer);
    // The error answer must itself be a well-formed block under the session key, or a real client
    // could not read its code.
    EXPECT_TRUE(checksum_ok);
    EXPECT_NE(answer->front().error_flag, 0);
    EXPECT_EQ(ErrorFields(*answer).first, k.code);
    EXPECT_FALSE(ErrorFields(*answer).second.empty());
    // The next good request is answered as usual.
    ASSERT_TRUE(c.Send(c.Request(kFundInfo, {"AFTER"})));
    answer = c.ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(ErrorFields(*answer).second, "AFTER");
  }
  EXPECT_EQ(handled, 5);  // only the good requests reached the book
}

TEST(NetServer, AClientThatKeepsSendingGarbageIsClosed) {
  auto server = StartEchoServer();
  ASSERT_NE(server, nullptr);
  RawClient c(server->port());
  ASSERT_TRUE(c.KeyExchange());
  peer::Block garbage;
  garbage.fill(0x5A);
  int answers = 0;
  // Ten tries are more than the server puts up with. The loop ends when a send fails or no answer
  // comes.
  for (int i = 0; i < 10 && c.Send(garbage); ++i) {
    if (!c.ReadAnswer(2s)) break;
    ++answers;
  }
  // The first four bad blocks are each answered with an error; the fifth gets the connection
  // closed instead. Good clients with a stray bad block are thus told of it, but endless garbage
  // is not served.
  EXPECT_EQ(answers, 4);
  EXPECT_TRUE(c.WaitClosed(2s));
}

TEST(NetServer, KeyExchangeUnderAnotherBaseKeyIsClosedUnanswered) {
  auto server = StartEchoServer();
  ASSERT_NE(server, nullptr);
  RawClient c(server->port());
  // The call fails because no readable answer arrives, and the check below tells a closed
  // connection from a server that is merely silent.
  EXPECT_FALSE(c.KeyExchange("WRONGKEY"));
  EXPECT_TRUE(c.WaitClosed(2s));
}

TEST(NetServer, AFirstRequestThatIsNotTheKeyExchangeIsRefused) {
  std::atomic<int> handled{0};
  auto server = StartEchoServer({}, &handled);
  ASSERT_NE(server, nullptr);
  RawClient c(server->port());
  // Under the first key the block decodes properly, so the refusal is about which function was
  // asked for and not about the key.
  c.UseKey(c.FirstKey());
  ASSERT_TRUE(c.Send(c.Request(kFundInfo, {"X"})));
  auto answer = c.ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(ErrorFields(*answer).first, sim::kErrNotKeyExchange);
  EXPECT_TRUE(c.WaitClosed(2s));
  EXPECT_EQ(handled, 0);
}

TEST(NetServer, AHalfSentBlockTimesOutWhileOthersAreServed) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  sim::ServerOptions options;
  // Only the block time-out is shortened, so the idle time-out cannot be what closes the stalled
  // client.
  options.block_timeout = 300ms;
  auto server = StartEchoServer(options);
  ASSERT_NE(server, nullptr);
  RawClient stalled(server->port());
  ASSERT_TRUE(stalled.KeyExchange());
  peer::Block block = stalled.Request(kFundInfo, {"HALF"});
  // Taken before the send, so the measured time covers the server's whole wait. The check allows
  // 250 ms for a time-out of 300 ms to leave room for timer granularity.
  auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(stalled.Send(block.data(), 200));

  VQHandle h = Connect(server->port());
  ASSERT_NE(h, 0u);
  // Answered while the stalled block is still incomplete: a server that waited inside a read for
  // the rest would hold this one up.
  EXPECT_EQ(SendEcho(h, "OTHER").message, "OTHER");
  EXPECT_TRUE(stalled.WaitClosed(5s));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 250ms);
  // Closing the stalled connection must leave the others alone.
  EXPECT_EQ(SendEcho(h, "STILL").message, "STILL");
  VQ_Release(h);
}

TEST(NetServer, AnIdleConnectionIsClosed) {
  sim::ServerOptions options;
  options.idle_timeout = 300ms;
  auto server = StartEchoServer(options);
  ASSERT_NE(server, nullptr);
  RawClient c(server->port());
  ASSERT_TRUE(c.KeyExchange());
  ASSERT_TRUE(c.Send(c.Request(kFundInfo, {"ONCE"})));
  ASSERT_TRUE(c.ReadAnswer());
  // Taken once the answer has been read, a little after the server sent it and began to wait,
  // which is one reason the limit below is 250 ms and not 300.
  auto answered = std::chrono::steady_clock::now();
  EXPECT_TRUE(c.WaitClosed(5s));
  EXPECT_GE(std::chrono::steady_clock::now() - answered, 250ms);
  EXPECT_TRUE(WaitFor([&] { return server->connections() == 0; }));
}

// Time-outs too long for the clock to count up to (the largest the options
// hold, as one would give for "never") close nothing: the connection is
// served, a block sent in two parts included.
TEST(NetServer, TimeoutsBeyondTheClockCloseNothing) {
  sim::ServerOptions options;
  // About 9.2e18 milliseconds. Added to a clock that counts nanoseconds in 64 bits this would
  // overflow, and a deadline wrapped into the past would close the connection at once.
  options.idle_timeout = std::chrono::milliseconds::max();
  options.block_timeout = std::chrono::milliseconds::max();
  options.write_timeout = std::chrono::milliseconds::max();
  auto server = StartEchoServer(options);
  ASSERT_NE(server, nullptr);
  RawClient c(server->port());
  ASSERT_TRUE(c.KeyExchange());
  // The first pause exercises the idle time-out, the second, between the two parts of the block,
  // the block time-out.
  std::this_thread::sleep_for(100ms);
  peer::Block block = c.Request(kFundInfo, {"LATE"});
  ASSERT_TRUE(c.Send(block.data(), 200));
  std::this_thread::sleep_for(100ms);
  // The rest starts at byte 200, where the first part ended, so the server has to join the two
  // pieces into one block.
  ASSERT_TRUE(c.Send(block.data() + 200, block.size() - 200));
  auto answer = c.ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(ErrorFields(*answer).second, "LATE");
  EXPECT_EQ(server->connections(), 1u);
}

TEST(NetServer, ConnectionsBeyondTheLimitAreRefused) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  sim::ServerOptions options;
  options.max_connections = 2;
  auto server = StartEchoServer(options);
  ASSERT_NE(server, nullptr);
  VQHandle a = Connect(server->port(), 0);
  VQHandle b = Connect(server->port(), 1);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  // The library reports the refusal only as a zero handle, so the code behind it is read with a
  // hand-played client below.
  EXPECT_EQ(Connect(server->port(), 2), 0u);

  // What the refused client is told, under its first key.
  RawClient c(server->port());
  c.UseKey(c.FirstKey());
  ASSERT_TRUE(c.Send(c.Request(peer::kKeyExchangeFunction, {})));
  auto answer = c.ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(ErrorFields(*answer).first, sim::kErrBusy);
  EXPECT_TRUE(c.WaitClosed(2s));
  // Refused connections do not count, and the two that were let in are still there.
  EXPECT_EQ(server->connections(), 2u);

  // A place that frees up is served again.
  VQ_Release(a);
  // Without this wait the next connection could arrive before the server has seen the release, and
  // be refused as well.
  ASSERT_TRUE(WaitFor([&] { return server->connections() == 1; }));
  VQHandle d = Connect(server->port(), 3);
  ASSERT_NE(d, 0u);
  EXPECT_EQ(SendEcho(d, "BACK").message, "BACK");
  VQ_Release(b);
  VQ_Release(d);
}

// Raises this process's soft descriptor limit to at least `needed`.
bool RoomForDescriptors(rlim_t needed) {
  // Returns false if the limit cannot be read or the hard limit is too low. A limit that is
  // already high enough is left as it is, and a raised one stays raised for the tests that follow
  // in this process.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= needed) return true;
  if (limit.rlim_max < needed) return false;
  limit.rlim_cur = needed;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST(NetServer, ServesAThousandConnectionsAtOnce) {
  constexpr int kClients = 1000;
  // Client and server share this process, so each connection takes two descriptors: 2 * 1000 + 100
  // = 2100, the last hundred being for everything else.
  if (!RoomForDescriptors(2 * kClients + 100)) GTEST_SKIP() << "not enough descriptors";
  std::atomic<int> handled{0};
  auto server = StartEchoServer({}, &handled);
  ASSERT_NE(server, nullptr);
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawClient>(server->port()));
    ASSERT_TRUE(clients.back()->KeyExchange()) << "client " << i;
  }
  EXPECT_EQ(server->connections(), static_cast<std::size_t>(kClients));
  // Every client's request is in flight before any answer is read.
  for (int i = 0; i < kClients; ++i)
    ASSERT_TRUE(clients[i]->Send(clients[i]->Request(kFundInfo, {"C" + std::to_string(i)})));
  for (int i = 0; i < kClients; ++i) {
    // The answers wait in the clients' sockets until they are read, so reading in order is fine.
    // The number in each text shows that no answer went to the wrong client.
    auto answer = clients[i]->ReadAnswer();
    ASSERT_TRUE(answer) << "client " << i;
    EXPECT_EQ(ErrorFields(*answer).second, "C" + std::to_string(i));
  }
  EXPECT_EQ(handled, kClients);
}

TEST(NetServer, TwoHundredLibraryConnectionsOnTheirOwnThreads) {
  // The library serves at most 100 connections in one process: two client
  // processes of 100 threads each, released together once all are made.
  constexpr int kPerProcess = 100;
  constexpr int kRequests = 20;
  std::atomic<int> handled{0};
  auto server = StartEchoServer({}, &handled);
  ASSERT_NE(server, nullptr);
  std::vector<std::unique_ptr<Child>> children;
  // Both processes start before either is waited for, so their connections are made side by side.
  for (const char* tag : {"P", "Q"}) {
    children.push_back(std::make_unique<Child>(std::vector<std::string>{
        VEREZ_NET_LOAD_CLIENT, "echo", std::to_string(server->port()), std::to_string(kPerProcess),
        std::to_string(kRequests), tag}));
    ASSERT_TRUE(children.back()->started());
  }
  // A child prints "ready" when its connections are made and then waits for "go". The count below
  // is therefore taken while all 200 are open and none has sent a request.
  for (auto& child : children) EXPECT_EQ(child->ReadLine(60s), "ready");
  EXPECT_EQ(server->connections(), 2u * kPerProcess);
  for (auto& child : children) child->WriteInput("go\n");
  for (auto& child : children) {
    EXPECT_EQ(child->Wait(90s), 0) << child->ReadAllErrors();
  }
  // 2 * 100 * 20 = 4000 requests, each handled once: none lost and none repeated.
  EXPECT_EQ(handled, 2 * kPerProcess * kRequests);
}

TEST(NetServer, ALogThatNobodyReadsNeitherStallsTheServerNorItsEnd) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The stream takes over the pipe's write end, so closing the stream closes that descriptor, and
  // only the read end is closed by hand.
  std::FILE* out = fdopen(fds[1], "w");
  auto log = std::make_unique<sim::RequestLog>(out, /*quiet=*/false);
  sim::ServerOptions options;
  // The options hold a plain pointer, so the log must outlive the server's use of it. That is why
  // the server is stopped before the log is destroyed.
  options.log = log.get();
  auto server = StartEchoServer(options);
  ASSERT_NE(server, nullptr);
  VQHandle h = Connect(server->port());
  ASSERT_NE(h, 0u);
  // Far more lines than the pipe holds (64 KiB).
  for (int i = 0; i < 2000; ++i) {
    std::string text = "L" + std::to_string(i);
    // A line takes more than 50 characters, so 2000 of them exceed 100,000 bytes and the pipe
    // fills well before the end. A log that wrote on the serving thread would block there and this
    // echo would not return.
    ASSERT_EQ(SendEcho(h, text).message, text);
  }
  VQ_Release(h);
  server->Stop();
  auto stopping = std::chrono::steady_clock::now();
  // The log's destructor may try to write what is left, but has to give up after its drain time.
  // The extra second allows for a slow machine.
  log.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, sim::RequestLog::kDrainTime + 1s);
  char first[64] = {};
  // The array is zeroed and one byte is kept back, so what was read is a terminated string. The
  // pipe gives its oldest bytes first, hence the start of the first line.
  ASSERT_GT(read(fds[0], first, sizeof first - 1), 0);
  EXPECT_TRUE(std::regex_search(first, std::regex(R"(^\d{4}-\d\d-\d\dT[\d:.]+Z conn=1 )"))) << first;
  std::fclose(out);
  close(fds[0]);
}

// Answers every request with one text answer of 8 MiB, more than the
// server's socket buffer and a small receive buffer of the client hold.
class BigAnswerBook : public sim::Book {
 public:
  explicit BigAnswerBook(std::atomic<int>* handled) : handled_(handled) {}
  sim::Answer Handle(const peer::Request&) override {
    // Counted before the answer is handed back, so a test that sees the count knows the book has
    // done its part while the answer is still on its way.
    ++*handled_;
    // 8 << 20 is 8,388,608 bytes. "big" is the outcome that the log line starts with.
    return {peer::TextAnswer({std::string(8 << 20, 'B')}), "big"};
  }
  int Settle(std::string*) override { return 0; }
  std::string DemoAccountsJson() override { return "[]"; }

 private:
  std::atomic<int>* handled_;
};

// A request that the book answered (and, were it an order, applied) keeps
// its log line when its answer does not get out: the client resets the
// connection during the answer (sent whole or trickled), or does not take
// it in time.
TEST(NetServer, ARequestWhoseAnswerDoesNotGetOutIsStillLogged) {
  struct Case {
    const char* what;
    bool reset;
    const char* fault;  // or null
  };
  const Case cases[] = {
      {"reset by the client", true, nullptr},
      {"reset during a trickle", true, "111:trickle:1"},
      {"not taken in time", false, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    auto log = std::make_unique<sim::RequestLog>(out, /*quiet=*/false);
    std::atomic<int> handled{0};
    // The options are filled in here because StartEchoServer would bring its own book, and this
    // test needs the one with the large answer.
    sim::ServerOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.base_key = kBaseKey;
    // Ends the case in which the client stays connected but reads nothing. It is short so that the
    // test does not wait long.
    options.write_timeout = 200ms;
    options.log = log.get();
    std::string error;
    if (k.fault != nullptr) {
      ASSERT_TRUE(options.faults.Add(k.fault, &error)) << error;
    }
    auto server = sim::Server::Start(
        options, [&](std::string*) { return std::make_unique<BigAnswerBook>(&handled); }, &error);
    ASSERT_NE(server, nullptr) << error;
    RawClient c(server->port());
    // Set before the request, so that little of the answer fits on the client's side and the
    // server is left with unsent bytes.
    c.SetReceiveBuffer(4096);
    ASSERT_TRUE(c.KeyExchange());
    ASSERT_TRUE(c.Send(c.Request(kFundInfo, {"BIG"})));
    // The reset must come after the book has handled the request. Earlier, the request might not
    // reach the book, and there would be nothing to log.
    ASSERT_TRUE(WaitFor([&] { return handled == 1; }));
    if (k.reset) c.Reset();
    EXPECT_TRUE(WaitFor([&] { return server->connections() == 0; }));
    server->Stop();
    // Destroying the log gets its remaining lines into the file. The stream itself stays open and
    // is read below.
    log.reset();

    std::string lines;
    std::rewind(out);
    char chunk[4096];
    // The bytes are appended by count until fread returns 0, since the chunk is not a terminated
    // string.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) lines.append(chunk, n);
    std::fclose(out);
    // The line keeps the book's own outcome and adds the reason in brackets. The reason may be any
    // non-empty text, as it differs between a reset and a time-out.
    EXPECT_TRUE(std::regex_search(
        lines, std::regex(R"re(conn=1 fn=30000111 outcome="big[^"]* \(not delivered: [^"]+\)" us=\d+)re")))
        << lines;
  }
}

// An echoing book whose Settle only counts its calls, in a counter that the test owns and that
// must outlive the server.
class SettleCounter : public EchoBook {
 public:
  explicit SettleCounter(std::atomic<int>* settled) : settled_(settled) {}
  // The comma operator counts the call and then yields 0, the number of orders settled.
  int Settle(std::string*) override { return ++*settled_, 0; }

 private:
  std::atomic<int>* settled_;
};

TEST(NetServer, SettlesEveryNSecondsOnAStoreThread) {
  std::atomic<int> settled{0};
  sim::ServerOptions options;
  options.port = 0;
  options.base_key = kBaseKey;
  options.settle_every = std::chrono::seconds(1);
  std::string error;
  auto server = sim::Server::Start(
      options, [&](std::string*) { return std::make_unique<SettleCounter>(&settled); }, &error);
  ASSERT_NE(server, nullptr) << error;
  // Two calls show that the settling repeats and is not done just once at the start.
  EXPECT_TRUE(WaitFor([&] { return settled >= 2; }, 5s));
  // One more may slip in between the poll and this check; a higher count would mean that the
  // interval is not kept.
  EXPECT_LE(settled, 3);
  server->Stop();
  int after = settled;
  // Longer than the one-second interval, so a timer that survived Stop would fire at least once in
  // this time.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(settled, after);
}

TEST(NetServer, TwoHundredLibraryConnectionsBuyAtOnceFromTheBook) {
  // The same through the real book: every purchase acknowledged is found
  // by its serial with its own amount, and no serial is given twice.
  constexpr int kPerProcess = 100;
  constexpr int kPairs = 2;
  TempDir dir;
  const std::string db = dir.path() + "/book.db";
  sim::ServerOptions options;
  options.port = 0;
  options.base_key = kBaseKey;
  std::string error;
  auto server = sim::Server::Start(
      options, [&](std::string* why) { return sim::Book::Open(db, {}, why); }, &error);
  ASSERT_NE(server, nullptr) << error;
  std::vector<std::unique_ptr<Child>> children;
  // The offsets are 0 and 100, so the second process's numbers begin where the first one's hundred
  // end.
  for (int offset : {0, kPerProcess}) {
    children.push_back(std::make_unique<Child>(std::vector<std::string>{
        VEREZ_NET_LOAD_CLIENT, "buy", std::to_string(server->port()), std::to_string(kPerProcess),
        std::to_string(kPairs), std::to_string(offset)}));
    ASSERT_TRUE(children.back()->started());
  }
  for (auto& child : children) EXPECT_EQ(child->ReadLine(60s), "ready");
  EXPECT_EQ(server->connections(), 2u * kPerProcess);
  for (auto& child : children) child->WriteInput("go\n");
  std::set<std::int32_t> serials;
  std::size_t acknowledged = 0;
  for (auto& child : children) {
    for (;;) {
      std::string line = child->ReadLine(90s).value_or("good?");
      if (line.rfind("good", 0) == 0) break;
      if (line.rfind("serial ", 0) == 0) {
        // "serial " is seven characters long, so the number starts at index 7. The set swallows a
        // repeated serial while the counter beside it does not.
        serials.insert(std::stoi(line.substr(7)));
        ++acknowledged;
      }
    }
    EXPECT_EQ(child->Wait(30s), 0) << child->ReadAllErrors();
  }
  // 2 processes * 100 connections * 2 purchases = 400 acknowledged.
  EXPECT_EQ(acknowledged, 2u * kPerProcess * kPairs);
  // The set is as large as the count only if no serial came twice, within one process or across
  // the two.
  EXPECT_EQ(serials.size(), acknowledged);
}

}  // namespace
}  // namespace verez::simtest::net
