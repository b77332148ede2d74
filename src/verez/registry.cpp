// Library lifecycle and the connection registry.
#include "verez/registry.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "verez/connection_pool.h"
#include "verez/limits.h"
#include "verez/settings.h"
#include "verez/xsocket/activity_log.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

// Slot states of the connection table.
enum SlotState : uint32_t {
  kNeverUsed = 0,
  kConnected = 1,     // connected, not yet taken
  kDisconnected = 2,  // the handle left in the slot names an ended object
  kTaken = 3,         // handed to a caller by VQAPI_GetConnect_MT
};

struct Slot {
  std::atomic<uint32_t> state{kNeverUsed};
  std::atomic<uintptr_t> handle{0};
};

Slot g_slots[kSlotCount];
// Every change of a slot, and every read of its state and handle that leads
// to one, is one step under this lock: a connect that files a new
// connection in a slot while a disconnect of that slot ends the old one
// keeps the new one connected, and a slot's state never names another
// connection than its handle.  Never held while waiting on the network.
VEREZ_IMMORTAL_MUTEX(SlotMutex)

platform::NamedLock g_registry_lock;
std::atomic<bool> g_attached{false};

// Library settings.
VEREZ_IMMORTAL_MUTEX(InitMutex)
std::atomic<bool> g_initialised{false};
std::atomic<uint32_t> g_answer_timeout{0};
void *g_companion = nullptr;
void *g_companion_entry = nullptr;

bool ValidSlot(const int32_t *slot) { return slot != nullptr && *slot >= 0 && *slot < kSlotCount; }

// Slots naming a connection that is being ended are marked disconnected, so
// that a later VQAPI_Disconnect_MT or VQAPI_GetConnect_MT on them refuses
// instead of reaching an object that may since have been reused.  Called
// by the thread ending it before the end, while no other thread can use
// it: from the moment its handle is refused no slot hands it out.  A slot
// that a connect has meanwhile given a new connection keeps it.
void ForgetInSlots(uintptr_t h) {
  platform::MutexGuard g(SlotMutex());
  for (auto &s : g_slots) {
    if (s.handle.load() == h) {
      const uint32_t st = s.state.load();
      if (st == kConnected || st == kTaken) s.state.store(kDisconnected);
    }
  }
}

// A fork of the host while another of its threads holds one of the
// library's locks would leave that lock taken for good in the child, whose
// next connect would then wait for ever.  Each lock is taken before the
// fork, in the order in which the library nests them, and given back after
// it on both sides.
void BeforeFork() {
  InitMutex().Lock();
  g_registry_lock.HoldForFork();
  SlotMutex().Lock();
  pool::HoldForFork();
  activity_log::HoldForFork();
}

// The locks after the log's, in the reverse of BeforeFork's order: the
// same on both sides of the fork.
void ResumeAfterFork() {
  pool::ResumeAfterFork();
  SlotMutex().Unlock();
  g_registry_lock.ResumeAfterFork();
  InitMutex().Unlock();
}

void AfterForkInParent() {
  activity_log::ResumeAfterForkInParent();
  ResumeAfterFork();
}

void AfterForkInChild() {
  activity_log::ResumeAfterForkInChild();
  ResumeAfterFork();
}

}  // namespace

XSocket *LiveConnection(VQHandle handle) { return pool::Live(handle); }

bool Attached() { return g_attached.load(); }

bool ProcessAttach() {
  if (!g_registry_lock.Create("VEREZ")) {
    activity_log::WriteNote("VEREZ: the cross-process lock cannot be created; every call refuses");
    return false;
  }
  if (!pool::Start()) {
    activity_log::WriteNote("VEREZ: no address space for the connection objects; every call refuses");
    g_registry_lock.Destroy();
    return false;
  }
  if (!platform::StartSockets()) {
    activity_log::WriteNote("VEREZ: the socket layer cannot be started; every call refuses");
    g_registry_lock.Destroy();
    return false;
  }
  static bool fork_handlers = false;
  if (!fork_handlers) {
    platform::OnFork(BeforeFork, AfterForkInParent, AfterForkInChild);
    fork_handlers = true;
  }
  g_attached = true;
  return true;
}

void ProcessDetach() {
  if (!g_attached.exchange(false)) return;
  // Destroy every connection that is still live and idle, then stop the
  // socket layer.  While a thread is still inside a connection, the socket
  // layer and the lock stay for it: the process is ending.
  if (pool::Stop() != 0) return;
  platform::StopSockets();
  g_registry_lock.Destroy();
  // The companion goes with the library: a host that unloads the library
  // would otherwise keep it loaded, one more reference with every load.
  if (g_companion != nullptr) {
    g_initialised = false;
    g_companion_entry = nullptr;
    platform::UnloadLibrary(g_companion);
    g_companion = nullptr;
  }
}

#if !defined(_WIN32)
// A shared object cannot refuse its loading: a failed attach leaves the
// library loaded with every entry point refusing.
__attribute__((constructor)) static void OnLoad() { ProcessAttach(); }
__attribute__((destructor)) static void OnUnload() { ProcessDetach(); }
#endif

}  // namespace verez

using verez::XSocket;

namespace verez {
namespace {

constexpr char kCompanionName[] = "DU20RAVA.DLL";
constexpr char kCompanionEntry[] = "TxmmJiami";

// The companion through the loader's own search, then from the directory of
// this library's file.  When neither finds it, one log line gives the
// loader's words for both attempts.
void *LoadCompanion() {
  char first[200];
  void *library = platform::LoadLibraryByName(kCompanionName, first, sizeof first);
  if (library != nullptr) return library;
  char path[1024];
  char second[200] = "the directory of the library cannot be found";
  if (platform::LibraryDirectory(path, sizeof path - sizeof kCompanionName)) {
    std::strcat(path, kCompanionName);
    library = platform::LoadLibraryByName(path, second, sizeof second);
    if (library != nullptr) return library;
  }
  char note[480];
  std::snprintf(note, sizeof note,
                "companion library %s cannot be loaded: %s; beside the library: %s",
                kCompanionName, first, second);
  activity_log::WriteNote(note);
  return nullptr;
}

}  // namespace
}  // namespace verez

VQ_API int32_t VQ_CALL VQAPI_InitSystem(uint32_t timeout) {
  using namespace verez;
  if (!Attached()) return 0;
  platform::MutexGuard g(InitMutex());
  if (g_initialised.load()) return 1;
  if (g_companion == nullptr) {
    g_companion = LoadCompanion();
    if (g_companion == nullptr) return 0;
  }
  g_companion_entry = platform::FindEntry(g_companion, kCompanionEntry);
  if (g_companion_entry == nullptr) {
    activity_log::WriteNote("companion library DU20RAVA.DLL has no entry TxmmJiami");
    return 0;
  }
  g_answer_timeout = timeout;
  g_initialised = true;
  return 1;
}

VQ_API int32_t VQ_CALL VQAPI_Connect_MT(const ServerAddr *servers, VQHandle *handle,
                                        const int32_t *slot) {
  using namespace verez;
  if (!Attached() || servers == nullptr || handle == nullptr || !ValidSlot(slot)) return -4;
  const int32_t n = *slot;

  g_registry_lock.Take();
  XSocket *x = pool::Create(g_answer_timeout.load());
  g_registry_lock.Release();
  if (x == nullptr) return -4;

  std::memcpy(x->servers, servers, sizeof x->servers);

  const char *why = nullptr;
  bool connected = false;
  if (!settings::LoadBaseKey(x->base_key, &why)) {
    activity_log::WriteNote(why);
  } else {
    connected = x->ConnectToServers();
  }

  if (!connected) {
    // No handle was handed out: the object is the next one a connect takes.
    pool::Discard(x);
    *handle = 0;
    return -1;
  }
  x->state = 0;
  const uintptr_t h = reinterpret_cast<uintptr_t>(x);
  pool::Publish(x);
  {
    platform::MutexGuard g(SlotMutex());
    g_slots[n].handle.store(h);
    g_slots[n].state.store(kConnected);
  }
  *handle = h;
  return 0;
}

VQ_API int32_t VQ_CALL VQAPI_GetConnect_MT(const int32_t *slot, VQHandle *handle) {
  using namespace verez;
  if (!Attached() || !ValidSlot(slot) || handle == nullptr) return -1;
  Slot &s = g_slots[*slot];
  // The test of state 1, the change to 3 and the read of the handle are one
  // step: two callers never both take the same connection, and the handle
  // is the one the state was for.
  platform::MutexGuard g(SlotMutex());
  if (s.state.load() != kConnected) return -1;
  s.state.store(kTaken);
  *handle = s.handle.load();
  return 1;
}

VQ_API int32_t VQ_CALL VQAPI_Disconnect_MT(const int32_t *slot) {
  using namespace verez;
  if (!Attached() || !ValidSlot(slot)) return -1;
  Slot &s = g_slots[*slot];
  uintptr_t h = 0;
  {
    platform::MutexGuard g(SlotMutex());
    const uint32_t st = s.state.load();
    if (st != kConnected && st != kTaken) return -1;
    h = s.handle.load();
  }
  if (h == 0) return -1;
  ConnectionUse use(h);
  if (use.busy()) return VQ_ERR_BUSY;
  if (!use.owner()) return -1;
  // This slot among them, unless a connect has filed a new connection in it
  // since: that one stays connected.
  ForgetInSlots(h);
  use.EndConnection();
  return 2;
}

VQ_API int32_t VQ_CALL VQ_Release(VQHandle handle) {
  using namespace verez;
  ConnectionUse use(handle);
  if (use.busy()) return VQ_ERR_BUSY;
  if (use.owner()) {
    ForgetInSlots(static_cast<uintptr_t>(handle));
    use.EndConnection();
  }
  return 0;
}

VQ_API const char *VQ_CALL VQ_GetErrormsg(VQHandle handle) {
  // Only the address is given: no lock is needed, and the text is the
  // connection's own whichever thread reads it.
  XSocket *x = verez::LiveConnection(handle);
  return x == nullptr ? nullptr : x->error_text;
}

VQ_API int32_t VQ_CALL VQ_SetGyInfo(GyInfo info, VQHandle handle) {
  verez::ConnectionUse use(handle);
  if (use.busy()) return VQ_ERR_BUSY;
  XSocket *x = use.get();
  if (x == nullptr) return -1;
  std::memcpy(&x->gy_info, &info, sizeof info);
  return 0;
}
