// The activity log's file under conditions the host or its surroundings
// make: a log that is a pipe, a file system that is full.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "log_support.h"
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
