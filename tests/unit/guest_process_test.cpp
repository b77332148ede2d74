// The library as a guest in its host's process: loaded, used and unloaded
// by a real host (the shared object, through dlopen, in a child process of
// the test), it leaves the host's process state as it found it and keeps
// its descriptors out of the programs the host runs.  Each scenario runs in
// a child process, whose exit code says what went wrong.
#include <gtest/gtest.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "log_support.h"
#include "peer/server.h"
#include "platform/platform.h"
#include "test_support.h"
#include "verez/verez.h"
#include "verez/xsocket/activity_log.h"

extern char **environ;

namespace verez {
namespace {

int ExitCodeOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The open descriptors of the calling process: what each names.
std::map<int, std::string> Descriptors() {
  std::map<int, std::string> fds;
  DIR *d = ::opendir("/proc/self/fd");
  if (d == nullptr) return fds;
  const int own = ::dirfd(d);
  while (dirent *e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd == own) continue;
    char target[512] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    (void)!::readlink(link.c_str(), target, sizeof target - 1);
    fds[fd] = target;
  }
  ::closedir(d);
  return fds;
}

// Whether the companion library is loaded in the calling process.
bool CompanionLoaded() {
  void *companion = ::dlopen("DU20RAVA.DLL", RTLD_NOW | RTLD_NOLOAD);
  if (companion != nullptr) ::dlclose(companion);
  return companion != nullptr;
}

int Threads() {
  DIR *d = ::opendir("/proc/self/task");
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent *e = ::readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
  ::closedir(d);
  return n;
}

// Everything of the process's state that a guest library must leave as it
// found it, as one text per part, so that a difference names its part.
std::map<std::string, std::string> ProcessState() {
  std::map<std::string, std::string> s;
  sigset_t mask;
  sigset_t pending;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  ::sigpending(&pending);
  std::string masked;
  std::string waiting;
  std::string actions;
  for (int sig = 1; sig < NSIG; ++sig) {
    masked += sigismember(&mask, sig) == 1 ? '1' : '0';
    waiting += sigismember(&pending, sig) == 1 ? '1' : '0';
    struct sigaction a{};
    if (::sigaction(sig, nullptr, &a) == 0) {
      actions += std::to_string(reinterpret_cast<uintptr_t>(a.sa_handler)) + "/" +
                 std::to_string(a.sa_flags) + " ";
    }
  }
  s["signal mask"] = masked;
  s["pending signals"] = waiting;
  s["signal actions"] = actions;
  const mode_t mask_bits = ::umask(022);
  ::umask(mask_bits);
  s["umask"] = std::to_string(mask_bits);
  char cwd[4096] = {};
  s["working directory"] = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?";
  std::string env;
  for (char **e = environ; *e != nullptr; ++e) env += std::string(*e) + "\n";
  s["environment"] = env;
  std::string limits;
  for (int r = 0; r < RLIMIT_NLIMITS; ++r) {
    rlimit l{};
    ::getrlimit(r, &l);
    limits += std::to_string(l.rlim_cur) + "/" + std::to_string(l.rlim_max) + " ";
  }
  s["resource limits"] = limits;
  s["locale"] = std::setlocale(LC_ALL, nullptr);
  s["thread locale"] = std::to_string(reinterpret_cast<uintptr_t>(::uselocale(nullptr)));
  std::string streams;
  for (FILE *f : {stdin, stdout, stderr}) {
    streams += std::to_string(::__fbufsize(f)) + "/" + std::to_string(::__flbf(f)) + "/" +
               std::to_string(::fileno(f)) + " ";
  }
  s["standard streams"] = streams;
  s["threads"] = std::to_string(Threads());
  return s;
}

// The parts of `after` that differ from `before`, one line each.
std::string Changes(const std::map<std::string, std::string> &before,
                    const std::map<std::string, std::string> &after) {
  std::string changes;
  for (const auto &[part, value] : before) {
    if (after.at(part) != value) changes += part + "\n";
  }
  return changes;
}

// Writes a report line for the parent to read (a file: the child's standard
// streams are under test).
void Report(const char *path, const std::string &text) {
  FILE *f = std::fopen(path, "a");
  if (f == nullptr) return;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

using InitSystemFn = int32_t (*)(uint32_t);
using ConnectFn = int32_t (*)(const ServerAddr *, VQHandle *, const int32_t *);
using RequestFn = int32_t (*)(RequestRecord *, VQHandle);
using ReleaseFn = int32_t (*)(VQHandle);

// How the day's log is set up for a scenario: how the library's writes to
// it end.
enum class DayLog {
  kFile,         // a file: every write lands
  kPipeNoReader, // a named pipe whose reader goes once the log is open: EPIPE
  kFileAtLimit,  // a file under a file-size limit it has reached: EFBIG
};

struct GuestCase {
  const char *name;
  DayLog log;
};

class GuestProcess : public ::testing::TestWithParam<GuestCase> {};

// A host that loads the library, connects (one entry refused, so that a
// connect failure is noted too), requests, releases, and unloads it: its
// process state is the same after each step as before the load, every
// descriptor the library holds is closed at exec and off 0 to 2, and
// nothing goes to its standard output or error.  The descriptors and the
// threads are the same after the unload as before the load.  Exit codes: 2
// the library does not load, 3 a call fails, 4 the process state changed,
// 5 a descriptor is not closed at exec, 6 standard output or error was
// written, 7 descriptors are left after the unload, 8 the scenario cannot
// be set up, 9 the companion library that the library loaded stays loaded
// after the unload, 10 a fork after the unload fails.
TEST_P(GuestProcess, LeavesTheHostsProcessStateAndDescriptorsAsItFoundThem) {
  const GuestCase c = GetParam();
  peer::Server server;
  char dir[] = "/tmp/verez-guest-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string report = std::string(dir) + "/report";
  const std::string out = std::string(dir) + "/out";
  const uint16_t port = server.port();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(30);
    if (::chdir(dir) != 0) ::_exit(8);
    // Standard output and error go to a file that must stay empty.
    const int sink = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (sink < 0 || ::dup2(sink, 1) < 0 || ::dup2(sink, 2) < 0) ::_exit(8);
    ::close(sink);
    ::setenv("VEREZ_LOG", "blocks", 1);
    const platform::LocalDate today = platform::Today();
    char day[32];
    activity_log::FileNameFor(today.year, today.month, today.day, day, sizeof day);
    int reader = -1;
    if (c.log == DayLog::kPipeNoReader) {
      if (::mkfifo(day, 0600) != 0) ::_exit(8);
      reader = ::open(day, O_RDONLY | O_NONBLOCK);
      if (reader < 0) ::_exit(8);
    }
    if (c.log == DayLog::kFileAtLimit) {
      const int f = ::open(day, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (f < 0 || ::write(f, "full\r\n", 6) != 6) ::_exit(8);
      ::close(f);
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = 6;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(8);
    }
    auto fds_before = Descriptors();
    const auto before = ProcessState();
    const bool companion_before = CompanionLoaded();
    auto check = [&](const char *step) {
      const std::string changes = Changes(before, ProcessState());
      if (changes.empty()) return;
      Report(report.c_str(), std::string(step) + ": " + changes);
      ::_exit(4);
    };
    void *library = ::dlopen(VEREZ_TEST_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) ::_exit(2);
    check("load");
    auto init = reinterpret_cast<InitSystemFn>(::dlsym(library, "VQAPI_InitSystem"));
    auto connect = reinterpret_cast<ConnectFn>(::dlsym(library, "VQAPI_Connect_MT"));
    auto request = reinterpret_cast<RequestFn>(::dlsym(library, "VQAPI_Request"));
    auto release = reinterpret_cast<ReleaseFn>(::dlsym(library, "VQ_Release"));
    if (init == nullptr || connect == nullptr || request == nullptr || release == nullptr) {
      ::_exit(2);
    }
    if (init(5) != 1) ::_exit(3);
    check("init");
    const uint16_t closed = test::ClosedPort();
    const test::Entries entries = test::ThreeOf(test::Entry("127.0.0.1", closed),
                                                test::Entry("127.0.0.1", port),
                                                test::Entry("127.0.0.1", closed));
    VQHandle h = 0;
    const int32_t slot = 3;
    if (connect(entries.data(), &h, &slot) != 0) ::_exit(3);
    check("connect");
    if (reader >= 0) {
      ::close(reader);
      fds_before.erase(reader);
    }
    RequestRecord r{};
    r.request_type = 1;
    for (int i = 0; i < 3; ++i) {
      if (request(&r, h) != 1) ::_exit(3);
    }
    check("request");
    for (const auto &[fd, target] : Descriptors()) {
      if (fds_before.count(fd) != 0) continue;
      if (fd <= 2 || (::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) {
        Report(report.c_str(), "descriptor " + std::to_string(fd) + " " + target + "\n");
        ::_exit(5);
      }
    }
    if (release(h) != 0) ::_exit(3);
    check("release");
    ::dlclose(library);
    check("unload");
    const auto fds_after = Descriptors();
    if (fds_after != fds_before) {
      for (const auto &[fd, target] : fds_after) {
        if (fds_before.count(fd) == 0) Report(report.c_str(), target + "\n");
      }
      ::_exit(7);
    }
    if (!companion_before && CompanionLoaded()) ::_exit(9);
    // The library's fork handlers went with it: a fork runs none of its
    // unloaded code.
    const pid_t grandchild = ::fork();
    if (grandchild == 0) ::_exit(0);
    if (grandchild < 0 || ExitCodeOf(grandchild) != 0) ::_exit(10);
    struct stat st{};
    if (::stat(out.c_str(), &st) != 0 || st.st_size != 0) ::_exit(6);
    ::_exit(0);
  }
  const int code = ExitCodeOf(child);
  const std::string what = test::ReadFile(report.c_str());
  const std::string printed = test::ReadFile(out.c_str());
  std::system(("rm -rf " + std::string(dir)).c_str());
  EXPECT_EQ(code, 0) << what << printed
                     << "4: process state changed; 5: not closed at exec; 6: printed; "
                        "7: descriptors left after the unload; 9: the companion stays loaded; 10: a fork after the unload";
}

INSTANTIATE_TEST_SUITE_P(DayLogs, GuestProcess,
                         ::testing::Values(GuestCase{"File", DayLog::kFile},
                                           GuestCase{"PipeWithoutReader", DayLog::kPipeNoReader},
                                           GuestCase{"FileAtItsSizeLimit", DayLog::kFileAtLimit}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace verez

namespace verez {
namespace {

// Which side of a fork goes on with an inherited connection, and which
// ends its copy.
struct ForkCase {
  const char *name;
  bool child_goes_on;  // the child requests on it, the parent releases its copy
};

class GuestFork : public ::testing::TestWithParam<ForkCase> {};

// A host that forks while a connection is open: one side releases its copy
// of the connection (and, for the child, ends as a process does, with its
// exit handlers and the library's detach), the other side requests on the
// connection before and after that: its session goes on, answered each
// time.  Exit codes of the child: 3 a request, 4 the release, 5 the child's
// own connect.  The session that goes on is the one it began in, on the
// same connection of the server.
TEST_P(GuestFork, OneSideEndingItsCopyOfAConnectionLeavesTheOthersSession) {
  const ForkCase c = GetParam();
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  ::setenv("VEREZ_LOG", "off", 1);
  peer::Server server;
  const test::Entries e = test::ToServer(server);
  VQHandle h = test::ConnectTo(server, 7);
  ASSERT_NE(h, 0u);
  RequestRecord r{};
  r.request_type = 1;
  ASSERT_EQ(VQAPI_Request(&r, h), 1);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    ::close(go[1]);
    if (c.child_goes_on) {
      char byte;
      (void)!::read(go[0], &byte, 1);  // the parent has released its copy
      for (int i = 0; i < 3; ++i) {
        if (VQAPI_Request(&r, h) != 1) ::_exit(3);
      }
      if (VQ_Release(h) != 0) ::_exit(4);
    } else {
      if (VQ_Release(h) != 0) ::_exit(4);
      // A connection of its own, left open to the detach at its exit.
      int32_t slot = 8;
      VQHandle own = 0;
      if (VQAPI_Connect_MT(e.data(), &own, &slot) != 0) ::_exit(5);
      if (VQAPI_Request(&r, own) != 1) ::_exit(3);
    }
    std::exit(0);
  }
  ::close(go[0]);
  if (c.child_goes_on) {
    EXPECT_EQ(VQ_Release(h), 0);
    ::close(go[1]);
    EXPECT_EQ(ExitCodeOf(child), 0) << "3: a request failed; 4: the release";
  } else {
    ::close(go[1]);
    EXPECT_EQ(ExitCodeOf(child), 0) << "3: a request failed; 4: the release; 5: the connect";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(VQAPI_Request(&r, h), 1) << i;
    EXPECT_EQ(VQ_Release(h), 0);
  }
  ::unsetenv("VEREZ_LOG");
  // The side that went on did so in the session it began in: its requests
  // came on the first connection, without a reconnection (which would
  // hide a session the other side broke); the child's own connection is
  // the only other one.
  int on_first = 0;
  for (const auto &logged : server.Requests()) on_first += logged.connection == 0 ? 1 : 0;
  EXPECT_EQ(on_first, 4);
  EXPECT_EQ(server.KeyExchanges().size(), c.child_goes_on ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Sides, GuestFork,
                         ::testing::Values(ForkCase{"ParentGoesOn", false},
                                           ForkCase{"ChildGoesOn", true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace verez
