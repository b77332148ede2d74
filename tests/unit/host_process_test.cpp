// What a host process does around the library: loading and unloading the
// shared object again and again, and forking while connections are open.
// Each scenario runs in a child process, whose exit code says what went
// wrong, so that the test process keeps its own library state.
#include <gtest/gtest.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "log_support.h"
#include "peer/server.h"
#include "test_support.h"
#include "verez/registry.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The exit code of a child process; -1 when it did not exit by itself.
int ExitCodeOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The address space of the calling process (VmSize), in KiB.
long AddressSpaceKiB() {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmSize:", 7) == 0) kib = std::atol(line + 7);
  }
  std::fclose(f);
  return kib;
}

int OpenDescriptors() {
  DIR *d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent *e = ::readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
  ::closedir(d);
  return n - 1;  // the directory's own descriptor
}

using InitSystemFn = int32_t (*)(uint32_t);
using ConnectFn = int32_t (*)(const ServerAddr *, VQHandle *, const int32_t *);
using ReleaseFn = int32_t (*)(VQHandle);

// A host that loads the shared object, connects, and unloads it, over and
// over: each unload gives back what the load took.  Every load reserved the
// connection pool's address space (some tens of MiB) and no unload gave it
// back, so the host's address space grew by that much per cycle.  Cycles
// that leave their connection open and cycles that release it alternate.
// Exit codes: 2 the library does not load, 3 a connect fails, 4 the address
// space grows, 5 descriptors are left open.
TEST(HostProcess, LoadingAndUnloadingTheLibraryAgainAndAgainKeepsAddressSpaceAndDescriptors) {
  peer::Server server;
  const auto e = test::ToServer(server);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long space_before = 0;
    int fds_before = 0;
    constexpr int kCycles = 12;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      void *library = ::dlopen(VEREZ_TEST_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr) ::_exit(2);
      auto init = reinterpret_cast<InitSystemFn>(::dlsym(library, "VQAPI_InitSystem"));
      auto connect = reinterpret_cast<ConnectFn>(::dlsym(library, "VQAPI_Connect_MT"));
      auto release = reinterpret_cast<ReleaseFn>(::dlsym(library, "VQ_Release"));
      if (init == nullptr || connect == nullptr || release == nullptr) ::_exit(2);
      init(5);
      VQHandle h = 0;
      const int32_t slot = cycle;
      if (connect(e.data(), &h, &slot) != 0) ::_exit(3);
      if (cycle % 2 == 1) release(h);
      ::dlclose(library);
      // The first cycles load what stays loaded for good (the loader's own
      // bookkeeping); from then on nothing may grow.
      if (cycle == 1) {
        space_before = AddressSpaceKiB();
        fds_before = OpenDescriptors();
      }
    }
    // A pool's reservation is far above this; the loader's own growth over
    // the cycles far below.  ThreadSanitizer keeps some MiB of its own for
    // every load of a shared object, so there only the descriptors count.
    if (!kThreadSanitizer && AddressSpaceKiB() - space_before > 8 * 1024) ::_exit(4);
    if (OpenDescriptors() != fds_before) ::_exit(5);
    ::_exit(0);
  }
  EXPECT_EQ(ExitCodeOf(child), 0)
      << "2: does not load; 3: a connect fails; 4: address space grows; 5: descriptors left";
}

// Whether thread tid of this process sleeps inside one of the system calls
// given (by number), from /proc: its state and its current call.
bool SleepsIn(pid_t tid, std::initializer_list<long> calls) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  const std::string stat = test::ReadFile((task + "/stat").c_str());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') return false;
  const std::string call = test::ReadFile((task + "/syscall").c_str());
  const long number = std::strtol(call.c_str(), nullptr, 10);
  for (long c : calls) {
    if (number == c && call[0] != 'r') return true;  // "running" has no number
  }
  return false;
}

void WaitUntil(const std::function<bool()> &done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The child of a fork: its own connection with the log off, one request,
// and its disconnect.  Exit code 0 when all of them give their documented
// results; killed by SIGALRM when any of them waits for good.
[[noreturn]] void ChildConnectsOnItsOwn(const test::Entries &e) {
  ::alarm(20);
  ::setenv("VEREZ_LOG", "off", 1);
  int32_t slot = 40;
  VQHandle h = 0;
  if (VQAPI_Connect_MT(e.data(), &h, &slot) != 0) ::_exit(3);
  RequestRecord r{};
  r.request_type = 1;
  if (VQAPI_Request(&r, h) != 1) ::_exit(4);
  ::_exit(VQAPI_Disconnect_MT(&slot) == 2 ? 0 : 5);
}

// This test's day log made a pipe of one page, with a reader that takes
// nothing yet, so that a write into it soon waits.  Returns the reader, -1
// when the pipe cannot be made.
int DayLogAsSmallPipe(const test::DayOfThisTest &day) {
  std::remove(day.name);
  if (::mkfifo(day.name, 0600) != 0) return -1;
  const int reader = ::open(day.name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader >= 0) ::fcntl(reader, F_SETPIPE_SZ, 4096);
  return reader;
}

// Reads the pipe into log, waiting for its bytes, until its last writer
// closes it.
std::thread DrainInto(int reader, std::string &log) {
  ::fcntl(reader, F_SETFL, 0);
  return std::thread([reader, &log] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0) log.append(buffer, static_cast<size_t>(n));
  });
}

// A fork while another thread is inside a write of the activity log: the
// child connects, requests and disconnects on its own.  The child counted
// the parent's writer for good, and its connect waited for that write to
// end before it could switch the stream: it never returned.  The parent's
// log goes on, its lines whole.  The log is a pipe that the test reads only
// once the child is done, so the writer is held inside its write for as
// long as the fork needs.
TEST(HostProcess, AForkDuringALogWriteLeavesTheChildAbleToConnect) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  test::DayOfThisTest day = test::ThisTestsDay();
  const int reader = DayLogAsSmallPipe(day);
  ASSERT_GE(reader, 0);
  peer::Server server;
  const auto e = test::ToServer(server);
  const VQHandle h = test::ConnectTo(server, 1);
  ASSERT_NE(h, 0u);
  std::atomic<pid_t> tid{0};
  std::atomic<bool> stop{false};
  std::thread requester([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    RequestRecord r{};
    r.request_type = 1;
    while (!stop) VQAPI_Request(&r, h);
  });
  WaitUntil([&] { return tid != 0 && SleepsIn(tid, {SYS_write, SYS_writev}); });
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ChildConnectsOnItsOwn(e);
  const int code = ExitCodeOf(child);
  // The pipe is read to its end: the requester's last write gets its room,
  // and the release of its connection closes the log's writing end.
  stop = true;
  std::string log;
  std::thread drainer = DrainInto(reader, log);
  requester.join();
  EXPECT_EQ(VQ_Release(h), 0);
  drainer.join();
  ::close(reader);
  std::remove(day.name);
  platform::SetFixedClockForTesting(0);
  EXPECT_EQ(code, 0) << "-1: the child waited for good (killed by its alarm); 3 to 5: a call failed";
  ASSERT_GE(log.size(), 2u);
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without its end: " << log.substr(at, 80);
    const std::string line = log.substr(at, end - at);
    EXPECT_TRUE(line.rfind("REQSOCKET:", 0) == 0 || line.rfind("ANSSOCKET:", 0) == 0) << line;
    at = end + 2;
  }
}

// A fork while another thread is making a connection (holding the locks of
// connection creation: here while it writes the log's note on an unknown
// detail setting into a pipe that is full): the child connects on its own.
// The child inherited those locks taken by a thread it does not have, and
// its connect waited for them for good.  The fork itself may wait until the
// connection is made; the pipe is read once the fork has happened or waits.
TEST(HostProcess, AForkDuringAConnectOnAnotherThreadLeavesTheChildAbleToConnect) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  test::DayOfThisTest day = test::ThisTestsDay();
  const int reader = DayLogAsSmallPipe(day);
  ASSERT_GE(reader, 0);
  {
    const int filler = ::open(day.name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    char bytes[4096];
    std::memset(bytes, '.', sizeof bytes);
    for (size_t n = sizeof bytes; n > 0; n /= 2) {
      while (::write(filler, bytes, n) > 0) {
      }
    }
    ::close(filler);
  }
  ::setenv("VEREZ_LOG", "held", 1);
  peer::Server server;
  const auto e = test::ToServer(server);
  std::atomic<pid_t> connecting{0};
  VQHandle h = 0;
  std::thread connector([&] {
    connecting = static_cast<pid_t>(::syscall(SYS_gettid));
    int32_t slot = 1;
    EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), 0);
  });
  WaitUntil([&] { return connecting != 0 && SleepsIn(connecting, {SYS_write, SYS_writev}); });
  std::atomic<pid_t> forking{0};
  std::atomic<pid_t> child{0};
  std::thread forker([&] {
    forking = static_cast<pid_t>(::syscall(SYS_gettid));
    const pid_t c = ::fork();
    if (c == 0) ChildConnectsOnItsOwn(e);
    child = c;
  });
  WaitUntil([&] { return child != 0 || (forking != 0 && SleepsIn(forking, {SYS_futex})); });
  // The pipe is read to its end: the connect's note gets its room, and the
  // release of its connection closes the log's writing end.
  std::string log;
  std::thread drainer = DrainInto(reader, log);
  forker.join();
  connector.join();
  ::unsetenv("VEREZ_LOG");
  ASSERT_GT(child.load(), 0);
  const int code = ExitCodeOf(child);
  EXPECT_EQ(VQ_Release(h), 0);
  drainer.join();
  ::close(reader);
  std::remove(day.name);
  platform::SetFixedClockForTesting(0);
  EXPECT_EQ(code, 0) << "-1: the child waited for good (killed by its alarm); 3 to 5: a call failed";
  EXPECT_NE(log.find("unknown detail \"held\""), std::string::npos) << log.substr(0, 200);
}

// A type 111 request whose one field is `text`.
int32_t TextRequest(VQHandle h, const char *text) {
  RequestRecord r{};
  r.request_type = 111;
  r.operation_mode = '0';
  std::memcpy(reinterpret_cast<char *>(&r) + 15, text, std::strlen(text));
  return VQAPI_Request(&r, h);
}

// A host that has closed its standard descriptors, and later runs out of
// descriptors.  The log and the socket keep off descriptors 0 to 2, so that
// what the host writes to its standard output or error (or reads from its
// input) never goes into the trading connection or the log; a reconnection
// that finds no descriptor free fails as one to servers that do not answer,
// the next request reconnects once descriptors are free again, and nothing
// opened along the way stays open.  Exit codes: 3 connect, 4 the socket is
// on 0 to 2, 5 a request, 6 the lost connection, 7 the failed reconnection,
// 8 the recovery, 9 descriptors left open, 10 the host's writes to 0 to 2
// reached the server or the log.
TEST(HostProcess, ClosedStandardDescriptorsAndNoneLeftToReconnectWith) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  test::DayOfThisTest day = test::ThisTestsDay();
  std::remove(day.name);
  peer::Server server([](const peer::Request &r, peer::Reply &reply) {
    if (!r.fields.empty() && r.fields[0] == "drop") {
      reply.Close();
    } else {
      reply.Send(peer::TextAnswer({"0"}));
    }
  });
  const auto e = test::ToServer(server);
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(20);
    ::close(0);
    ::close(1);
    ::close(2);
    const int before = OpenDescriptors();
    int32_t slot = 41;
    VQHandle h = 0;
    if (VQAPI_Connect_MT(e.data(), &h, &slot) != 0) ::_exit(3);
    const XSocket *x = LiveConnection(h);
    if (x == nullptr || x->socket <= 2) ::_exit(4);
    // A host that writes to its standard output and error although it
    // closed them: the writes fail, and the next request is answered.
    static const char kStray[] = "stray host output\n";
    for (int fd = 0; fd <= 2; ++fd) (void)!::write(fd, kStray, sizeof kStray - 1);
    if (TextRequest(h, "") != 1) ::_exit(5);
    if (TextRequest(h, "drop") != VQ_ERR_LOST) ::_exit(6);
    // Every descriptor taken: the reconnection has none for its socket.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t kept = limit.rlim_cur;
    limit.rlim_cur = 64;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    int taken[64];
    int n = 0;
    for (int fd; n < 64 && (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken[n++] = fd;
    const int32_t starved = TextRequest(h, "");
    while (n > 0) ::close(taken[--n]);
    limit.rlim_cur = kept;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (starved != VQ_ERR_RECONNECT) ::_exit(7);
    if (TextRequest(h, "") != 1) ::_exit(8);
    if (VQAPI_Disconnect_MT(&slot) != 2) ::_exit(5);
    if (OpenDescriptors() != before) ::_exit(9);
    ::_exit(test::ReadFile(day.name).find("stray") == std::string::npos ? 0 : 10);
  }
  ASSERT_GT(child, 0);
  const int code = ExitCodeOf(child);
  platform::SetFixedClockForTesting(0);
  std::remove(day.name);
  EXPECT_EQ(code, 0) << "4: the socket is on 0 to 2; 10: the host's writes reached the log";
}

using MoneyToStrFn = const char *(*)(Money);

// A host short of memory: a thread whose first call for a money text comes
// when no memory is left.  The thread's text area of the loaded library was
// allocated by the loader at that first use, and its failure aborted the
// host ("cannot allocate memory for thread-local data").  The call now gives
// the text in the buffer that threads without an area share.  The thread
// is started, and the text it must give made on another thread, before the
// memory runs out.  Exit codes: 2 the library does not load, 3 a wrong
// text; 127 the loader ended the process.
TEST(HostProcess, AThreadsFirstMoneyTextWithNoMemoryLeftDoesNotEndTheHost) {
  if (kAddressSanitizer || kThreadSanitizer) {
    GTEST_SKIP() << "a sanitizer's allocator ends the process when the memory runs out";
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    void *library = ::dlopen(VEREZ_TEST_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) ::_exit(2);
    auto to_text = reinterpret_cast<MoneyToStrFn>(::dlsym(library, "VQAPI_MoneyToStr"));
    if (to_text == nullptr) ::_exit(2);
    const Money value{12345, 0x80000000u};
    const std::string expected = to_text(value);
    std::atomic<bool> go{false};
    std::string got;
    std::thread late([&] {
      while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      got = to_text(value);
    });
    // got's room is taken while memory is still there.
    got.reserve(expected.size() + 64);
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(AddressSpaceKiB()) * 1024 + (1 << 20);
    ::setrlimit(RLIMIT_AS, &limit);
    // The heap, then whatever address space is left in pages.
    for (size_t size = size_t{1} << 20; size >= 16; size /= 2) {
      while (std::malloc(size) != nullptr) {
      }
    }
    for (size_t size = size_t{1} << 20; size >= 4096; size /= 2) {
      while (::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
      }
    }
    go = true;
    late.join();
    ::_exit(got == expected ? 0 : 3);
  }
  EXPECT_EQ(ExitCodeOf(child), 0) << "127: the loader ended the host; 2: no library; 3: a wrong text";
}

}  // namespace
}  // namespace verez
