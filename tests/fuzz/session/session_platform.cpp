// A stand-in for the platform layer (src/platform/platform.h) that the
// session fuzz target and its replay test link in place of the POSIX one.
//
// Sockets are one virtual connection to a scripted server: what the server
// sends comes from the script's events, encrypted here as it is played (the
// key follows the connection's key exchange, watched in the client's own
// requests).  The clock is virtual: waits advance it instead of sleeping.
// The activity log goes to a sink that only counts.  Memory, mutexes and
// the thread token are the real ones.
//
// In recording mode the connection goes to a real server on 127.0.0.1 and
// what it sends is kept as events.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/codec.h"
#include "fuzz/session/session.h"
#include "platform/platform.h"

namespace verez::session::net {
namespace {

constexpr char kBaseKey[] = "PX41LUMO";
constexpr int64_t kEpochSeconds = 1766000000;  // December 2025
constexpr platform::Socket kFirstSocket = 100;

[[noreturn]] void Finding(const char *what) {
  std::fprintf(stderr, "session finding: %s\n", what);
  std::abort();
}

struct Connection {
  bool open = false;
  platform::Socket socket = platform::kNoSocket;
  int real_fd = -1;
  uint16_t local_port = 0;
  peer::Key first{};
  peer::Key key{};
  bool key_exchange_pending = false;
  std::string from_client;  // request bytes not yet a whole block
  // Server to client.
  std::string pending;
  size_t pending_at = 0;
  int64_t ready_at = 0;
  bool closed = false;
  bool reset = false;
  size_t split = 0;
  int64_t trickle_ms = 0;
  std::string recorded;  // recording: bytes not yet a whole block
};

struct State {
  const std::vector<Event> *events = nullptr;
  size_t next = 0;
  int64_t now = 0;
  int64_t call_start = 0;
  int64_t call_limit = -1;  // -1: no call runs
  // The longest the library may wait without anything happening on a
  // connection (its socket opened or closed, a connect ending, bytes handed
  // to the library or taken from it), and when that last happened.
  int64_t wait_limit = -1;
  int64_t last_progress = 0;
  bool refuse_next = false;
  bool stall_next = false;
  bool send_fail_next = false;
  Connection c;
  int connections = 0;
  int open_sockets = 0;
  // Recording.
  uint16_t record_port = 0;
  std::vector<Event> recording;
};

State g;

bool Recording() { return g.record_port != 0; }

void Advance(int64_t ms) {
  if (ms <= 0) return;
  g.now += ms;
  if (g.call_limit >= 0 && g.now - g.call_start > g.call_limit) {
    std::fprintf(stderr, "session finding: a call held the thread %lld ms, beyond its bound of %lld ms\n",
                 static_cast<long long>(g.now - g.call_start), static_cast<long long>(g.call_limit));
    std::abort();
  }
  if (g.wait_limit >= 0 && g.now - g.last_progress > g.wait_limit) {
    std::fprintf(stderr,
                 "session finding: a wait with nothing coming or going ran %lld ms, beyond its bound of %lld ms\n",
                 static_cast<long long>(g.now - g.last_progress), static_cast<long long>(g.wait_limit));
    std::abort();
  }
}

// Something happened on the connection: a wait ends here.
void Progress() { g.last_progress = g.now; }

peer::Key Wrong(peer::Key k) {
  for (auto &b : k) b ^= 0x5A;
  return k;
}

// The client's key exchange shows in its requests: the server's text answer
// to it brings the key the connection uses from then on.
void WatchRequests(Connection &c, const void *data, size_t length) {
  c.from_client.append(static_cast<const char *>(data), length);
  while (c.from_client.size() >= peer::kBlockSize) {
    peer::Block b;
    std::memcpy(b.data(), c.from_client.data(), b.size());
    c.from_client.erase(0, b.size());
    for (const peer::Key &k : {c.key, c.first}) {
      const peer::Request r = peer::ParseRequest(b, k);
      if (r.checksum_ok) {
        c.key_exchange_pending = r.function_number == peer::kKeyExchangeFunction;
        break;
      }
    }
  }
}

void AfterAnswerBlock(Connection &c, uint8_t flags, bool error, const std::string &payload) {
  if (!c.key_exchange_pending || error) return;
  if ((flags & (peer::kEndOfRun | peer::kKindMask)) != (peer::kEndOfRun | peer::kKindText)) return;
  peer::Key k{};
  std::memcpy(k.data(), payload.data(), std::min(payload.size(), k.size()));
  c.key = k;
  c.key_exchange_pending = false;
}

// Plays events until the connection has bytes to give, is closed, or the
// script has ended.
void Materialize(Connection &c) {
  while (c.pending_at >= c.pending.size() && !c.closed && !c.reset && g.events != nullptr &&
         g.next < g.events->size()) {
    const Event &e = (*g.events)[g.next];
    // Connect and send faults wait for their call.
    if (e.kind == kRefuse || e.kind == kStall || e.kind == kSendFail) return;
    ++g.next;
    switch (e.kind) {
      case kBlock: {
        peer::AnswerBlock a;
        a.flags = e.flags;
        a.payload = e.bytes;
        a.error_flag = (e.control & kErrorBit) ? 1 : 0;
        a.declared_length = e.value;
        const uint8_t which = e.control & kKeyMask;
        a.corrupt_checksum = which == kKeyBadSum;
        const peer::Key k = which == kKeyFirst ? c.first : which == kKeyWrong ? Wrong(c.key) : c.key;
        const peer::Block wire = peer::EncodeAnswer(a, k);
        c.pending.assign(reinterpret_cast<const char *>(wire.data()), wire.size());
        c.pending_at = 0;
        if (which != kKeyWrong && which != kKeyBadSum) {
          AfterAnswerBlock(c, e.flags, a.error_flag != 0, e.bytes);
        }
        break;
      }
      case kRaw:
        c.pending = e.bytes;
        c.pending_at = 0;
        break;
      case kSplit:
        c.split = e.value;
        break;
      case kPause:
        c.ready_at = std::max(c.ready_at, g.now) + e.value;
        break;
      case kTrickle:
        c.trickle_ms = e.value;
        break;
      case kClose:
        c.closed = true;
        break;
      case kReset:
        c.reset = true;
        break;
      default:
        break;
    }
  }
}

bool Readable(Connection &c) {
  Materialize(c);
  if (c.pending_at < c.pending.size()) return c.ready_at <= g.now;
  return c.closed || c.reset;
}

void Record(Event e) { g.recording.push_back(std::move(e)); }

void RecordReceived(Connection &c, const char *data, size_t n) {
  c.recorded.append(data, n);
  while (c.recorded.size() >= peer::kBlockSize) {
    peer::Block b;
    std::memcpy(b.data(), c.recorded.data(), b.size());
    c.recorded.erase(0, b.size());
    Event e;
    bool ok = false;
    peer::Block plain = peer::Open(b, c.key, &ok);
    uint8_t which = kKeyConnection;
    if (!ok) {
      plain = peer::Open(b, c.first, &ok);
      which = kKeyFirst;
    }
    if (!ok) {
      e.kind = kRaw;
      e.bytes.assign(reinterpret_cast<const char *>(b.data()), b.size());
      e.value = static_cast<uint16_t>(b.size());
      Record(std::move(e));
      continue;
    }
    const peer::AnswerBlock a = peer::ParseAnswer(b, which == kKeyFirst ? c.first : c.key);
    e.kind = kBlock;
    e.flags = a.flags;
    e.control = static_cast<uint8_t>(which | (a.error_flag != 0 ? kErrorBit : 0));
    e.value = static_cast<uint16_t>(plain[10] | (plain[11] << 8));
    e.bytes = a.payload;
    AfterAnswerBlock(c, a.flags, a.error_flag != 0, a.payload);
    Record(std::move(e));
  }
}

int64_t RealMilliseconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

void Reset(const std::vector<Event> *events, int64_t start_ms) {
  g.events = events;
  g.next = 0;
  g.now = start_ms;
  g.call_start = start_ms;
  g.call_limit = -1;  // none until a call begins
  g.wait_limit = -1;
  g.last_progress = start_ms;
  g.refuse_next = g.stall_next = g.send_fail_next = false;
  g.c = Connection{};
  g.connections = 0;
}

int64_t Now() { return Recording() ? RealMilliseconds() : g.now; }

void BeginCall(int64_t limit_ms, int64_t wait_limit_ms) {
  g.call_start = g.now;
  g.call_limit = limit_ms;
  g.wait_limit = wait_limit_ms;
  Progress();
}

int OpenSockets() { return g.open_sockets; }

void RecordFrom(uint16_t port) { g.record_port = port; }

std::vector<Event> TakeRecording() { return std::move(g.recording); }

}  // namespace verez::session::net

namespace verez::platform {

using namespace verez::session;
using session::net::g;

bool StartSockets() { return true; }
void StopSockets() {}
void OnFork(void (*)(), void (*)(), void (*)()) {}

Socket OpenTcpSocket() {
  int fd = -1;
  if (net::Recording()) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kNoSocket;
  }
  // One connection at a time: a socket still open is the library's to
  // close first.
  if (g.c.socket != kNoSocket) net::Finding("a second socket while one is open");
  g.c = net::Connection{};
  net::Progress();  // waits on a new connection begin
  g.c.socket = net::kFirstSocket + g.connections;
  g.c.real_fd = fd;
  ++g.open_sockets;
  return g.c.socket;
}

Socket OpenSpxSocket() { return kNoSocket; }

bool ConnectIpv4(Socket s, uint32_t address_be, uint16_t port, int64_t limit_ms,
                 ConnectError *why) {
  (void)address_be;
  if (s != g.c.socket) net::Finding("connect on a socket that is not open");
  ConnectError dummy;
  if (why == nullptr) why = &dummy;
  if (net::Recording()) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(net::g.record_port);
    (void)port;
    if (::connect(g.c.real_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      Event e;
      e.kind = kRefuse;
      net::Record(e);
      *why = ConnectError::kRefused;
      return false;
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(g.c.real_fd, reinterpret_cast<sockaddr *>(&local), &len);
    g.c.local_port = ntohs(local.sin_port);
  } else {
    if (g.events != nullptr && g.next < g.events->size()) {
      const EventKind k = (*g.events)[g.next].kind;
      if (k == kRefuse) {
        ++g.next;
        net::Progress();
        *why = ConnectError::kRefused;
        return false;
      }
      if (k == kStall) {
        ++g.next;
        net::Advance(std::max<int64_t>(limit_ms, 0));
        net::Progress();
        *why = ConnectError::kTimedOut;
        return false;
      }
    }
    g.c.local_port = static_cast<uint16_t>(40000 + g.connections % 20000);
  }
  ++g.connections;
  net::Progress();
  g.c.open = true;
  g.c.first = peer::DeriveFirstKey({127, 0, 0, 1}, g.c.local_port, net::kBaseKey);
  g.c.key = g.c.first;
  return true;
}

bool ConnectIpx(Socket, const uint8_t (&)[kIpxAddressSize], int64_t, ConnectError *why) {
  if (why != nullptr) *why = ConnectError::kUnreachable;
  return false;
}

bool LocalIpv4(Socket s, uint8_t (&address)[4], uint16_t *port) {
  if (s != g.c.socket || !g.c.open) return false;
  const uint8_t loopback[4] = {127, 0, 0, 1};
  std::memcpy(address, loopback, 4);
  *port = g.c.local_port;
  return true;
}

bool LocalIpx(Socket, uint8_t (&node)[6], uint16_t *socket_number) {
  std::memset(node, 0, sizeof node);
  *socket_number = 0;
  return false;
}

uint32_t InetAddr(const char *text) { return ::inet_addr(text); }

// The scripted server takes every byte at once: a send never waits.
long SendWaiting(Socket s, const void *data, size_t length, int64_t) {
  if (s != g.c.socket) net::Finding("send on a socket that is not open");
  if (!g.c.open) return -1;  // not connected (a connect that failed): ENOTCONN
  if (net::Recording()) {
    net::WatchRequests(g.c, data, length);
    return static_cast<long>(::send(g.c.real_fd, data, length, MSG_NOSIGNAL));
  }
  if (g.events != nullptr && g.next < g.events->size() &&
      (*g.events)[g.next].kind == kSendFail) {
    ++g.next;
    return -1;
  }
  if (g.c.reset) return -1;
  net::WatchRequests(g.c, data, length);
  net::Progress();
  return static_cast<long>(length);
}

long ReceiveSome(Socket s, void *data, size_t length) {
  if (s != g.c.socket) net::Finding("recv on a socket that is not open");
  if (!g.c.open) return -1;
  if (net::Recording()) {
    const ssize_t n = ::recv(g.c.real_fd, data, length, 0);
    if (n > 0) {
      net::RecordReceived(g.c, static_cast<const char *>(data), static_cast<size_t>(n));
    } else {
      Event e;
      e.kind = n == 0 ? kClose : kReset;
      net::Record(e);
    }
    return static_cast<long>(n);
  }
  net::Connection &c = g.c;
  net::Materialize(c);
  if (c.pending_at >= c.pending.size()) {
    net::Progress();  // the end of the connection is seen
    if (c.reset) return -1;
    if (c.closed) return 0;
    // A blocking recv with nothing ever to come holds the thread for good.
    net::Finding("recv with nothing to come and the connection open");
  }
  if (c.ready_at > g.now) net::Advance(c.ready_at - g.now);  // recv blocks until then
  size_t n = std::min(length, c.pending.size() - c.pending_at);
  if (c.split != 0) n = std::min(n, c.split);
  if (c.trickle_ms != 0) {
    n = 1;
    c.ready_at = g.now + c.trickle_ms;
  }
  std::memcpy(data, c.pending.data() + c.pending_at, n);
  c.pending_at += n;
  net::Progress();
  return static_cast<long>(n);
}

int WaitReadable(Socket s, int64_t milliseconds) {
  if (s != g.c.socket) net::Finding("wait on a socket that is not open");
  if (!g.c.open) return 1;  // poll reports the error, which recv then returns
  if (net::Recording()) {
    pollfd p{g.c.real_fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::clamp<int64_t>(milliseconds, 0, 1 << 30)));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  net::Connection &c = g.c;
  if (net::Readable(c)) return 1;
  const int64_t limit = std::max<int64_t>(milliseconds, 0);
  if (c.pending_at < c.pending.size() && c.ready_at - g.now <= limit) {
    net::Advance(c.ready_at - g.now);
    return 1;
  }
  net::Advance(limit);  // nothing within the limit
  return 0;
}

// The scripted socket's receive limit: a waiting receive is a wait of that
// long and a read.  The limit is kept an eighth late, as Linux keeps a long
// one: its timer wheel rounds the expiry up to its level's granularity,
// which is up to 8/63 of the time asked for (at 250 ticks a second an 8 s
// limit may run 8.25 s, a 17 s one 19 s).
int64_t g_receive_limit_ms = 0;

bool SetReceiveLimit(Socket s, int64_t milliseconds) {
  if (s != g.c.socket) net::Finding("setsockopt on a socket that is not open");
  if (milliseconds <= 0) return false;
  g_receive_limit_ms = milliseconds;
  return true;
}

long ReceiveWaiting(Socket s, void *data, size_t length, bool wait) {
  const int w = WaitReadable(s, wait ? g_receive_limit_ms + g_receive_limit_ms / 8 : 0);
  if (w < 0) return -1;
  if (w == 0) return 0;
  const long n = ReceiveSome(s, data, length);
  return n > 0 ? n : -1;
}

void CloseSocket(Socket s) {
  if (s != g.c.socket) net::Finding("close of a socket that is not open");
  if (g.c.real_fd >= 0) ::close(g.c.real_fd);
  // Bytes the server had still to send on this connection are gone with it.
  g.c = net::Connection{};
  --g.open_sockets;
  net::Progress();  // the library has ended its waits on the connection
}

// ---- Lock, mutex, thread ------------------------------------------------------

bool NamedLock::Create(const char *) {
  impl_ = this;
  return true;
}
void NamedLock::Destroy() { impl_ = nullptr; }
void NamedLock::Take() {}
void NamedLock::Release() {}
void NamedLock::HoldForFork() {}
void NamedLock::ResumeAfterFork() {}

static_assert(sizeof(pthread_mutex_t) <= 64);
Mutex::Mutex() { new (storage_) pthread_mutex_t(PTHREAD_MUTEX_INITIALIZER); }
Mutex::~Mutex() { ::pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t *>(storage_)); }
void Mutex::Lock() { ::pthread_mutex_lock(reinterpret_cast<pthread_mutex_t *>(storage_)); }
void Mutex::Unlock() { ::pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t *>(storage_)); }

uintptr_t CurrentThreadToken() { return reinterpret_cast<uintptr_t>(::pthread_self()); }

// ---- Per-thread storage ---------------------------------------------------------

void *ThreadArea() {
  alignas(16) static thread_local unsigned char area[kThreadAreaSize];
  return area;
}

// ---- Memory -------------------------------------------------------------------

size_t PageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }
void *ReserveMemory(size_t bytes) {
  void *p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}
bool CommitMemory(void *at, size_t bytes) {
  return ::mprotect(at, bytes, PROT_READ | PROT_WRITE) == 0;
}
void DecommitMemory(void *at, size_t bytes) {
  ::mmap(at, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}
void ReleaseMemory(void *at, size_t bytes) {
  if (at != nullptr) ::munmap(at, bytes);
}

// ---- Loading: the companion is always there -------------------------------------

static char g_companion;
void *LoadLibraryByName(const char *file_name, char *error, size_t error_capacity) {
  if (std::strcmp(file_name, "DU20RAVA.DLL") == 0) return &g_companion;
  if (error != nullptr && error_capacity > 0) error[0] = '\0';
  return nullptr;
}
void *FindEntry(void *library, const char *) { return library; }
void UnloadLibrary(void *) {}

// ---- Clock ----------------------------------------------------------------------

static int64_t g_fixed_seconds = 0;

int64_t NowSeconds() {
  if (g_fixed_seconds != 0) return g_fixed_seconds;
  if (net::Recording()) return static_cast<int64_t>(::time(nullptr));
  return net::kEpochSeconds + g.now / 1000;
}
int64_t MillisecondsLeftInSecond() {
  if (g_fixed_seconds != 0) return 1000;
  if (net::Recording()) {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return 1000 - t.tv_nsec / 1000000;
  }
  return 1000 - g.now % 1000;
}
int64_t MonotonicMilliseconds() { return net::Now(); }

LocalDate Today() {
  const time_t t = static_cast<time_t>(NowSeconds());
  tm parts{};
  ::gmtime_r(&t, &parts);
  return LocalDate{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

void SleepMilliseconds(uint32_t ms) {
  if (net::Recording()) {
    ::usleep(ms * 1000);
    return;
  }
  net::Advance(ms);
}

void SetFixedClockForTesting(int64_t seconds_since_1970) { g_fixed_seconds = seconds_since_1970; }

// ---- Files: the log is a sink that only counts ----------------------------------

static size_t g_logged = 0;

bool AppendFile::Open(const char *) {
  handle_ = &g_logged;
  return true;
}
void AppendFile::Write(const char *, size_t length) {
  if (handle_ != nullptr) g_logged += length;
}
void AppendFile::WriteGather(const ByteSpan *spans, size_t count) {
  for (size_t i = 0; i < count; ++i) Write(static_cast<const char *>(spans[i].data), spans[i].length);
}
void AppendFile::Close() { handle_ = nullptr; }

long ReadFileAt(const char *, uint64_t, char *, size_t) { return -1; }

bool GetEnvironment(const char *name, char *buffer, size_t capacity, size_t *length) {
  if (std::strcmp(name, "VEREZ_BASE_KEY") != 0) return false;
  const char *value = verez::session::net::kBaseKey;
  const size_t n = std::strlen(value);
  const size_t kept = n < capacity ? n : capacity - 1;
  std::memcpy(buffer, value, kept);
  buffer[kept] = '\0';
  *length = n;
  return true;
}

bool LibraryDirectory(char *, size_t) { return false; }
const char *CurrentDirectoryPrefix() { return "./"; }

}  // namespace verez::platform
