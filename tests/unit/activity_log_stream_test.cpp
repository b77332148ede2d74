// The activity log as a text stream: line feeds inside a line, the detail
// setting, writers racing a close, and the lines that say why a server
// entry or the companion library failed.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log_support.h"
#include "peer/server.h"
#include "test_support.h"
#include "verez/registry.h"
#include "verez/xsocket/activity_log.h"
#include "verez/xsocket/xsocket.h"
#include "wire_support.h"

namespace verez {
namespace {

using test::ReadFile;

std::vector<std::string> LinesOf(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

size_t CountStartingWith(const std::vector<std::string> &lines, const std::string &prefix) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string &l) {
    return l.rfind(prefix, 0) == 0;
  }));
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    day_ = test::ThisTestsDay();
    std::remove(day_.name);
  }
  void TearDown() override {
    platform::SetFixedClockForTesting(0);
    std::remove(day_.name);
    ::unsetenv("VEREZ_LOG");
  }
  std::string Text() const { return ReadFile(day_.name); }
  test::DayOfThisTest day_;
};

// ---- Line feeds ------------------------------------------------------------------

TEST_F(LogFile, EveryLineFeedInsideALineIsWrittenAsCarriageReturnLineFeed) {
  struct Case {
    std::string body;
    size_t masked;
    size_t capacity;
    std::string line;
  } cases[] = {
      {"a\nb", 0, 64, "T:7  a\r\nb\r\n"},
      {"\n\n", 0, 64, "T:7  \r\n\r\n\r\n"},
      {"a\r\nb\n", 0, 64, "T:7  a\r\r\nb\r\n\r\n"},
      {"no feed", 0, 64, "T:7  no feed\r\n"},
      {"KEY12345\nrest", 8, 64, "T:7  ********\r\nrest\r\n"},
      {"KEY", 8, 64, "T:7  ***\r\n"},
      // Cut to the room: a line feed that no longer fits whole is dropped,
      // never written as a lone CR.
      {std::string(20, '\n'), 0, 20, "T:7  \r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
      {"abcdefghijklmnopq\n", 0, 20, "T:7  abcdefghijklm\r\n"},
  };
  auto keep = std::make_unique<XSocket>(0);
  std::string expected;
  for (const Case &c : cases) {
    std::vector<char> buffer(c.capacity);
    activity_log::WriteLine("T", 7, c.body.data(), c.body.size(), buffer.data(), buffer.size(),
                            c.masked);
    expected += c.line;
    EXPECT_EQ(Text(), expected) << "body of " << c.body.size() << " bytes";
  }
}

TEST_F(LogFile, ARunOfLineFeedsFitsTheConnectionsLineBufferWhole) {
  test::BlockFeeder feeder;
  feeder.x().request_function = 2900;  // not the key exchange, whose key is masked
  const std::string run(4000, '\n');
  ASSERT_EQ(feeder.FeedAll(peer::TextAnswer({run})).back(), 1);
  // The last line holds the whole run: 4000 line feeds, each as CR LF, and
  // the line's own CR LF.
  const std::string text = Text();
  const size_t last = text.rfind("ANSSOCKET:");
  ASSERT_NE(last, std::string::npos);
  std::string expected = "ANSSOCKET:-1  ";
  for (int i = 0; i < 4000; ++i) expected += "\r\n";
  EXPECT_TRUE(text.substr(last) == expected + "\r\n") << text.size() - last << " bytes";
}

// ---- The detail setting ----------------------------------------------------------

TEST_F(LogFile, TheDetailSettingChoosesTheLines) {
  const std::vector<peer::AnswerBlock> answer = peer::TextAnswer({"0", "run-text"}, 4);
  ASSERT_GT(answer.size(), 2u);
  const size_t blocks = answer.size();
  const char *config = "verez-log-test.ini";
  struct Case {
    const char *env;     // null: VEREZ_LOG unset
    const char *config;  // the configuration file's text; null: no file
    bool file;
    size_t requests, answers, notes;
  } cases[] = {
      {"blocks", nullptr, true, 2, 1 + blocks, 0},
      {"runs", nullptr, true, 2, 2, 0},
      {"Requests", nullptr, true, 2, 0, 0},
      {"off", nullptr, false, 0, 0, 0},
      {nullptr, nullptr, true, 2, 1 + blocks, 0},
      {nullptr, "base_key = PX41LUMO\nlog = runs\n", true, 2, 2, 0},
      {"requests", "log = off\n", true, 2, 0, 0},
      {"verbose", nullptr, true, 2, 1 + blocks, 1},
  };
  peer::Server server([&](const peer::Request &, peer::Reply &reply) { reply.Send(answer); });
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "(unset)") + " / " + (c.config ? c.config : "-"));
    std::remove(day_.name);
    if (c.env) {
      ::setenv("VEREZ_LOG", c.env, 1);
    } else {
      ::unsetenv("VEREZ_LOG");
    }
    if (c.config) {
      std::ofstream(config) << c.config;
      ::setenv("VEREZ_CONFIG", config, 1);
    } else {
      ::setenv("VEREZ_CONFIG", "", 1);
    }
    VQHandle h = test::ConnectTo(server);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(LiveConnection(h)->Exchange(2900, "Q\x01"), 0u);
    VQ_Release(h);
    std::remove(config);

    EXPECT_EQ(std::filesystem::exists(day_.name), c.file);
    const std::vector<std::string> lines = LinesOf(Text());
    EXPECT_EQ(CountStartingWith(lines, "REQSOCKET:"), c.requests);
    EXPECT_EQ(CountStartingWith(lines, "ANSSOCKET:"), c.answers);
    EXPECT_EQ(CountStartingWith(lines, "log setting"), c.notes);
    EXPECT_EQ(lines.size(), c.requests + c.answers + c.notes);
    if (c.answers > 0) {
      // The line of the answer's last block (blocks) or of its run (runs)
      // holds the whole run.
      EXPECT_NE(lines.back().find("0\x01run-text"), std::string::npos) << lines.back();
    }
  }
  ::setenv("VEREZ_CONFIG", "", 1);
}

// ---- Writers and a concurrent close ----------------------------------------------

// The key is the first 8 bytes of the block that ends the key exchange's
// run: a server that sends the run in two blocks must not get the key into
// the log through the second one.
TEST_F(LogFile, AKeyInTheLastOfTwoKeyExchangeBlocksIsMaskedAtEveryDetail) {
  const peer::Key key{'S', 'E', 'C', 'R', 'E', 'T', 'K', '2'};
  peer::Server server([&](const peer::Request &r, peer::Reply &reply) {
    if (r.function_number != peer::kKeyExchangeFunction) {
      reply.Send(peer::TextAnswer({"0"}));
      return;
    }
    peer::AnswerBlock first;
    first.flags = peer::kFirstBlock | peer::kKindText;
    first.payload = "PREFIXAB";
    peer::AnswerBlock last;
    last.flags = peer::kEndOfRun | peer::kKindText;
    last.payload = std::string(key.begin(), key.end()) + "tail";
    reply.Send(std::vector<peer::AnswerBlock>{first, last});
    reply.SetKey(key);
  });
  server.SetKeyExchange(peer::KeyExchange::kByHandler);
  struct Case {
    const char *detail;
    std::vector<std::string> answer_lines;  // after the head
  } cases[] = {
      {"blocks", {"********", "****************tail"}},
      {"runs", {"****************tail"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.detail);
    std::remove(day_.name);
    ::setenv("VEREZ_LOG", c.detail, 1);
    VQHandle h = test::ConnectTo(server);
    ASSERT_NE(h, 0u);
    // The key taken is the one the server switched to.
    EXPECT_EQ(LiveConnection(h)->Exchange(2900, "Q\x01"), 0u);
    const std::string head = "ANSSOCKET:" + std::to_string(LiveConnection(h)->socket) + "  ";
    VQ_Release(h);
    const std::string text = Text();
    EXPECT_EQ(text.find("SECRETK2"), std::string::npos) << text;
    std::vector<std::string> answers;
    for (const std::string &l : LinesOf(text)) {
      if (l.rfind(head, 0) == 0) answers.push_back(l.substr(head.size()));
    }
    answers.resize(std::min(answers.size(), c.answer_lines.size()));
    EXPECT_EQ(answers, c.answer_lines) << text;
  }
}

TEST_F(LogFile, LinesStayWholeWhileConnectionObjectsComeAndGo) {
  constexpr int kThreads = 4;
  const std::string body(100, 'x');
  auto keep = std::make_unique<XSocket>(0);
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      char buffer[256];
      started.fetch_add(1);
      // Until the objects have come and gone, and at least 200 lines each.
      for (int i = 0; i < 200 || !stop.load(); ++i) {
        activity_log::WriteLine("REQSOCKET", t, body.data(), body.size(), buffer, sizeof buffer);
      }
    });
  }
  while (started.load() < kThreads) std::this_thread::yield();
  // Each object that ends closes the stream (lines written meanwhile are
  // dropped); the next one opens it again.
  for (int i = 0; i < 50; ++i) {
    keep.reset();
    keep = std::make_unique<XSocket>(0);
  }
  stop = true;
  for (std::thread &w : writers) w.join();
  char buffer[256];
  activity_log::WriteLine("REQSOCKET", 9, body.data(), body.size(), buffer, sizeof buffer);
  keep.reset();

  const std::vector<std::string> lines = LinesOf(Text());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(Text().substr(Text().size() - 2), "\r\n");
  for (const std::string &line : lines) {
    ASSERT_EQ(line.size(), 13 + body.size()) << line;
    EXPECT_EQ(line.substr(0, 10), "REQSOCKET:");
    EXPECT_EQ(line.substr(13), body);
  }
}

// While one connection keeps the log open, each new connection object opens
// the day's file afresh: no line written meanwhile may be lost.
TEST_F(LogFile, NoLineIsLostWhileNewConnectionsReopenTheLog) {
  constexpr int kThreads = 4;
  auto keep = std::make_unique<XSocket>(0);
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::vector<int> written(kThreads, 0);
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      char buffer[64];
      started.fetch_add(1);
      int i = 0;
      for (; i < 200 || !stop.load(); ++i) {
        const std::string body = std::to_string(i);
        activity_log::WriteLine("REQSOCKET", t, body.data(), body.size(), buffer, sizeof buffer);
      }
      written[t] = i;
    });
  }
  while (started.load() < kThreads) std::this_thread::yield();
  for (int i = 0; i < 50; ++i) auto other = std::make_unique<XSocket>(0);
  stop = true;
  for (std::thread &w : writers) w.join();
  keep.reset();

  std::vector<int> next(kThreads, 0);
  for (const std::string &line : LinesOf(Text())) {
    if (line.rfind("REQSOCKET:", 0) != 0) continue;
    const int t = line[10] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    ASSERT_EQ(line.substr(13), std::to_string(next[t])) << "thread " << t;
    ++next[t];
  }
  EXPECT_EQ(next, written);
}

// Writes one line of body on a thread of its own while hold(true) holds,
// and lets go with hold(false) after 5 s at the latest, so that a thread
// that would wait for good still ends and the test fails instead of
// hanging.  Whether the line's call returned before it was let go.
bool LineReturnsWhileHeld(void (*hold)(bool), const char *body) {
  hold(true);
  char buffer[64];
  std::atomic<bool> returned{false};
  std::thread writer([&] {
    activity_log::WriteLine("REQSOCKET", 5, body, std::strlen(body), buffer, sizeof buffer);
    returned = true;
  });
  for (int i = 0; i < 500 && !returned.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool in_time = returned.load();
  hold(false);
  writer.join();
  return in_time;
}

// A line handed to a writer that never writes it (a writer thread kept off
// the processor, or stopped) is taken back and written by its own thread,
// after a short wait.
TEST_F(LogFile, ALineIsWrittenEvenWhenTheWriterOfTheMomentNeverComes) {
  auto keep = std::make_unique<XSocket>(0);
  EXPECT_TRUE(LineReturnsWhileHeld(activity_log::HoldWriterForTesting, "held"));
  EXPECT_EQ(Text(), "REQSOCKET:5  held\r\n");
}

// A switch to a new stream that never ends (its thread stopped) holds no
// line for long: lines written meanwhile are dropped after a short wait,
// and the next connection opens the log again.
TEST_F(LogFile, ALineDoesNotWaitForASwitchThatNeverEnds) {
  auto keep = std::make_unique<XSocket>(0);
  EXPECT_TRUE(LineReturnsWhileHeld(activity_log::HoldSwitchForTesting, "stuck"));
  auto next = std::make_unique<XSocket>(0);
  char buffer[64];
  activity_log::WriteLine("REQSOCKET", 6, "after", 5, buffer, sizeof buffer);
  EXPECT_EQ(Text(), "REQSOCKET:6  after\r\n");
}

// Many threads at once, lines of one call each and batches of held lines:
// every line is in the file once and whole, and each thread's lines are in
// the order it wrote them.  A caller's buffer is scribbled over as soon as
// the call returns, so a line written after its call returned (by another
// thread, from a buffer already reused) shows as a damaged line.
TEST_F(LogFile, LinesWrittenAtOnceByManyThreadsLandWholeOnceAndInOrder) {
  constexpr int kLineThreads = 8;
  constexpr int kBatchThreads = 4;
  constexpr int kLines = 1500;   // per line thread
  constexpr int kBatches = 30;   // per batch thread
  constexpr size_t kLong = 8100;
  // Body of line seq of thread t: "<seq> <length> " and then length bytes
  // of one letter, chosen by t and seq.  Every 23rd is near 8 KiB long.
  auto body_length = [&](int seq) { return seq % 23 == 0 ? kLong : size_t(1 + seq * 37 % 300); };
  auto letter = [](int t, int seq) { return char('a' + (t * 7 + seq) % 26); };
  auto body = [&](int t, int seq) {
    const size_t n = body_length(seq);
    return std::to_string(seq) + " " + std::to_string(n) + " " + std::string(n, letter(t, seq));
  };
  // Lines in a batch: 1 to 200, more than one gathered write takes.
  auto batch_size = [](int b) { return 1 + b * 53 % 200; };

  auto keep = std::make_unique<XSocket>(0);
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int> damaged_spare_bytes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kLineThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<char> buffer(kLong + 64);
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      for (int seq = 0; seq < kLines; ++seq) {
        const std::string b = body(t, seq);
        if (seq % 2 == 0) {
          activity_log::WriteLine("L", t, b.data(), b.size(), buffer.data(), buffer.size());
        } else {
          activity_log::WriteComposed(buffer.data(),
                                      activity_log::ComposeLine("L", t, b.data(), b.size(),
                                                                buffer.data(), buffer.size()));
        }
        std::fill(buffer.begin(), buffer.end(), '#');
      }
    });
  }
  for (int t = 0; t < kBatchThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<char> area;
      std::vector<activity_log::HeldLine> held;
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      int seq = 0;
      for (int b = 0; b < kBatches; ++b) {
        area.clear();
        held.clear();
        for (int n = batch_size(b); n > 0; --n, ++seq) {
          char head[activity_log::kHeadRoom];
          const std::string line =
              std::string(head, activity_log::Head("B", t, head)) + body(t, seq);
          held.push_back({uint32_t(area.size()), uint32_t(line.size())});
          area.insert(area.end(), line.begin(), line.end());
          area.insert(area.end(), {'!', '?'});  // the 2 bytes after the line
        }
        activity_log::WriteLines(area.data(), held.data(), held.size());
        for (const activity_log::HeldLine &h : held) {
          if (area[h.offset + h.length] != '!' || area[h.offset + h.length + 1] != '?') {
            damaged_spare_bytes.fetch_add(1);
          }
        }
        std::fill(area.begin(), area.end(), '#');
      }
    });
  }
  while (ready.load() < kLineThreads + kBatchThreads) std::this_thread::yield();
  go = true;
  for (std::thread &t : threads) t.join();
  keep.reset();
  EXPECT_EQ(damaged_spare_bytes.load(), 0);

  int batch_lines = 0;
  for (int b = 0; b < kBatches; ++b) batch_lines += batch_size(b);
  // The next number expected of each writer: L0..L7, then B0..B3.
  std::vector<int> next(kLineThreads + kBatchThreads, 0);
  size_t bad = 0;
  const std::string text = Text();
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  for (const std::string &line : LinesOf(text)) {
    const bool batch = line.rfind("B:", 0) == 0;
    int t = -1, seq = -1;
    size_t length = 0;
    char sep[3] = {};
    int used = 0;
    if ((line.rfind("L:", 0) != 0 && !batch) ||
        std::sscanf(line.c_str() + 2, "%d%2c%d %zu %n", &t, sep, &seq, &length, &used) != 4 ||
        std::string(sep) != "  " || t < 0 || t >= (batch ? kBatchThreads : kLineThreads)) {
      if (++bad <= 5) ADD_FAILURE() << "not a line of this test: " << line.substr(0, 80);
      continue;
    }
    const int writer = batch ? kLineThreads + t : t;
    const std::string expected = (batch ? "B:" : "L:") + std::to_string(t) + "  " + body(t, seq);
    if (line != expected || seq != next[writer]) {
      if (++bad <= 5) {
        ADD_FAILURE() << "writer " << line.substr(0, 4) << ": line " << seq << " where "
                      << next[writer] << " comes next, " << line.size() << " bytes, "
                      << (line == expected ? "whole" : "damaged");
      }
    }
    next[writer] = seq + 1;
  }
  EXPECT_EQ(bad, 0u);
  for (int w = 0; w < kLineThreads + kBatchThreads; ++w) {
    EXPECT_EQ(next[w], w < kLineThreads ? kLines : batch_lines) << "writer " << w;
  }
}

// ---- Server entries that do not connect -------------------------------------------

// A silent server's time-out needs the running clock, so this test keeps
// today's log in a directory of its own rather than on a fixed day.
class ConnectLines : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetFixedClockForTesting(0);
    home_ = std::filesystem::current_path();
    dir_ = home_ / ("connect-lines-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    ASSERT_EQ(VQAPI_InitSystem(1), 1);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }
  std::string Text() const {
    const platform::LocalDate d = platform::Today();
    char name[32];
    activity_log::FileNameFor(d.year, d.month, d.day, name, sizeof name);
    return ReadFile(name);
  }
  std::filesystem::path home_, dir_;
};

TEST_F(ConnectLines, EachServerEntryThatFailsGetsOneLineSayingWhy) {
  peer::ServerOptions silent_options;
  silent_options.key_exchange = peer::KeyExchange::kSilent;
  peer::Server silent({}, silent_options);
  peer::ServerOptions refusing_options;
  refusing_options.key_exchange = peer::KeyExchange::kErrorAnswer;
  peer::Server refusing({}, refusing_options);
  peer::Server good;
  const uint16_t closed = test::ClosedPort();

  auto keep = std::make_unique<XSocket>(0);  // keeps the log open after a failed connect
  int32_t slot = 0;
  VQHandle h = 0;
  auto failing = test::ThreeOf(test::Entry("server-a", 7000), test::Entry("127.0.0.1", closed),
                               test::Entry("127.0.0.1", silent.port()));
  EXPECT_EQ(VQAPI_Connect_MT(failing.data(), &h, &slot), -1);
  auto second = test::ThreeOf(test::Entry("127.0.0.1", refusing.port()),
                              test::Entry("127.0.0.1", good.port()),
                              test::Entry("127.0.0.1", closed));
  EXPECT_EQ(VQAPI_Connect_MT(second.data(), &h, &slot), 0);
  VQ_Release(h);

  std::vector<std::string> connect_lines;
  for (const std::string &line : LinesOf(Text())) {
    if (line.rfind("CONNECT ", 0) == 0) connect_lines.push_back(line);
  }
  const std::string c = std::to_string(closed);
  const std::vector<std::string> expected = {
      "CONNECT server 1 tcp server-a:7000: not a dotted IPv4 address",
      "CONNECT server 2 tcp 127.0.0.1:" + c + ": refused",
      "CONNECT server 3 tcp 127.0.0.1:" + std::to_string(silent.port()) +
          ": no answer in 1 s to the key exchange",
      "CONNECT server 1 tcp 127.0.0.1:" + std::to_string(refusing.port()) +
          ": key exchange failed: 1001 key exchange refused",
  };
  EXPECT_EQ(connect_lines, expected);
}

// ---- The companion library ---------------------------------------------------------

// Run by CTest with an empty library search path.
TEST(NoCompanion, InitSystemWritesTheLoadersErrorToTheLog) {
  test::DayOfThisTest day = test::ThisTestsDay();
  std::remove(day.name);
  EXPECT_EQ(VQAPI_InitSystem(9), 0);
  const std::string text = ReadFile(day.name);
  EXPECT_EQ(text.rfind("companion library DU20RAVA.DLL cannot be loaded: DU20RAVA.DLL: ", 0), 0u)
      << text;
  EXPECT_NE(text.find("beside the library: "), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  std::remove(day.name);
  platform::SetFixedClockForTesting(0);
}

// The shared object copied with the companion into a directory of its own,
// off the loader's search path: it finds the companion beside itself.  In a
// child process, since a companion once loaded would be found by its name
// from then on.
TEST(NoCompanion, TheCompanionBesideTheLibraryFileIsLoaded) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::current_path() / ("beside-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(VEREZ_TEST_SHARED_LIBRARY, dir / "libverez.so",
                fs::copy_options::overwrite_existing);
  fs::copy_file(VEREZ_TEST_COMPANION, dir / "DU20RAVA.DLL", fs::copy_options::overwrite_existing);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    void *library = ::dlopen((dir / "libverez.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) ::_exit(2);
    using InitSystem = int32_t (*)(uint32_t);
    auto init = reinterpret_cast<InitSystem>(::dlsym(library, "VQAPI_InitSystem"));
    ::_exit(init != nullptr && init(3) == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the library does not load; 1: InitSystem fails";
}

}  // namespace
}  // namespace verez
