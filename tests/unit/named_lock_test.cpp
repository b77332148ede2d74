// The cross-process lock: one user's, released by the kernel when its
// holder dies, and a refused attach that says why in the log.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "test_support.h"
#include "verez/registry.h"
#include "verez/xsocket/activity_log.h"

namespace verez {
namespace {

// The process id keeps test processes that run at the same time on different locks. The value must
// be taken before the fork, as a child asking for it would get its own id and so another name.
std::string LockName() { return "VEREZ-test-" + std::to_string(::getpid()); }

TEST(NamedLock, AHolderKilledWhileHoldingItBlocksNobody) {
  const std::string name = LockName();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on each path, so that the forked copy runs none of the test
  // program's cleanup. Its byte on the pipe goes out after Take, so the parent's read returns only
  // once the lock is held.
  if (child == 0) {
    platform::NamedLock lock;
    if (!lock.Create(name.c_str())) ::_exit(1);
    lock.Take();
    const char c = 'x';
    if (::write(ready[1], &c, 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  platform::NamedLock lock;
  ASSERT_TRUE(lock.Create(name.c_str()));
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    lock.Take();
    taken = true;
    lock.Release();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(taken.load()) << "the lock did not exclude another process";

  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Timing starts after waitpid, when the holder is certainly dead. The waiter then has five
  // seconds to get the lock.
  const auto start = std::chrono::steady_clock::now();
  while (!taken.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(taken.load()) << "the dead holder's lock was not released";
  // Destroying a thread that is still joinable would end the program too, only less clearly, so
  // the process leaves here at once.
  if (!taken.load()) ::_exit(3);  // the waiter can never be joined
  waiter.join();
  lock.Destroy();
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(NamedLock, LivesInTheUsersRuntimeDirectoryAndRefusesAFileNotTheirs) {
  const std::string dir = ::testing::TempDir() + "verez-lock-" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  platform::NamedLock lock;
  ASSERT_TRUE(lock.Create("VEREZ"));
  EXPECT_EQ(::access((dir + "/VEREZ.lock").c_str(), F_OK), 0);
  // Destroy is expected to leave the file in place, as the unlink that follows must succeed.
  lock.Destroy();

  // A symbolic link planted under the name is not followed.
  ASSERT_EQ(::unlink((dir + "/VEREZ.lock").c_str()), 0);
  // The link's target exists and can be opened, so a Create that followed it would succeed.
  ASSERT_EQ(::symlink("/dev/null", (dir + "/VEREZ.lock").c_str()), 0);
  EXPECT_FALSE(lock.Create("VEREZ"));
  ::unlink((dir + "/VEREZ.lock").c_str());
  ::rmdir(dir.c_str());
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(NamedLock, AFailedAttachLeavesANoteInTheLog) {
  // A day of its own for this test's log file.
  platform::SetFixedClockForTesting(1741176000 + 86400 * 4000);
  const platform::LocalDate d = platform::Today();
  char name[32];
  activity_log::FileNameFor(d.year, d.month, d.day, name, sizeof name);
  // A note left by an earlier run would satisfy the search below.
  std::remove(name);

  ProcessDetach();
  ::setenv("XDG_RUNTIME_DIR", "/nonexistent-verez-directory", 1);
  EXPECT_FALSE(ProcessAttach());
  int32_t slot = 0;
  VQHandle h = 0;
  auto e = test::ThreeOf(test::Entry("127.0.0.1", 1), test::Entry("127.0.0.1", 1),
                         test::Entry("127.0.0.1", 1));
  EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), -4);
  std::ifstream f(name, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_NE(text.str().find("cross-process lock cannot be created"), std::string::npos)
      << text.str();

  ::unsetenv("XDG_RUNTIME_DIR");
  // Later tests in this process need the library attached, so the directory setting is undone
  // first.
  EXPECT_TRUE(ProcessAttach());
  platform::SetFixedClockForTesting(0);
  std::remove(name);
}

}  // namespace
}  // namespace verez
