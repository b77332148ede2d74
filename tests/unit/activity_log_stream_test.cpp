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
#include <cstdio>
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
