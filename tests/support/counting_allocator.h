// A counting allocator for whole programs: linked into a program (the
// verez_counting_allocator object library), it replaces the global operator
// new and delete in all their forms and, with glibc, malloc, calloc and
// realloc (forwarding to glibc's own __libc_* entries), and counts every
// allocation that a thread makes while it has switched counting on.  Other
// threads allocate freely and are not counted.
//
// Under a sanitizer the allocator is the sanitizer's own: nothing is
// replaced and nothing counted (kCounting is false).
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEREZ_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VEREZ_UNDER_SANITIZER 1
#endif
#endif

namespace verez::test {

#if defined(VEREZ_UNDER_SANITIZER)
inline constexpr bool kCounting = false;
#else
inline constexpr bool kCounting = true;
#endif
// Whether malloc, calloc and realloc are counted too (glibc only).
#if !defined(VEREZ_UNDER_SANITIZER) && defined(__GLIBC__)
inline constexpr bool kCountsMalloc = true;
#else
inline constexpr bool kCountsMalloc = false;
#endif

// Counting on or off for the calling thread.  Neither allocates.
void CountAllocations(bool on);
// The allocations counted since the last reset, of every thread that counts.
long CountedAllocations();
void ResetAllocationCount();

// Allocations made by the calling thread while `body` runs.
template <typename Body>
long AllocationsDuring(Body body) {
  ResetAllocationCount();
  CountAllocations(true);
  body();
  CountAllocations(false);
  return CountedAllocations();
}

}  // namespace verez::test
