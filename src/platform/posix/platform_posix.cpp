// POSIX implementation of the platform layer.
#include "platform/platform.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace verez::platform {

// ---- Process attach / detach -----------------------------------------------

// POSIX sockets need no start-up; the library never touches SIGPIPE, it
// sends with MSG_NOSIGNAL (or SO_NOSIGPIPE where that is the way).
bool StartSockets() { return true; }
void StopSockets() {}

// pthread_atfork from a shared object: the loader drops the functions again
// when the object is unloaded.
void OnFork(void (*prepare)(), void (*parent)(), void (*child)()) {
  ::pthread_atfork(prepare, parent, child);
}

// A descriptor the library keeps open is never one of 0 to 2: a host that
// closed its standard streams and writes to them later (a daemon's stray
// printf) would otherwise write into the trading connection or the log, and
// one that reads its input would take the server's answer.  A descriptor
// that the system gave there is moved above them; -1 when none is free.
static int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

// ---- Stream sockets ---------------------------------------------------------

Socket OpenTcpSocket() {
  int fd = AboveStandardStreams(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd < 0) return kNoSocket;
  int one = 1;
#ifdef SO_NOSIGPIPE
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
  // Each request is one block that waits for its answer: nothing is gained
  // by holding a small segment back for more.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

Socket OpenSpxSocket() {
  // Linux removed IPX in 4.18 and no other POSIX platform we build for has
  // SPX; where the family exists the stream socket is asked for as usual.
#if defined(AF_IPX) && defined(NSPROTO_SPX)
  int fd = AboveStandardStreams(::socket(AF_IPX, SOCK_STREAM | SOCK_CLOEXEC, NSPROTO_SPX));
  return fd < 0 ? kNoSocket : fd;
#else
  return kNoSocket;
#endif
}

static int64_t MonotonicMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Polls one descriptor for `events` for at most limit_ms, going on with the
// time that is left after an interruption: the poll result (> 0 ready, 0
// the limit passed, < 0 error) and its revents.
static int PollWithin(int fd, short events, int64_t limit_ms, short *revents) {
  const int64_t end = MonotonicMs() + (limit_ms > 0 ? limit_ms : 0);
  for (;;) {
    int64_t left = end - MonotonicMs();
    if (left < 0) left = 0;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    // A poll that slept its whole (clamped) slice of a very long limit goes
    // on waiting.
    if (r == 0 && MonotonicMs() < end) continue;
    *revents = p.revents;
    return r;
  }
}

static ConnectError ErrorOf(int err) {
  switch (err) {
    case 0: return ConnectError::kNone;
    case ECONNREFUSED: return ConnectError::kRefused;
    case ETIMEDOUT: return ConnectError::kTimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH: return ConnectError::kUnreachable;
    default: return ConnectError::kOther;
  }
}

// Connects within a time limit: a non-blocking connect, a wait for the
// outcome, and the socket set back to blocking.
static bool ConnectWithin(int fd, const sockaddr *addr, socklen_t len, int64_t limit_ms,
                          ConnectError *why) {
  ConnectError unused;
  if (why == nullptr) why = &unused;
  *why = ConnectError::kOther;
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  bool ok = ::connect(fd, addr, len) == 0;
  *why = ok ? ConnectError::kNone : ErrorOf(errno);
  if (!ok && (errno == EINPROGRESS || errno == EINTR)) {
    short revents = 0;
    const int r = PollWithin(fd, POLLOUT, limit_ms, &revents);
    *why = r == 0 ? ConnectError::kTimedOut : ConnectError::kOther;
    if (r > 0) {
      int err = 0;
      socklen_t el = sizeof err;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) == 0 && err == 0;
      *why = ok ? ConnectError::kNone : ErrorOf(err);
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  return ok;
}

bool ConnectIpv4(Socket s, uint32_t address_be, uint16_t port, int64_t limit_ms,
                 ConnectError *why) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address_be;
  a.sin_port = htons(port);
  return ConnectWithin(static_cast<int>(s), reinterpret_cast<sockaddr *>(&a), sizeof a,
                       limit_ms, why);
}

bool ConnectIpx(Socket s, const uint8_t (&address)[kIpxAddressSize], int64_t limit_ms,
                ConnectError *why) {
#if defined(AF_IPX) && defined(NSPROTO_SPX)
  sockaddr_storage st{};
  std::memcpy(&st, address, kIpxAddressSize);
  return ConnectWithin(static_cast<int>(s), reinterpret_cast<sockaddr *>(&st), kIpxAddressSize,
                       limit_ms, why);
#else
  (void)s;
  (void)address;
  (void)limit_ms;
  if (why != nullptr) *why = ConnectError::kOther;
  return false;
#endif
}

bool LocalIpv4(Socket s, uint8_t (&address)[4], uint16_t *port) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(static_cast<int>(s), reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    return false;
  }
  std::memcpy(address, &a.sin_addr.s_addr, 4);
  *port = ntohs(a.sin_port);
  return true;
}

bool LocalIpx(Socket s, uint8_t (&node)[6], uint16_t *socket_number) {
  (void)s;
  std::memset(node, 0, sizeof node);
  *socket_number = 0;
  return false;
}

uint32_t InetAddr(const char *text) {
  // inet_addr's own rules (it also accepts the shortened and octal forms);
  // INADDR_NONE for a malformed text, which then fails to connect.
  return ::inet_addr(text);
}

// A send that does not block, and a poll for room only when there is none:
// a request goes out in one call as before.
long SendWaiting(Socket s, const void *data, size_t length, int64_t milliseconds) {
  const int fd = static_cast<int>(s);
#ifdef MSG_NOSIGNAL
  const int flags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
  const int flags = MSG_DONTWAIT;
#endif
  bool waited = false;
  for (;;) {
    const ssize_t n = ::send(fd, data, length, flags);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return -1;
    if (waited) return 0;
    short revents = 0;
    const int r = PollWithin(fd, POLLOUT, milliseconds, &revents);
    if (r < 0 || (revents & POLLNVAL) != 0) return -1;
    if (r == 0) return 0;
    // Room, or an error that the next send reports.
    waited = true;
  }
}

long ReceiveSome(Socket s, void *data, size_t length) {
  for (;;) {
    ssize_t n = ::recv(static_cast<int>(s), data, length, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool SetReceiveLimit(Socket s, int64_t milliseconds) {
  if (milliseconds <= 0) return false;
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(milliseconds / 1000);
  limit.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  return ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

long ReceiveWaiting(Socket s, void *data, size_t length, bool wait) {
  const ssize_t n = ::recv(static_cast<int>(s), data, length, wait ? 0 : MSG_DONTWAIT);
  if (n > 0) return static_cast<long>(n);
  if (n == 0) return -1;  // the peer closed
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
  // With a receive limit set, a signal ends the wait instead of restarting
  // it; the caller waits for the rest of its time by other means.
  if (errno == EINTR) return -2;
  return -1;
}

int WaitReadable(Socket s, int64_t milliseconds) {
  // poll rather than select: a descriptor above FD_SETSIZE in a busy host
  // must not write outside an fd_set.
  short revents = 0;
  const int r = PollWithin(static_cast<int>(s), POLLIN, milliseconds, &revents);
  if (r < 0) return -1;
  if (r == 0) return 0;
  if (revents & POLLNVAL) return -1;
  // Readable, or an error / hang-up that the next recv reports.
  return 1;
}

void CloseSocket(Socket s) {
  if (s != kNoSocket) ::close(static_cast<int>(s));
}

// ---- Cross-process named lock -------------------------------------------------

// An exclusive flock on a file of the user's own: in the user's runtime
// directory ($XDG_RUNTIME_DIR) when there is one, otherwise in /tmp under a
// name with the user id.  The kernel drops the lock when its holder dies,
// so a process killed while holding it blocks nobody.  flock excludes other
// processes; the threads of this process, which share the descriptor, are
// excluded by a mutex taken first.
namespace {
struct FileLock {
  int fd = -1;
  pthread_mutex_t threads = PTHREAD_MUTEX_INITIALIZER;
};
}  // namespace

bool NamedLock::Create(const char *name) {
  char path[512];
  const char *runtime = ::getenv("XDG_RUNTIME_DIR");
  int n;
  if (runtime != nullptr && runtime[0] == '/') {
    n = std::snprintf(path, sizeof path, "%s/%s.lock", runtime, name);
  } else {
    n = std::snprintf(path, sizeof path, "/tmp/%s-%lu.lock", name,
                      static_cast<unsigned long>(::geteuid()));
  }
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return false;
  const int fd = AboveStandardStreams(::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd < 0) return false;
  // Only a plain file of this user's: a name planted by someone else in a
  // shared directory is refused, not used.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return false;
  }
  auto *lock = new (std::nothrow) FileLock;
  if (lock == nullptr) {
    ::close(fd);
    return false;
  }
  lock->fd = fd;
  impl_ = lock;
  return true;
}

void NamedLock::Destroy() {
  auto *lock = static_cast<FileLock *>(impl_);
  if (lock == nullptr) return;
  ::close(lock->fd);
  delete lock;
  impl_ = nullptr;
}

void NamedLock::Take() {
  auto *lock = static_cast<FileLock *>(impl_);
  if (lock == nullptr) return;
  ::pthread_mutex_lock(&lock->threads);
  while (::flock(lock->fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void NamedLock::Release() {
  auto *lock = static_cast<FileLock *>(impl_);
  if (lock == nullptr) return;
  ::flock(lock->fd, LOCK_UN);
  ::pthread_mutex_unlock(&lock->threads);
}

void NamedLock::HoldForFork() {
  auto *lock = static_cast<FileLock *>(impl_);
  if (lock != nullptr) ::pthread_mutex_lock(&lock->threads);
}

void NamedLock::ResumeAfterFork() {
  auto *lock = static_cast<FileLock *>(impl_);
  if (lock != nullptr) ::pthread_mutex_unlock(&lock->threads);
}

// ---- In-process mutex -----------------------------------------------------------

static_assert(sizeof(pthread_mutex_t) <= 64);

Mutex::Mutex() { new (storage_) pthread_mutex_t(PTHREAD_MUTEX_INITIALIZER); }
Mutex::~Mutex() { ::pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t *>(storage_)); }
void Mutex::Lock() { ::pthread_mutex_lock(reinterpret_cast<pthread_mutex_t *>(storage_)); }
void Mutex::Unlock() { ::pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t *>(storage_)); }

// pthread_self is the address of the thread's control block on the
// platforms we build for: never 0 or 1.
uintptr_t CurrentThreadToken() { return reinterpret_cast<uintptr_t>(::pthread_self()); }

// ---- Per-thread storage -----------------------------------------------------------

// Each thread's area is a block of the heap that a thread-specific key
// names; the key's destructor gives it back when the thread ends.  (A
// thread_local of a library loaded with dlopen is allocated by the loader at
// the thread's first use, and a loader that finds no memory then ends the
// process.)  The unload of the library deletes the key, so that no thread's
// end calls into unloaded code, and leaves the blocks of the threads still
// running where they are: the unload may be the process's exit, during which
// such a thread may still be writing a money text into its block.  A reload
// makes a new key, and those threads a new block each.
namespace {

pthread_once_t g_area_once = PTHREAD_ONCE_INIT;
pthread_key_t g_area_key;
std::atomic<bool> g_area_key_made{false};

// The key's destructor: a thread with an area ends.
void EndArea(void *area) { std::free(area); }

void MakeAreaKey() { g_area_key_made = ::pthread_key_create(&g_area_key, EndArea) == 0; }

__attribute__((destructor)) void EndThreadAreas() {
  if (g_area_key_made.exchange(false)) ::pthread_key_delete(g_area_key);
}

}  // namespace

void *ThreadArea() {
  ::pthread_once(&g_area_once, MakeAreaKey);
  if (!g_area_key_made) return nullptr;
  void *block = ::pthread_getspecific(g_area_key);
  if (block != nullptr) return block;
  // calloc's blocks are aligned for any type, 16 bytes on x86-64.
  block = std::calloc(1, kThreadAreaSize);
  if (block == nullptr) return nullptr;
  if (::pthread_setspecific(g_area_key, block) != 0) {
    std::free(block);
    return nullptr;
  }
  return block;
}

// ---- Memory ---------------------------------------------------------------------

size_t PageSize() {
  const long n = ::sysconf(_SC_PAGESIZE);
  return n > 0 ? static_cast<size_t>(n) : 4096;
}

void *ReserveMemory(size_t bytes) {
  void *p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool CommitMemory(void *at, size_t bytes) {
  return ::mprotect(at, bytes, PROT_READ | PROT_WRITE) == 0;
}

void DecommitMemory(void *at, size_t bytes) {
  // A fresh mapping over the range drops its pages at once and leaves it
  // untouchable, as it was when reserved.
  ::mmap(at, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

void ReleaseMemory(void *at, size_t bytes) {
  if (at != nullptr) ::munmap(at, bytes);
}

// ---- Dynamic loading ------------------------------------------------------------

void *LoadLibraryByName(const char *file_name, char *error, size_t error_capacity) {
  // A bare file name: the loader searches its normal path
  // (LD_LIBRARY_PATH, the run paths, the cache, the system directories).
  void *library = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && error != nullptr && error_capacity > 0) {
    const char *text = ::dlerror();
    std::snprintf(error, error_capacity, "%s", text != nullptr ? text : "unknown error");
  }
  return library;
}

void *FindEntry(void *library, const char *entry_name) {
  if (library == nullptr) return nullptr;
  return ::dlsym(library, entry_name);
}

void UnloadLibrary(void *library) {
  if (library != nullptr) ::dlclose(library);
}

// ---- Clock ----------------------------------------------------------------------

static std::atomic<int64_t> g_fixed_clock{0};

void SetFixedClockForTesting(int64_t seconds_since_1970) { g_fixed_clock = seconds_since_1970; }

// The seconds and the milliseconds left in them come from one clock
// (CLOCK_REALTIME, which time() reads too), so that a wait until the second
// ends finds NowSeconds() moved on when it returns.
int64_t NowSeconds() {
  const int64_t fixed = g_fixed_clock.load();
  if (fixed != 0) return fixed;
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec);
}

int64_t MillisecondsLeftInSecond() {
  if (g_fixed_clock.load() != 0) return 1000;
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return 1000 - t.tv_nsec / 1000000;
}

int64_t MonotonicMilliseconds() { return MonotonicMs(); }

LocalDate Today() {
  time_t t = static_cast<time_t>(NowSeconds());
  tm parts{};
  ::localtime_r(&t, &parts);
  return LocalDate{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

// Sleeps until a point of the monotonic clock: a signal that interrupts the
// sleep does not move that point, however often it comes.  (A relative
// sleep started again with the time that was left loses a little at each
// interruption, and under a fast interval timer it would not end at all.)
void SleepMilliseconds(uint32_t ms) {
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += static_cast<time_t>(ms / 1000);
  until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_nsec -= 1000000000L;
    ++until.tv_sec;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// ---- Files and settings ---------------------------------------------------------

namespace {

// A write to a pipe whose reader has gone raises SIGPIPE, and a write to a
// file that has reached the process's file-size limit (RLIMIT_FSIZE: ulimit
// -f, a service manager's limit) raises SIGXFSZ; the default action of
// either ends the process: the host's, which asked for neither.  While a
// write to the log runs, the signal it may raise is held back on the
// writing thread; one that the write raised (EPIPE, EFBIG) is taken before
// the thread's mask is given back, one that was pending before is left
// pending.  Nothing is done for a file without a limit.
class WriteSignalHeld {
 public:
  // signal: SIGPIPE, SIGXFSZ, or 0 for none.
  explicit WriteSignalHeld(int signal) : signal_(signal) {
    if (signal_ == 0) return;
    sigemptyset(&held_);
    sigaddset(&held_, signal_);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    was_pending_ = sigismember(&pending, signal_) == 1;
    ::pthread_sigmask(SIG_BLOCK, &held_, &kept_mask_);
  }
  ~WriteSignalHeld() {
    if (signal_ == 0) return;
    if (raised_ && !was_pending_) {
      const timespec none{};
      while (::sigtimedwait(&held_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &kept_mask_, nullptr);
  }
  WriteSignalHeld(const WriteSignalHeld &) = delete;
  WriteSignalHeld &operator=(const WriteSignalHeld &) = delete;
  // After a failed write: whether it raised the signal.
  void Failed(int error) {
    raised_ = raised_ || (signal_ == SIGPIPE && error == EPIPE) ||
              (signal_ == SIGXFSZ && error == EFBIG);
  }

 private:
  int signal_;
  bool was_pending_ = false;
  bool raised_ = false;
  sigset_t held_{};
  sigset_t kept_mask_{};
};

}  // namespace

bool AppendFile::Open(const char *path) {
  Close();
  // Opened without waiting: a named pipe that nobody reads would hold a
  // blocking open (and the connect with it) until a reader came; without
  // waiting it fails (ENXIO), as a file that cannot be opened does.  The
  // writes then block as on any descriptor.
  int fd = AboveStandardStreams(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644));
  if (fd < 0) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  pipe_ = known && S_ISFIFO(st.st_mode);
  // The file-size limit as the process has it when the log is opened (a
  // limit is inherited and set before a host starts; each new connection
  // opens the log again).
  rlimit size_limit{};
  size_limited_ = known && S_ISREG(st.st_mode) && ::getrlimit(RLIMIT_FSIZE, &size_limit) == 0 &&
                  size_limit.rlim_cur != RLIM_INFINITY;
  handle_ = reinterpret_cast<void *>(static_cast<intptr_t>(fd) + 1);
  return true;
}

void AppendFile::Write(const char *data, size_t length) {
  if (handle_ == nullptr) return;
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle_) - 1);
  // One write call per line, so lines of different connections never
  // interleave inside a line; O_APPEND makes each land at the end.  The
  // descriptor is unbuffered, so the line is flushed as it is written.
  WriteSignalHeld held(pipe_ ? SIGPIPE : size_limited_ ? SIGXFSZ : 0);
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) held.Failed(errno);
    if (n <= 0) return;
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void AppendFile::WriteGather(const ByteSpan *spans, size_t count) {
  if (handle_ == nullptr || count == 0 || count > kMaxGatherSpans) return;
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle_) - 1);
  iovec io[kMaxGatherSpans];
  for (size_t i = 0; i < count; ++i) {
    io[i].iov_base = const_cast<void *>(spans[i].data);
    io[i].iov_len = spans[i].length;
  }
  // One writev to a descriptor opened for appending lands all its bytes
  // together at the end of the file; a short write (a full disk, a signal)
  // goes on from where it stopped.
  iovec *at = io;
  size_t left = count;
  WriteSignalHeld held(pipe_ ? SIGPIPE : size_limited_ ? SIGXFSZ : 0);
  while (left > 0) {
    ssize_t n = ::writev(fd, at, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) held.Failed(errno);
    if (n <= 0) return;
    size_t done = static_cast<size_t>(n);
    while (left > 0 && done >= at->iov_len) {
      done -= at->iov_len;
      ++at;
      --left;
    }
    if (left > 0) {
      at->iov_base = static_cast<char *>(at->iov_base) + done;
      at->iov_len -= done;
    }
  }
}

void AppendFile::Close() {
  if (handle_ == nullptr) return;
  ::close(static_cast<int>(reinterpret_cast<intptr_t>(handle_) - 1));
  handle_ = nullptr;
  pipe_ = false;
  size_limited_ = false;
}

long ReadFileAt(const char *path, uint64_t offset, char *buffer, size_t capacity) {
  if (capacity == 0) return -1;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t total = 0;
  while (total + 1 < capacity) {
    ssize_t n = ::pread(fd, buffer + total, capacity - 1 - total,
                        static_cast<off_t>(offset + total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A folder opens here and its read fails (EISDIR): a file that
      // cannot be read, as on Windows, not an empty one.
      ::close(fd);
      buffer[0] = '\0';
      return -1;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(fd);
  buffer[total] = '\0';
  return static_cast<long>(total);
}

bool GetEnvironment(const char *name, char *buffer, size_t capacity, size_t *length) {
  const char *value = ::getenv(name);
  if (value == nullptr) return false;
  const size_t n = std::strlen(value);
  const size_t kept = n < capacity ? n : capacity - 1;
  std::memcpy(buffer, value, kept);
  buffer[kept] = '\0';
  *length = n;
  return true;
}

bool LibraryDirectory(char *buffer, size_t capacity) {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void *>(&LibraryDirectory), &info) == 0 ||
      info.dli_fname == nullptr) {
    return false;
  }
  const char *name = info.dli_fname;
  const char *slash = std::strrchr(name, '/');
  size_t n = slash ? static_cast<size_t>(slash - name) + 1 : 0;
  if (n == 0) {
    // Loaded by a bare name from the current directory.
    if (capacity < 3) return false;
    std::memcpy(buffer, "./", 3);
    return true;
  }
  if (n + 1 > capacity) return false;
  std::memcpy(buffer, name, n);
  buffer[n] = '\0';
  return true;
}

const char *CurrentDirectoryPrefix() { return "./"; }

}  // namespace verez::platform
