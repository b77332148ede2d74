// The counting allocator (see counting_allocator.h): the replacements of
// operator new and delete and of glibc's malloc family.
#include "support/counting_allocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if !defined(VEREZ_UNDER_SANITIZER)
namespace {

// Initial-exec TLS of the executable: reading it never allocates.
thread_local bool t_counting = false;
// Shared by the threads that count, while the switch is per thread. Relaxed increments suffice
// because the number orders no other memory access.
std::atomic<long> g_allocations{0};

inline void Note() {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if defined(__GLIBC__)
extern "C" {
// glibc's own entry points; calling malloc from the replacement below would recurse without end.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);

void *malloc(size_t n) {
  Note();
  return __libc_malloc(n);
}
void *calloc(size_t count, size_t size) {
  Note();
  return __libc_calloc(count, size);
}
// Each call counts as one allocation, even when the block shrinks or stays in place.
void *realloc(void *p, size_t n) {
  Note();
  return __libc_realloc(p, n);
}
void free(void *p) { __libc_free(p); }
}
// Goes past the counting malloc above, so an operator new is counted once, by Allocate, and not
// twice.
static void *RawAllocate(size_t n) { return __libc_malloc(n); }
static void RawFree(void *p) { __libc_free(p); }
#else
static void *RawAllocate(size_t n) { return std::malloc(n); }
static void RawFree(void *p) { std::free(p); }
#endif

namespace {

void *Allocate(size_t n) {
  Note();
  // operator new must return a distinct non-null pointer even for size zero, so one byte is
  // requested.
  return RawAllocate(n == 0 ? 1 : n);
}

void *AllocateAligned(size_t n, std::align_val_t al) {
  Note();
  const size_t a = static_cast<size_t>(al);
  // Rounds the size up to a multiple of the alignment, as C11 asks for aligned_alloc: 100 bytes at
  // alignment 64 become (100 + 63) / 64 * 64 = 128, and 0 bytes become 64.
  const size_t rounded = ((n == 0 ? 1 : n) + a - 1) / a * a;
  // glibc's aligned_alloc is left in place; its blocks go back through free.
  return std::aligned_alloc(a, rounded);
}

// Only the throwing forms pass through here; the nothrow forms hand the null pointer to their
// caller.
void *OrThrow(void *p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void *operator new(size_t n) { return OrThrow(Allocate(n)); }
void *operator new[](size_t n) { return OrThrow(Allocate(n)); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return Allocate(n); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return Allocate(n); }
void *operator new(size_t n, std::align_val_t a) { return OrThrow(AllocateAligned(n, a)); }
void *operator new[](size_t n, std::align_val_t a) { return OrThrow(AllocateAligned(n, a)); }
void *operator new(size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
  return AllocateAligned(n, a);
}
void *operator new[](size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
  return AllocateAligned(n, a);
}
void operator delete(void *p) noexcept { RawFree(p); }
void operator delete[](void *p) noexcept { RawFree(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { RawFree(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { RawFree(p); }
void operator delete(void *p, size_t) noexcept { RawFree(p); }
void operator delete[](void *p, size_t) noexcept { RawFree(p); }
// Aligned blocks come from std::aligned_alloc, so they go back through std::free, its documented
// partner. The size and alignment arguments are not needed.
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept {
  std::free(p);
}

namespace verez::test {
// Affects the calling thread alone; threads started while it is on begin with counting off.
void CountAllocations(bool on) { t_counting = on; }
long CountedAllocations() { return g_allocations.load(); }
// Clears the one total for the whole program, so a reset in one thread also discards what others
// have counted. Measurements therefore cannot be nested or overlap.
void ResetAllocationCount() { g_allocations.store(0); }
}  // namespace verez::test

#else
namespace verez::test {
void CountAllocations(bool) {}
// Stays at 0 whatever was allocated, so a test should consult kCounting before expecting a
// positive count.
long CountedAllocations() { return 0; }
void ResetAllocationCount() {}
}  // namespace verez::test
#endif
