// Nothing is allocated per request or per answer.
//
// This binary replaces the global operator new and delete in all their
// forms and, with glibc, malloc, calloc and realloc as well (forwarding to
// glibc's own __libc_* entries).  Every allocation made while the calling
// thread has switched counting on is counted.  The loopback peer runs on
// threads of its own and allocates freely; only the thread that runs the
// exchanges counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "peer/server.h"
#include "verez/registry.h"
#include "verez/verez.h"
#include "verez/xsocket/xsocket.h"

// Under a sanitizer the allocator is the sanitizer's own: replacing malloc
// and operator new here would fight it, so nothing is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEREZ_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VEREZ_UNDER_SANITIZER 1
#endif
#endif

#if defined(VEREZ_UNDER_SANITIZER)
TEST(Allocations, SkippedUnderASanitizer) {
  GTEST_SKIP() << "built with a sanitizer, which brings its own allocator: the counting "
                  "replacement of malloc and operator new cannot run";
}
#else
namespace {

// Initial-exec TLS of the executable: reading it never allocates.
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};

inline void Note() {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if defined(__GLIBC__)
extern "C" {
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
void *realloc(void *p, size_t n) {
  Note();
  return __libc_realloc(p, n);
}
void free(void *p) { __libc_free(p); }
}
#define VEREZ_COUNTS_MALLOC 1
static void *RawAllocate(size_t n) { return __libc_malloc(n); }
static void RawFree(void *p) { __libc_free(p); }
#else
#define VEREZ_COUNTS_MALLOC 0
static void *RawAllocate(size_t n) { return std::malloc(n); }
static void RawFree(void *p) { std::free(p); }
#endif

namespace {

void *Allocate(size_t n) {
  Note();
  return RawAllocate(n == 0 ? 1 : n);
}

void *AllocateAligned(size_t n, std::align_val_t al) {
  Note();
  const size_t a = static_cast<size_t>(al);
  const size_t rounded = ((n == 0 ? 1 : n) + a - 1) / a * a;
  // glibc's aligned_alloc is left in place; its blocks go back through free.
  return std::aligned_alloc(a, rounded);
}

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
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept {
  std::free(p);
}

namespace verez {
namespace {

// Allocations made by this thread while `body` runs.
template <typename Body>
long AllocationsDuring(Body body) {
  g_allocations.store(0);
  t_counting = true;
  body();
  t_counting = false;
  return g_allocations.load();
}

TEST(Allocations, TheCounterSeesEveryKindOfAllocation) {
  volatile size_t n = 24;
  EXPECT_EQ(AllocationsDuring([&] { ::operator delete(::operator new(n)); }), 1);
  EXPECT_EQ(AllocationsDuring([&] { delete[] new char[n]; }), 1);
  EXPECT_EQ(AllocationsDuring([&] { std::string s(n * 10, 'x'); }), 1);
  EXPECT_EQ(AllocationsDuring([&] {
              ::operator delete(::operator new(n, std::align_val_t{64}), std::align_val_t{64});
            }),
            1);
  if (VEREZ_COUNTS_MALLOC) {
    EXPECT_EQ(AllocationsDuring([&] {
                void *volatile p = std::malloc(n);
                std::free(p);
              }),
              1);
  }
  // Another thread's allocations are not counted.
  std::atomic<int> step{0};
  std::thread other([&] {
    while (step.load() == 0) std::this_thread::yield();
    std::string s(n * 10, 'x');
    step = 2;
  });
  EXPECT_EQ(AllocationsDuring([&] {
              step = 1;
              while (step.load() != 2) std::this_thread::yield();
            }),
            0);
  other.join();
}

// The three kinds of answer that the loop asks for, built once.
struct Answers {
  std::vector<peer::AnswerBlock> text;   // three blocks
  std::vector<peer::AnswerBlock> table;  // field definitions and three row runs
  std::vector<peer::AnswerBlock> error;  // a server error answer
};

Answers BuildAnswers() {
  Answers a;
  a.text = peer::TextAnswer({"0", "ACCOUNT", std::string(900, 'T')});
  const std::vector<peer::FieldSpec> specs = {{"JJDM", 6}, {"JJMC", 20}, {"JE", 16}};
  std::vector<peer::Row> rows;
  for (int i = 1; i <= 40; ++i) {
    rows.push_back({std::to_string(100000 + i), "FUND " + std::to_string(i), "1000.00"});
  }
  a.table = peer::TableAnswer(specs, rows, {{15, 15}});
  a.error = peer::ErrorAnswer("1002", "  refused  ");
  return a;
}

TEST(Allocations, NoneInAThousandExchangesAfterAWarmUp) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  const Answers answers = BuildAnswers();
  peer::Server server([&answers](const peer::Request &r, peer::Reply &reply) {
    switch (r.function_number) {
      case 30000110: reply.Send(answers.table); break;
      case 50000630: reply.Send(answers.error); break;
      default: reply.Send(answers.text); break;
    }
  });

  ServerAddr entries[3];
  std::memset(entries, 0, sizeof entries);
  for (ServerAddr &e : entries) {
    std::strcpy(e.address, "127.0.0.1");
    std::memcpy(e.protocol, "tcp", 3);
    e.port[0] = static_cast<uint8_t>(server.port());
    e.port[1] = static_cast<uint8_t>(server.port() >> 8);
  }
  VQHandle handle = 0;
  int32_t slot = 0;
  ASSERT_EQ(VQAPI_Connect_MT(entries, &handle, &slot), 0);
  XSocket *x = LiveConnection(handle);
  ASSERT_NE(x, nullptr);
  std::snprintf(x->first_branch, sizeof x->first_branch, "%4s", "0102");

  // One round: a text answer read field by field, a table answer read row
  // by row, and a server error answer to a request whose password is
  // masked in the log.  Mismatches are counted, not reported, inside the
  // loop: reporting would allocate.
  long wrong = 0;
  char field[kFieldBufferSize];
  auto round = [&] {
    if (x->Exchange(2900, "ACCOUNT\x01" "2\x01") != 0 || x->answer_rows != 1) ++wrong;
    if (std::strcmp(x->AnswerField(2, field), "ACCOUNT") != 0) ++wrong;
    if (std::strlen(x->AnswerField(3, nullptr)) != 255) ++wrong;

    if (x->Exchange(110, "000001\x01" "1\x01") != 0 || x->answer_rows != 40) ++wrong;
    for (uint32_t n = 1; n <= x->answer_rows; ++n) {
      if (x->records.FetchRow(n) != 1 || x->records.GetLong("JJDM") != 100000 + int32_t(n)) ++wrong;
    }

    if (x->Exchange(104, "12345678\x01" "secret\x01" "2\x01") != 1002) ++wrong;
    if (std::strcmp(x->ErrorMessage(), "refused") != 0) ++wrong;
  };

  // The warm-up fills what is filled once per process: the log stream's
  // buffer, the peer's first answers.
  for (int i = 0; i < 5; ++i) round();
  ASSERT_EQ(wrong, 0);

  constexpr int kRounds = 400;  // three exchanges each
  const long allocations = AllocationsDuring([&] {
    for (int i = 0; i < kRounds; ++i) round();
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(allocations, 0) << "allocations in " << 3 * kRounds << " exchanges";
  ASSERT_TRUE(server.WaitForRequests(3 * (kRounds + 5)));
  EXPECT_EQ(VQAPI_Disconnect_MT(&slot), 2);
}

}  // namespace
}  // namespace verez
#endif  // VEREZ_UNDER_SANITIZER

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
