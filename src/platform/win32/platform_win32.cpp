// Win32 implementation of the platform layer (Windows Sockets 2).
#include "platform/platform.h"
#include "platform/win32/thread_areas.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <wsipx.h>
#include <windows.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <ctime>
#include <new>

namespace verez::platform {

// ---- Process attach / detach -----------------------------------------------

bool StartSockets() {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 0), &data) != 0) return false;
  // The library speaks Windows Sockets 2.0 exactly.
  if (data.wVersion != MAKEWORD(2, 0)) {
    ::WSACleanup();
    return false;
  }
  return true;
}

void StopSockets() { ::WSACleanup(); }

// Windows processes do not fork.
void OnFork(void (*)(), void (*)(), void (*)()) {}

// ---- Stream sockets ---------------------------------------------------------

static Socket FromSocket(SOCKET s) {
  return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
}
static SOCKET ToSocket(Socket s) { return static_cast<SOCKET>(s); }

// A stream socket that the host's child processes do not inherit, as the
// POSIX layer's SOCK_CLOEXEC: a socket that a child held would keep the
// connection open at the server after the library closed it.  Overlapped,
// as socket() makes them.  Where WSA_FLAG_NO_HANDLE_INHERIT is not known
// (before Windows 7 SP1) the handle is made not inheritable after it.
static SOCKET OpenStream(int family, int protocol) {
  SOCKET s = ::WSASocketW(family, SOCK_STREAM, protocol, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET && ::WSAGetLastError() == WSAEINVAL) {
    s = ::WSASocketW(family, SOCK_STREAM, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s != INVALID_SOCKET) {
      ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
  }
  return s;
}

Socket OpenTcpSocket() {
  const Socket s = FromSocket(OpenStream(AF_INET, IPPROTO_TCP));
  if (s == kNoSocket) return s;
  // Each request is one block that waits for its answer: nothing is gained
  // by holding a small segment back for more.
  BOOL one = TRUE;
  ::setsockopt(ToSocket(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one),
               sizeof one);
  return s;
}

Socket OpenSpxSocket() { return FromSocket(OpenStream(AF_IPX, NSPROTO_SPX)); }

static int64_t MonotonicMs() { return static_cast<int64_t>(::GetTickCount64()); }

// A select time limit of at most limit_ms milliseconds (none below 0).
static timeval Limit(int64_t limit_ms) {
  if (limit_ms < 0) limit_ms = 0;
  const int64_t seconds = limit_ms / 1000;
  timeval t;
  t.tv_sec = static_cast<long>(seconds > 0x7FFFFFFF ? 0x7FFFFFFF : seconds);
  t.tv_usec = static_cast<long>((limit_ms % 1000) * 1000);
  return t;
}

static ConnectError ErrorOf(int err) {
  switch (err) {
    case 0: return ConnectError::kNone;
    case WSAECONNREFUSED: return ConnectError::kRefused;
    case WSAETIMEDOUT: return ConnectError::kTimedOut;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH: return ConnectError::kUnreachable;
    default: return ConnectError::kOther;
  }
}

// Connects within a time limit: a non-blocking connect, select for its
// outcome, and the socket set back to blocking.
static bool ConnectWithin(SOCKET s, const sockaddr *addr, int len, int64_t limit_ms,
                          ConnectError *why) {
  ConnectError unused;
  if (why == nullptr) why = &unused;
  *why = ConnectError::kOther;
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) return false;
  bool ok = ::connect(s, addr, len) == 0;
  const int started = ok ? 0 : ::WSAGetLastError();
  *why = ErrorOf(started);
  if (!ok && started == WSAEWOULDBLOCK) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit = Limit(limit_ms);
    const int r = ::select(0, nullptr, &writable, &failed, &limit);
    ok = r > 0 && FD_ISSET(s, &writable) && !FD_ISSET(s, &failed);
    if (ok) {
      *why = ConnectError::kNone;
    } else if (r == 0) {
      *why = ConnectError::kTimedOut;
    } else if (r > 0) {
      int err = 0;
      int el = sizeof err;
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&err), &el);
      *why = ErrorOf(err);
    } else {
      *why = ConnectError::kOther;
    }
  }
  u_long off = 0;
  ::ioctlsocket(s, FIONBIO, &off);
  return ok;
}

bool ConnectIpv4(Socket s, uint32_t address_be, uint16_t port, int64_t limit_ms,
                 ConnectError *why) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address_be;
  a.sin_port = htons(port);
  return ConnectWithin(ToSocket(s), reinterpret_cast<sockaddr *>(&a), sizeof a, limit_ms, why);
}

bool ConnectIpx(Socket s, const uint8_t (&address)[kIpxAddressSize], int64_t limit_ms,
                ConnectError *why) {
  static_assert(sizeof(SOCKADDR_IPX) == kIpxAddressSize);
  SOCKADDR_IPX a;
  std::memcpy(&a, address, sizeof a);
  return ConnectWithin(ToSocket(s), reinterpret_cast<sockaddr *>(&a), sizeof a, limit_ms, why);
}

bool LocalIpv4(Socket s, uint8_t (&address)[4], uint16_t *port) {
  sockaddr_in a{};
  int len = sizeof a;
  if (::getsockname(ToSocket(s), reinterpret_cast<sockaddr *>(&a), &len) != 0) return false;
  std::memcpy(address, &a.sin_addr.s_addr, 4);
  *port = ntohs(a.sin_port);
  return true;
}

bool LocalIpx(Socket s, uint8_t (&node)[6], uint16_t *socket_number) {
  SOCKADDR_IPX a{};
  int len = sizeof a;
  if (::getsockname(ToSocket(s), reinterpret_cast<sockaddr *>(&a), &len) != 0) return false;
  std::memcpy(node, a.sa_nodenum, 6);
  *socket_number = ntohs(a.sa_socket);
  return true;
}

uint32_t InetAddr(const char *text) { return ::inet_addr(text); }

// The socket stays blocking: select waits for room, then one send.
long SendWaiting(Socket s, const void *data, size_t length, int64_t milliseconds) {
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(ToSocket(s), &writable);
  timeval limit = Limit(milliseconds);
  const int r = ::select(0, nullptr, &writable, nullptr, &limit);
  if (r < 0) return -1;
  if (r == 0) return 0;
  int n = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
  const int sent = ::send(ToSocket(s), static_cast<const char *>(data), n, 0);
  return sent > 0 ? sent : -1;
}

long ReceiveSome(Socket s, void *data, size_t length) {
  int n = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
  return ::recv(ToSocket(s), static_cast<char *>(data), n, 0);
}

// A recv that times out under SO_RCVTIMEO leaves a Windows socket in an
// indeterminate state: the library waits with select here.
bool SetReceiveLimit(Socket, int64_t) { return false; }
long ReceiveWaiting(Socket, void *, size_t, bool) { return -2; }

int WaitReadable(Socket s, int64_t milliseconds) {
  // A Windows fd_set is a list of sockets, not a bit set: one socket always
  // fits whatever its value.
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(ToSocket(s), &readable);
  timeval limit = Limit(milliseconds);
  int r = ::select(0, &readable, nullptr, nullptr, &limit);
  if (r == SOCKET_ERROR) return -1;
  return r > 0 ? 1 : 0;
}

void CloseSocket(Socket s) {
  if (s != kNoSocket) ::closesocket(ToSocket(s));
}

// ---- Cross-process named lock -------------------------------------------------

// A named mutex in the session's namespace: shared by the processes of one
// logon, and released by the system (WAIT_ABANDONED to the next taker) when
// its holder dies, so a process killed while holding it blocks nobody.
bool NamedLock::Create(const char *name) {
  HANDLE m = ::CreateMutexA(nullptr, FALSE, name);
  if (m == nullptr) return false;
  impl_ = m;
  return true;
}

void NamedLock::Destroy() {
  if (impl_ != nullptr) ::CloseHandle(static_cast<HANDLE>(impl_));
  impl_ = nullptr;
}

void NamedLock::Take() {
  // WAIT_ABANDONED also hands the mutex over: the holder died.
  if (impl_ != nullptr) ::WaitForSingleObject(static_cast<HANDLE>(impl_), INFINITE);
}

void NamedLock::Release() {
  if (impl_ != nullptr) ::ReleaseMutex(static_cast<HANDLE>(impl_));
}

void NamedLock::HoldForFork() {}
void NamedLock::ResumeAfterFork() {}

// ---- In-process mutex -----------------------------------------------------------

static_assert(sizeof(SRWLOCK) <= 64);

Mutex::Mutex() {
  new (storage_) SRWLOCK;
  ::InitializeSRWLock(reinterpret_cast<SRWLOCK *>(storage_));
}
Mutex::~Mutex() {}
void Mutex::Lock() { ::AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK *>(storage_)); }
void Mutex::Unlock() { ::ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK *>(storage_)); }

// Thread identifiers are multiples of 4 and never 0.
uintptr_t CurrentThreadToken() { return static_cast<uintptr_t>(::GetCurrentThreadId()); }

// ---- Per-thread storage -----------------------------------------------------------

// Not thread_local: mingw-w64 makes that emulated storage, whose
// thread-local storage index its runtime never gives back, so every load
// and unload of the DLL would keep one of the process's 1088 indexes until
// none was left and the runtime ended the host.  Here one index serves the
// loaded DLL and goes back when it is unloaded; a thread's area is a block
// of the process heap, and the blocks are listed, so that an unload gives
// back those of the threads that still run.
namespace {

struct AreaBlock {
  AreaBlock *previous;
  AreaBlock *next;
  alignas(16) unsigned char bytes[kThreadAreaSize];
};

INIT_ONCE g_area_once = INIT_ONCE_STATIC_INIT;
std::atomic<DWORD> g_area_index{TLS_OUT_OF_INDEXES};
SRWLOCK g_area_lock = SRWLOCK_INIT;
AreaBlock *g_area_blocks = nullptr;  // guarded by g_area_lock

BOOL CALLBACK MakeAreaIndex(PINIT_ONCE, PVOID, PVOID *) {
  g_area_index.store(::TlsAlloc());
  return TRUE;
}

// The calling thread's block, or null.  TlsGetValue clears the thread's
// last error, which the host's own code may be about to read.
AreaBlock *OwnBlock(DWORD index) {
  const DWORD last_error = ::GetLastError();
  auto *block = static_cast<AreaBlock *>(::TlsGetValue(index));
  ::SetLastError(last_error);
  return block;
}

void Unlist(AreaBlock *block) {
  if (block->previous != nullptr) block->previous->next = block->next;
  else g_area_blocks = block->next;
  if (block->next != nullptr) block->next->previous = block->previous;
}

}  // namespace

void *ThreadArea() {
  ::InitOnceExecuteOnce(&g_area_once, MakeAreaIndex, nullptr, nullptr);
  const DWORD index = g_area_index.load();
  if (index == TLS_OUT_OF_INDEXES) return nullptr;
  AreaBlock *block = OwnBlock(index);
  if (block != nullptr) return block->bytes;
  block = static_cast<AreaBlock *>(
      ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(AreaBlock)));
  if (block == nullptr) return nullptr;
  if (!::TlsSetValue(index, block)) {
    ::HeapFree(::GetProcessHeap(), 0, block);
    return nullptr;
  }
  ::AcquireSRWLockExclusive(&g_area_lock);
  block->next = g_area_blocks;
  if (g_area_blocks != nullptr) g_area_blocks->previous = block;
  g_area_blocks = block;
  ::ReleaseSRWLockExclusive(&g_area_lock);
  return block->bytes;
}

void EndThreadArea() {
  const DWORD index = g_area_index.load();
  if (index == TLS_OUT_OF_INDEXES) return;
  AreaBlock *block = OwnBlock(index);
  if (block == nullptr) return;
  ::TlsSetValue(index, nullptr);
  ::AcquireSRWLockExclusive(&g_area_lock);
  Unlist(block);
  ::ReleaseSRWLockExclusive(&g_area_lock);
  ::HeapFree(::GetProcessHeap(), 0, block);
}

void EndThreadAreas() {
  ::AcquireSRWLockExclusive(&g_area_lock);
  while (g_area_blocks != nullptr) {
    AreaBlock *block = g_area_blocks;
    g_area_blocks = block->next;
    ::HeapFree(::GetProcessHeap(), 0, block);
  }
  ::ReleaseSRWLockExclusive(&g_area_lock);
  const DWORD index = g_area_index.exchange(TLS_OUT_OF_INDEXES);
  if (index != TLS_OUT_OF_INDEXES) ::TlsFree(index);
}

// ---- Memory ---------------------------------------------------------------------

size_t PageSize() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwPageSize;
}

void *ReserveMemory(size_t bytes) {
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

bool CommitMemory(void *at, size_t bytes) {
  return ::VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void DecommitMemory(void *at, size_t bytes) { ::VirtualFree(at, bytes, MEM_DECOMMIT); }

void ReleaseMemory(void *at, size_t bytes) {
  (void)bytes;
  if (at != nullptr) ::VirtualFree(at, 0, MEM_RELEASE);
}

// ---- Dynamic loading ------------------------------------------------------------

// The loader's error, one line of text: "error N: the system's words".
static void LoaderError(char *error, size_t error_capacity) {
  if (error == nullptr || error_capacity == 0) return;
  const DWORD code = ::GetLastError();
  char text[256] = "";
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, text, sizeof text, nullptr);
  // The system's text ends in CR LF: one log line holds it.
  size_t length = n < sizeof text ? n : sizeof text - 1;
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  text[length] = '\0';
  std::snprintf(error, error_capacity, "error %lu%s%s", static_cast<unsigned long>(code),
                length > 0 ? ": " : "", text);
}

// A bare name is looked for in the program's directory, System32 and the
// folders the host added with AddDllDirectory, never in the current
// directory or the folders on PATH: a DLL of that name put there by anyone
// (a downloads folder, a network share the host runs in) would otherwise
// run its DllMain inside the host.  A path is loaded as it is, and the
// DLLs it needs are looked for beside it and in those same folders.  The
// search is given to each call; the process's own search settings, which
// are the host's, stay as they are.
//
// Windows without the LOAD_LIBRARY_SEARCH_ flags (Vista, and 7 without
// its loader update) refuses them with ERROR_INVALID_PARAMETER.  A bare
// name is then loaded by its full path in the program's directory only,
// and a path with LOAD_WITH_ALTERED_SEARCH_PATH, which looks for its DLLs
// beside it first.
void *LoadLibraryByName(const char *file_name, char *error, size_t error_capacity) {
  const bool bare = std::strpbrk(file_name, "\\/:") == nullptr;
  HMODULE library = ::LoadLibraryExA(
      file_name, nullptr,
      bare ? LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
           : LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (library == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    if (!bare) {
      library = ::LoadLibraryExA(file_name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } else {
      char path[MAX_PATH];
      const DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
      char *cut = n > 0 && n < sizeof path ? std::strrchr(path, '\\') : nullptr;
      const size_t kept = cut != nullptr ? static_cast<size_t>(cut + 1 - path) : 0;
      if (cut != nullptr && kept + std::strlen(file_name) < sizeof path) {
        std::strcpy(cut + 1, file_name);
        library = ::LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
      }
    }
  }
  if (library == nullptr) LoaderError(error, error_capacity);
  return reinterpret_cast<void *>(library);
}

void *FindEntry(void *library, const char *entry_name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(library), entry_name));
}

// Called from DLL_PROCESS_DETACH only, where FreeLibrary must not be called.
void UnloadLibrary(void *) {}

// ---- Clock ----------------------------------------------------------------------

static volatile LONG64 g_fixed_clock = 0;

void SetFixedClockForTesting(int64_t seconds_since_1970) {
  ::InterlockedExchange64(&g_fixed_clock, seconds_since_1970);
}

// 100-nanosecond intervals since 1601 of the system clock, which time()
// reads too: the seconds and the milliseconds left in them come from one
// reading.
static int64_t SystemTime100ns() {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) |
                              ft.dwLowDateTime);
}
static constexpr int64_t k1601To1970 = 116444736000000000LL;

int64_t NowSeconds() {
  const LONG64 fixed = ::InterlockedCompareExchange64(&g_fixed_clock, 0, 0);
  if (fixed != 0) return fixed;
  return (SystemTime100ns() - k1601To1970) / 10000000;
}

int64_t MillisecondsLeftInSecond() {
  if (::InterlockedCompareExchange64(&g_fixed_clock, 0, 0) != 0) return 1000;
  return 1000 - ((SystemTime100ns() - k1601To1970) % 10000000) / 10000;
}

int64_t MonotonicMilliseconds() { return MonotonicMs(); }

LocalDate Today() {
  // The 64-bit form whatever time_t is on this target: 2038 is a date too.
  __time64_t t = static_cast<__time64_t>(NowSeconds());
  tm parts{};
  ::_localtime64_s(&parts, &t);
  return LocalDate{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

void SleepMilliseconds(uint32_t ms) { ::Sleep(ms); }

// ---- Files and settings ---------------------------------------------------------

bool AppendFile::Open(const char *path) {
  Close();
  HANDLE h = ::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = h;
  return true;
}

void AppendFile::Write(const char *data, size_t length) {
  if (handle_ == nullptr) return;
  // One WriteFile per line on a handle opened for appending: each line lands
  // whole at the end of the file, and nothing is held back in a buffer.
  DWORD written = 0;
  ::WriteFile(static_cast<HANDLE>(handle_), data, static_cast<DWORD>(length), &written, nullptr);
}

void AppendFile::WriteGather(const ByteSpan *spans, size_t count) {
  // Windows has no gathered write to a file opened for appending: one
  // WriteFile per span.  The log does not gather here (kGatheredWrites).
  for (size_t i = 0; i < count && i < kMaxGatherSpans; ++i) {
    Write(static_cast<const char *>(spans[i].data), spans[i].length);
  }
}

void AppendFile::Close() {
  if (handle_ == nullptr) return;
  ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

long ReadFileAt(const char *path, uint64_t offset, char *buffer, size_t capacity) {
  if (capacity == 0) return -1;
  HANDLE h = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) {
    ::CloseHandle(h);
    return -1;
  }
  DWORD total = 0;
  while (total + 1 < capacity) {
    DWORD n = 0;
    if (!::ReadFile(h, buffer + total, static_cast<DWORD>(capacity - 1 - total), &n, nullptr)) {
      ::CloseHandle(h);
      buffer[0] = '\0';
      return -1;
    }
    if (n == 0) break;
    total += n;
  }
  ::CloseHandle(h);
  buffer[total] = '\0';
  return static_cast<long>(total);
}

// The process's environment itself, which SetEnvironmentVariable (and the
// putenv of every C runtime) changes.  getenv would read the copy that the
// C runtime of this DLL made when the process started.
bool GetEnvironment(const char *name, char *buffer, size_t capacity, size_t *length) {
  const DWORD room = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(capacity);
  ::SetLastError(ERROR_SUCCESS);
  const DWORD n = ::GetEnvironmentVariableA(name, buffer, room);
  if (n == 0) {
    // 0 is also the length of a value that is set and empty.
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    buffer[0] = '\0';
    *length = 0;
    return true;
  }
  if (n < room) {
    *length = n;
    return true;
  }
  // Too long for buffer (n counts the NUL then): its first bytes, from the
  // whole environment block, where names are matched regardless of case.
  *length = n - 1;
  buffer[0] = '\0';
  char *block = ::GetEnvironmentStringsA();
  if (block == nullptr) return true;
  const size_t name_length = std::strlen(name);
  for (const char *entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
    if (::_strnicmp(entry, name, name_length) == 0 && entry[name_length] == '=') {
      const char *value = entry + name_length + 1;
      const size_t whole = std::strlen(value);
      const size_t kept = whole < capacity ? whole : capacity - 1;
      std::memcpy(buffer, value, kept);
      buffer[kept] = '\0';
      break;
    }
  }
  ::FreeEnvironmentStringsA(block);
  return true;
}

bool LibraryDirectory(char *buffer, size_t capacity) {
  HMODULE self = nullptr;
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&LibraryDirectory), &self)) {
    return false;
  }
  char path[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(self, path, sizeof path);
  if (n == 0 || n >= sizeof path) return false;
  char *cut = std::strrchr(path, '\\');
  char *cut2 = std::strrchr(path, '/');
  if (cut2 > cut) cut = cut2;
  size_t length = cut ? static_cast<size_t>(cut - path) + 1 : 0;
  if (length + 1 > capacity) return false;
  std::memcpy(buffer, path, length);
  buffer[length] = '\0';
  return true;
}

const char *CurrentDirectoryPrefix() { return ".\\"; }

}  // namespace verez::platform
