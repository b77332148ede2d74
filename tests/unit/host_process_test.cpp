// What a host process does around the library: loading and unloading the
// shared object again and again, and forking while connections are open.
// Each scenario runs in a child process, whose exit code says what went
// wrong, so that the test process keeps its own library state.
#include <gtest/gtest.h>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "peer/server.h"
#include "test_support.h"

namespace verez {
namespace {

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
      // The first cycles load what stays loaded for good (the companion,
      // the loader's own bookkeeping); from then on nothing may grow.
      if (cycle == 1) {
        space_before = AddressSpaceKiB();
        fds_before = OpenDescriptors();
      }
    }
    // A pool's reservation is far above this; the loader's own growth over
    // the cycles far below.
    if (AddressSpaceKiB() - space_before > 8 * 1024) ::_exit(4);
    if (OpenDescriptors() != fds_before) ::_exit(5);
    ::_exit(0);
  }
  EXPECT_EQ(ExitCodeOf(child), 0)
      << "2: does not load; 3: a connect fails; 4: address space grows; 5: descriptors left";
}

}  // namespace
}  // namespace verez
