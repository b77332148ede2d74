// The platform layer: the only code of the library that touches sockets,
// locks, dynamic loading, clocks, the environment and files.  One
// implementation per platform (posix/, win32/) sits behind this header; the
// rest of the library sees nothing of <sys/socket.h> or <windows.h>.  The
// socket-level fuzz target links a third, tests/fuzz/session/
// session_platform.cpp (a scripted server and a virtual clock): a function
// added here is added there too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace verez::platform {

// ---- Process attach / detach ---------------------------------------------

// Starts what the library needs from the platform (the socket layer).
// false: the library must refuse its load.
bool StartSockets();
void StopSockets();

// Functions run around a fork of the process (where processes fork): before
// it in the forking thread, and after it in the parent and in the child.
// Registered once for the life of the loaded library.
void OnFork(void (*prepare)(), void (*parent)(), void (*child)());

// ---- Stream sockets --------------------------------------------------------

// A platform socket handle; kNoSocket when there is none.  Wide enough for a
// SOCKET on 64-bit Windows and an int descriptor elsewhere.
using Socket = intptr_t;
inline constexpr Socket kNoSocket = -1;

// The IPX address structure as the platform lays it out: family (2 bytes),
// network number (4), node number (6), socket number (2, network order).
inline constexpr int kIpxAddressSize = 14;

Socket OpenTcpSocket();  // AF_INET stream with TCP_NODELAY; kNoSocket on failure
Socket OpenSpxSocket();  // AF_IPX / NSPROTO_SPX stream; kNoSocket where absent

// Why a connect failed, for the activity log.
enum class ConnectError { kNone, kRefused, kTimedOut, kUnreachable, kOther };

// address_be: IPv4 address in network byte order (as inet_addr gives it);
// port: host byte order.  Waits at most limit_ms milliseconds for the
// connection to be made (a limit of 0 or less fails unless the connect
// completes at once).  The socket is left blocking either way.  On failure
// *why (when given) says why.
bool ConnectIpv4(Socket s, uint32_t address_be, uint16_t port, int64_t limit_ms,
                 ConnectError *why = nullptr);
bool ConnectIpx(Socket s, const uint8_t (&address)[kIpxAddressSize], int64_t limit_ms,
                ConnectError *why = nullptr);

// The local end of a connected socket.  address_be is in network order,
// port in host order.
bool LocalIpv4(Socket s, uint8_t (&address)[4], uint16_t *port);
bool LocalIpx(Socket s, uint8_t (&node)[6], uint16_t *socket_number);

// inet_addr of a dotted text: network order; 0xFFFFFFFF for a malformed text.
uint32_t InetAddr(const char *text);

// One send that waits at most `milliseconds` for room in the socket's send
// buffer (it does not wait when there is room at once): bytes sent (> 0);
// 0 nothing could be sent within the limit; -1 error or a closed peer.
// Never raises SIGPIPE in the host.
long SendWaiting(Socket s, const void *data, size_t length, int64_t milliseconds);
// One recv call: bytes received (> 0, at most length: whatever the socket
// holds), or <= 0 on error or a closed peer.
long ReceiveSome(Socket s, void *data, size_t length);
// Where kReceiveLimits holds, a socket can carry its own limit for a
// waiting recv, and ReceiveWaiting reads with one call what WaitReadable and
// ReceiveSome read with two.  Elsewhere (Windows, where a recv that times
// out leaves the socket unusable) SetReceiveLimit fails and ReceiveWaiting
// gives -2 without reading.
#if defined(_WIN32)
inline constexpr bool kReceiveLimits = false;
#else
inline constexpr bool kReceiveLimits = true;
#endif
// The longest a waiting ReceiveWaiting on s blocks (milliseconds, > 0).
bool SetReceiveLimit(Socket s, int64_t milliseconds);
// One recv: with wait, blocking at most the socket's receive limit; without,
// not blocking at all.  Bytes received (> 0); 0 nothing arrived (within the
// limit, or at once); -1 error or a closed peer; -2 a signal interrupted
// the wait, or the platform has no receive limits: wait with WaitReadable.
long ReceiveWaiting(Socket s, void *data, size_t length, bool wait);
// Waits at most `milliseconds` until s is readable: 1 readable (or an error
// or hang-up that the next recv reports), 0 the time limit passed, -1
// error.  A limit of 0 or less does not block.
int WaitReadable(Socket s, int64_t milliseconds);
void CloseSocket(Socket s);

// ---- Cross-process named lock ----------------------------------------------

// A lock shared by every process of the same user (logon) that opens the
// same name: Take waits without a time limit, Release (by the thread that
// took it) gives it back.  The system releases it when its holder dies.
class NamedLock {
 public:
  bool Create(const char *name);  // false: cannot be created
  void Destroy();
  void Take();
  void Release();
  // Around a fork (OnFork): the lock's hold by the threads of this process
  // is kept still, so that the child does not inherit it taken by a thread
  // it does not have.  The hold between processes is not touched.
  void HoldForFork();
  void ResumeAfterFork();

 private:
  void *impl_ = nullptr;
};

// ---- In-process mutex --------------------------------------------------------

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;
  void Lock();
  void Unlock();

 private:
  alignas(8) unsigned char storage_[64];
};

// A process-wide mutex that is never destroyed, so that the library's
// detach code may still take it while the process exits.
#define VEREZ_IMMORTAL_MUTEX(name)                                      \
  ::verez::platform::Mutex &name() {                                    \
    alignas(::verez::platform::Mutex) static unsigned char storage[sizeof(::verez::platform::Mutex)]; \
    static ::verez::platform::Mutex *m = new (storage)::verez::platform::Mutex; \
    return *m;                                                          \
  }

class MutexGuard {
 public:
  explicit MutexGuard(Mutex &m) : m_(m) { m_.Lock(); }
  ~MutexGuard() { m_.Unlock(); }
  MutexGuard(const MutexGuard &) = delete;
  MutexGuard &operator=(const MutexGuard &) = delete;

 private:
  Mutex &m_;
};

// A value that tells the calling thread apart from every other live thread
// of the process; never 0 or 1 (those mark a free and an idle connection).
uintptr_t CurrentThreadToken();

// ---- Per-thread storage ----------------------------------------------------------

// Bytes of the calling thread's own area.
inline constexpr size_t kThreadAreaSize = 256;
// The calling thread's own area of kThreadAreaSize bytes, zero-filled at
// first, the same one at every call from that thread; null when the system
// cannot give the thread one.  It lasts until the thread ends or the
// library is unloaded.  An unloaded library keeps no index or key of the
// system's for it (a host may load and unload the library any number of
// times); on POSIX the areas of threads still running then stay allocated,
// as the unload may be the process's exit.
void *ThreadArea();

// ---- Memory --------------------------------------------------------------------

// Size of a page of the platform's virtual memory.
size_t PageSize();
// Address space of bytes (a multiple of PageSize) that cannot be touched
// until it is committed; null on failure.  It costs no memory.
void *ReserveMemory(size_t bytes);
// Makes a reserved range readable and writable, zero-filled.  The pages cost
// memory only once written.
bool CommitMemory(void *at, size_t bytes);
// Gives the pages of a committed range back to the system; the range stays
// reserved and cannot be touched until it is committed again.
void DecommitMemory(void *at, size_t bytes);
// Gives a reservation made by ReserveMemory back, whole.
void ReleaseMemory(void *at, size_t bytes);

// ---- Dynamic loading ---------------------------------------------------------

// Loads a library by its exact file name through the loader's normal search
// path (or by a path, when the name holds one); on Windows that search
// leaves out the current directory and PATH.  Null on failure, and then
// the loader's own error text in error (NUL-terminated within
// error_capacity) when it is given.
void *LoadLibraryByName(const char *file_name, char *error = nullptr, size_t error_capacity = 0);
void *FindEntry(void *library, const char *entry_name);
// Gives back a library that LoadLibraryByName loaded, from the library's
// detach.  On Windows it does nothing: the detach runs inside DllMain, where
// FreeLibrary must not be called, so the library stays loaded there.
void UnloadLibrary(void *library);

// ---- Clock -------------------------------------------------------------------

// Seconds since 1970 of the system's real-time clock, as time() gives
// them; 64-bit, so that 2038 passes like any other year.
int64_t NowSeconds();
// Milliseconds until NowSeconds() moves on to its next second (1 to 1000);
// 1000 under a fixed clock.
int64_t MillisecondsLeftInSecond();
// A clock that never jumps, for measuring waits: milliseconds since an
// arbitrary start.  A fixed clock for testing does not change it.
int64_t MonotonicMilliseconds();

struct LocalDate {
  int year;   // four digits
  int month;  // 1 to 12
  int day;    // 1 to 31
};
LocalDate Today();

// Sleeps ms milliseconds of the monotonic clock, however often signals
// interrupt the sleep.
void SleepMilliseconds(uint32_t ms);

// Tests replace the clock with a fixed one; 0 restores the system clock.
// Only the date and the seconds are replaced, never the sleep.
void SetFixedClockForTesting(int64_t seconds_since_1970);

// ---- Files and settings ------------------------------------------------------

// Bytes to be written, one piece of a gathered write.
struct ByteSpan {
  const void *data;
  size_t length;
};
// The most spans one gathered write takes.
inline constexpr size_t kMaxGatherSpans = 256;
// Whether WriteGather lands all its spans with one system call, so that
// lines written together by one thread are never split by another's.
#if defined(_WIN32)
inline constexpr bool kGatheredWrites = false;
#else
inline constexpr bool kGatheredWrites = true;
#endif

// A text file opened for appending.  Write is one write call of the whole
// buffer followed by a flush; the bytes are written as given (line ends are
// the caller's).
class AppendFile {
 public:
  bool Open(const char *path);
  bool IsOpen() const { return handle_ != nullptr; }
  // Whether it is a pipe: a pipe takes a write longer than it holds in
  // pieces, and the pieces of two writes at once mix.
  bool IsPipe() const { return pipe_; }
  void Write(const char *data, size_t length);
  // The spans one after the other (at most kMaxGatherSpans): one writev
  // where kGatheredWrites holds, one write per span elsewhere.
  void WriteGather(const ByteSpan *spans, size_t count);
  void Close();

 private:
  void *handle_ = nullptr;
  bool pipe_ = false;
  bool size_limited_ = false;  // a regular file under a file-size limit
};

// Reads up to capacity-1 bytes of a file, from byte `offset` on, into buffer
// (NUL-terminated); the number read (0 at or past the end), or -1 when the
// file cannot be opened or a read of it fails (a folder, also where it
// opens as a file does).
long ReadFileAt(const char *path, uint64_t offset, char *buffer, size_t capacity);

// The value of an environment variable as the process has it at the time
// of the call (a host may change its environment while it runs): true when
// it is set, with at most capacity-1 of its bytes in buffer, NUL-terminated
// (capacity > 0), and its whole length in *length; false when it is not set.
bool GetEnvironment(const char *name, char *buffer, size_t capacity, size_t *length);

// The directory of the file that holds this library, with its trailing
// separator, NUL-terminated; false when it cannot be found or does not fit.
bool LibraryDirectory(char *buffer, size_t capacity);

// The separator of a path relative to the current directory (".\" or "./").
const char *CurrentDirectoryPrefix();

}  // namespace verez::platform
