#include "verez/connection_pool.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <new>

#include "platform/platform.h"
#include "verez/limits.h"
#include "verez/xsocket/xsocket.h"

namespace verez::pool {
namespace {

// Values of a use word besides a thread's token.
constexpr uintptr_t kFree = 0;
constexpr uintptr_t kIdle = 1;

std::atomic<uintptr_t> g_use[kPoolSize];

// The objects, one every g_stride bytes from g_base.  The stride is
// 2^g_stride_shift times an odd number whose inverse modulo 2^64 is
// g_odd_inverse: an offset is turned into an object's index by a shift and
// a multiplication, without a division on every entry point.
// Read without a lock by every entry point; set at attach and cleared when
// the pool is given back at detach.
std::atomic<unsigned char *> g_base{nullptr};

unsigned char *Base() { return g_base.load(std::memory_order_relaxed); }
size_t g_stride = 0;
unsigned g_stride_shift = 0;
uint64_t g_odd_inverse = 0;

// Free objects in the order they are to be handed out: a ring of indices,
// released ones joining at the end.  Guarded by QueueMutex, as is the live
// count.
uint32_t g_queue[kPoolSize];
uint32_t g_queue_head = 0;
uint32_t g_queue_size = 0;
int32_t g_live_count = 0;
VEREZ_IMMORTAL_MUTEX(QueueMutex)

XSocket *At(uint32_t i) { return reinterpret_cast<XSocket *>(Base() + i * g_stride); }

// offset / g_stride when g_stride divides offset and the quotient is below
// kPoolSize, else kPoolSize.  With the low bits clear, (offset >> shift)
// times the inverse is the quotient when the odd part divides it; when it
// does not, a product below kPoolSize cannot be, since that product times
// the odd part would not wrap and so would equal offset >> shift.
uint32_t ExactIndex(uint64_t offset) {
  if ((offset & ((uint64_t{1} << g_stride_shift) - 1)) != 0) return kPoolSize;
  const uint64_t q = (offset >> g_stride_shift) * g_odd_inverse;
  return q < kPoolSize ? static_cast<uint32_t>(q) : kPoolSize;
}

uint32_t IndexOf(const XSocket *x) {
  return ExactIndex(static_cast<uint64_t>(reinterpret_cast<const unsigned char *>(x) - Base()));
}

// The index a handle names, or kPoolSize when it names no pooled object.
uint32_t IndexOf(VQHandle handle) {
  const uintptr_t h = static_cast<uintptr_t>(handle);
  const uintptr_t base = reinterpret_cast<uintptr_t>(Base());
  if (base == 0 || h < base) return kPoolSize;
  return ExactIndex(static_cast<uint64_t>(h - base));
}

}  // namespace

bool Start() {
  if (Base() != nullptr) return true;
  const size_t page = platform::PageSize();
  g_stride = (sizeof(XSocket) + page - 1) / page * page;
  g_stride_shift = static_cast<unsigned>(std::countr_zero(static_cast<uint64_t>(g_stride)));
  const uint64_t odd = static_cast<uint64_t>(g_stride) >> g_stride_shift;
  // Newton's steps from odd itself, right in the low 3 bits: each doubles
  // the bits that are right, 96 after five.
  g_odd_inverse = odd;
  for (int k = 0; k < 5; ++k) g_odd_inverse *= 2 - odd * g_odd_inverse;
  unsigned char *base = static_cast<unsigned char *>(platform::ReserveMemory(g_stride * kPoolSize));
  if (base == nullptr) return false;
  g_base.store(base, std::memory_order_relaxed);
  platform::MutexGuard g(QueueMutex());
  for (uint32_t i = 0; i < kPoolSize; ++i) g_queue[i] = i;
  g_queue_head = 0;
  g_queue_size = kPoolSize;
  g_live_count = 0;
  return true;
}

uint32_t Stop() {
  if (Base() == nullptr) return 0;
  {
    // No object is handed out from here on.
    platform::MutexGuard g(QueueMutex());
    g_queue_size = 0;
  }
  for (uint32_t i = 0; i < kPoolSize; ++i) {
    // Every idle object is ended, once.  One that a thread is inside is left
    // to it: a host that ends its process while another of its threads is
    // in an exchange would otherwise have that thread run on in a destroyed
    // object and the exit crash.  The process is ending; its socket and
    // memory go with it.
    uintptr_t seen = kIdle;
    if (g_use[i].compare_exchange_strong(seen, kFree)) {
      At(i)->Close();
      At(i)->~XSocket();
      platform::DecommitMemory(At(i), g_stride);
      platform::MutexGuard g(QueueMutex());
      --g_live_count;
    }
  }
  // With no object left (the library is unloaded, not the process ended
  // under a thread inside one), the pool's address space goes back whole: a
  // host that loads and unloads the library again and again would otherwise
  // lose a pool's reservation with each unload.
  platform::MutexGuard g(QueueMutex());
  const uint32_t left = static_cast<uint32_t>(g_live_count);
  if (left == 0) {
    unsigned char *base = Base();
    g_base.store(nullptr, std::memory_order_relaxed);
    platform::ReleaseMemory(base, g_stride * kPoolSize);
  }
  return left;
}

void HoldForFork() { QueueMutex().Lock(); }

void ResumeAfterFork() { QueueMutex().Unlock(); }

XSocket *Create(uint32_t answer_timeout) {
  if (Base() == nullptr) return nullptr;
  uint32_t i;
  {
    platform::MutexGuard g(QueueMutex());
    if (g_live_count >= kLiveLimit || g_queue_size == 0) return nullptr;
    i = g_queue[g_queue_head];
    g_queue_head = (g_queue_head + 1) % kPoolSize;
    --g_queue_size;
    ++g_live_count;
  }
  XSocket *x = nullptr;
  if (platform::CommitMemory(At(i), g_stride)) {
    x = new (At(i)) XSocket(answer_timeout);
    if (x->row_area == nullptr) {
      x->~XSocket();
      x = nullptr;
    }
  }
  if (x == nullptr) {
    platform::DecommitMemory(At(i), g_stride);
    platform::MutexGuard g(QueueMutex());
    // Back at the front: it was never handed out.
    g_queue_head = (g_queue_head + kPoolSize - 1) % kPoolSize;
    g_queue[g_queue_head] = i;
    ++g_queue_size;
    --g_live_count;
    return nullptr;
  }
  g_use[i].store(platform::CurrentThreadToken(), std::memory_order_release);
  return x;
}

void Publish(XSocket *x) { g_use[IndexOf(x)].store(kIdle, std::memory_order_release); }

namespace {

// Ends an object the calling thread holds and files it free: at the end of
// the queue, or at its front for one whose handle was never handed out.
void Free(XSocket *x, bool at_front) {
  const uint32_t i = IndexOf(x);
  // From here on the handle is refused; only this thread still holds it.
  g_use[i].store(kFree, std::memory_order_release);
  x->Close();
  x->~XSocket();
  platform::DecommitMemory(x, g_stride);
  platform::MutexGuard g(QueueMutex());
  if (at_front) {
    g_queue_head = (g_queue_head + kPoolSize - 1) % kPoolSize;
    g_queue[g_queue_head] = i;
  } else {
    g_queue[(g_queue_head + g_queue_size) % kPoolSize] = i;
  }
  ++g_queue_size;
  --g_live_count;
}

}  // namespace

void End(XSocket *x) { Free(x, false); }

void Discard(XSocket *x) { Free(x, true); }

XSocket *Live(VQHandle handle) {
  const uint32_t i = IndexOf(handle);
  if (i == kPoolSize || g_use[i].load(std::memory_order_acquire) == kFree) return nullptr;
  return At(i);
}

}  // namespace verez::pool

namespace verez {

ConnectionUse::ConnectionUse(VQHandle handle) {
  const uint32_t i = pool::IndexOf(handle);
  if (i == kPoolSize) return;
  const uintptr_t me = platform::CurrentThreadToken();
  uintptr_t seen = pool::kIdle;
  if (pool::g_use[i].compare_exchange_strong(seen, me, std::memory_order_acquire)) {
    owner_ = true;
  } else if (seen == pool::kFree) {
    return;
  } else if (seen != me) {
    busy_ = true;
    return;
  }
  x_ = pool::At(i);
}

ConnectionUse::~ConnectionUse() {
  if (owner_) pool::g_use[pool::IndexOf(x_)].store(pool::kIdle, std::memory_order_release);
}

bool ConnectionUse::EndConnection() {
  if (!owner_) return false;
  pool::End(x_);
  owner_ = false;
  x_ = nullptr;
  return true;
}

}  // namespace verez
