// The activity log's file under conditions the host or its surroundings
// make: a log that is a pipe, a file system that is full, a file-size limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log_support.h"
#include "peer/server.h"
#include "test_support.h"
#include "verez/xsocket/activity_log.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

// How a child process ended: its exit code, or 128 + the signal that
// ended it.
int EndOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LogPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    day_ = test::ThisTestsDay();
    std::remove(day_.name);
    ASSERT_EQ(::mkfifo(day_.name, 0600), 0);
  }
  void TearDown() override {
    platform::SetFixedClockForTesting(0);
    std::remove(day_.name);
  }
  test::DayOfThisTest day_;
};

// The log is a named pipe whose reader goes away while the log is open (a
// log collector that ended): the lines after that go nowhere, and the host
// goes on.  Writing to the pipe raised SIGPIPE, whose default action ended
// the host.  The scenario runs in a child process, which the signal would
// end.
TEST_F(LogPipe, AReaderThatGoesAwayDoesNotEndTheHost) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    const int reader = ::open(day_.name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) ::_exit(2);
    auto keep = std::make_unique<XSocket>(0);
    if (!activity_log::IsOpen()) ::_exit(3);
    char buffer[64];
    activity_log::WriteLine("REQSOCKET", 5, "read", 4, buffer, sizeof buffer);
    char got[64] = {};
    if (::read(reader, got, sizeof got) != 19 || std::memcmp(got, "REQSOCKET:5  read\r\n", 19) != 0) {
      ::_exit(4);
    }
    ::close(reader);
    activity_log::WriteLine("REQSOCKET", 5, "lost", 4, buffer, sizeof buffer);
    const char *held[] = {"ANSSOCKET:5  a", "ANSSOCKET:5  ab"};
    char area[64];
    activity_log::HeldLine lines[2];
    size_t at = 0;
    for (int i = 0; i < 2; ++i) {
      const size_t n = std::strlen(held[i]);
      std::memcpy(area + at, held[i], n);
      lines[i] = {static_cast<uint32_t>(at), static_cast<uint32_t>(n)};
      at += n + 2;
    }
    activity_log::WriteLines(area, lines, 2);
    // Nor is a signal left pending, to end the host once it lets it through.
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) ::_exit(5);
    keep.reset();
    ::_exit(0);
  }
  EXPECT_EQ(EndOf(child), 0) << "128 + 13: ended by SIGPIPE; 2 to 5: a step failed";
}

}  // namespace
}  // namespace verez

namespace verez {
namespace {

// Lines longer than a pipe takes in one piece, from more threads at once
// than the log has slots for lines waiting, to a log that is a named pipe read slowly (a log collector that
// keeps up only now and then): each line arrives whole.  A writer held up
// by the full pipe let the lines of other threads into the pipe beside its
// own, and the pipe took them in pieces, one line inside another.
TEST_F(LogPipe, LongLinesOfManyThreadsArriveWholeThroughASlowReader) {
  const int reader = ::open(day_.name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto keep = std::make_unique<XSocket>(0);
  ASSERT_TRUE(activity_log::IsOpen());
  ::fcntl(reader, F_SETFL, 0);
  constexpr int kThreads = 40;
  constexpr int kLines = 10;
  constexpr size_t kLong = 8000;
  std::string log;
  std::thread drainer([&] {
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0) {
      log.append(buffer, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      std::vector<char> buffer(2 * kLong + 64);
      const std::string body(kLong, static_cast<char>('A' + t));
      for (int i = 0; i < kLines; ++i) {
        activity_log::WriteLine("L", t, body.data(), body.size(), buffer.data(), buffer.size());
      }
    });
  }
  for (std::thread &w : writers) w.join();
  keep.reset();  // the last connection closes the writing end
  drainer.join();
  ::close(reader);
  int lines[kThreads] = {};
  size_t at = 0;
  size_t bad = 0;
  while (at < log.size()) {
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 2;
    const int t = std::atoi(line.c_str() + std::min<size_t>(2, line.size()));
    if (t < 0 || t >= kThreads ||
        line != "L:" + std::to_string(t) + "  " + std::string(kLong, static_cast<char>('A' + t))) {
      ++bad;
      continue;
    }
    ++lines[t];
  }
  EXPECT_EQ(bad, 0u);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(lines[t], kLines) << "thread " << t;
}

}  // namespace
}  // namespace verez

namespace verez {
namespace {

// The log is a named pipe that nobody reads when a connection is made (a
// log collector not started yet): the connection is made without a log and
// works, and a connection made once a reader is there logs into the pipe.
// Opening the pipe waited for a reader, so the connect never returned (and
// every connect and disconnect after it waited behind it).  The scenario
// runs in a child process, whose alarm ends a connect that waits for good.
// Exit codes: 2 the first connect fails, 3 it has a log, 4 its request
// fails, 5 the second connect fails, 6 it has no log, 7 nothing reached the
// pipe, 8 a disconnect fails.
TEST_F(LogPipe, AConnectWithNobodyReadingThePipeWorksWithoutALog) {
  peer::Server server;
  const auto e = test::ToServer(server);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    int32_t first = 1;
    VQHandle h = 0;
    if (VQAPI_Connect_MT(e.data(), &h, &first) != 0) ::_exit(2);
    if (activity_log::IsOpen()) ::_exit(3);
    RequestRecord r{};
    r.request_type = 1;
    if (VQAPI_Request(&r, h) != 1) ::_exit(4);
    const int reader = ::open(day_.name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) ::_exit(7);
    int32_t second = 2;
    VQHandle g = 0;
    if (VQAPI_Connect_MT(e.data(), &g, &second) != 0) ::_exit(5);
    if (!activity_log::IsOpen()) ::_exit(6);
    char got[16] = {};
    if (::read(reader, got, 10) != 10 || std::memcmp(got, "REQSOCKET:", 10) != 0) ::_exit(7);
    if (VQAPI_Disconnect_MT(&second) != 2 || VQAPI_Disconnect_MT(&first) != 2) ::_exit(8);
    ::_exit(0);
  }
  EXPECT_EQ(EndOf(child), 0) << "128 + 14: a connect waited for good; 2 to 8: a step failed";
}

// The host runs with a file-size limit (ulimit -f, a service's LimitFSIZE)
// and the log reaches it: the lines that no longer fit are lost, and the
// host goes on.  The write past the limit raised SIGXFSZ, whose default
// action ended the host.  The scenario runs in a child process, which the
// signal would end.  Exit codes: 2 the limit cannot be set, 3 the connect
// fails, 4 a request fails, 5 the log is not filled up to the limit, 6 the
// disconnect fails.
TEST(LogFileSizeLimit, ALogThatReachesTheLimitDoesNotEndTheHost) {
  const test::DayOfThisTest day = test::ThisTestsDay();
  std::remove(day.name);
  peer::Server server;
  const auto e = test::ToServer(server);
  constexpr off_t kLimit = 300;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    limit.rlim_cur = kLimit;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    int32_t slot = 7;
    VQHandle h = 0;
    if (VQAPI_Connect_MT(e.data(), &h, &slot) != 0) ::_exit(3);
    RequestRecord r{};
    r.request_type = 1;
    for (int i = 0; i < 20; ++i) {
      if (VQAPI_Request(&r, h) != 1) ::_exit(4);
    }
    struct stat st {};
    if (::stat(day.name, &st) != 0 || st.st_size != kLimit) ::_exit(5);
    if (VQAPI_Disconnect_MT(&slot) != 2) ::_exit(6);
    ::_exit(0);
  }
  EXPECT_EQ(EndOf(child), 0) << "128 + " << SIGXFSZ << ": SIGXFSZ ended the host; 2 to 6: a step failed";
  platform::SetFixedClockForTesting(0);
  std::remove(day.name);
}

}  // namespace
}  // namespace verez
