// Nothing is allocated per request or per answer.
//
// This binary links the counting allocator (support/counting_allocator.h):
// every allocation made while the calling thread has switched counting on
// is counted.  The loopback peer runs on threads of its own and allocates
// freely; only the thread that runs the exchanges counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "peer/server.h"
#include "support/counting_allocator.h"
#include "verez/registry.h"
#include "verez/verez.h"
#include "verez/xsocket/xsocket.h"

// Under a sanitizer the allocator is the sanitizer's own: replacing malloc
// and operator new would fight it, so nothing is counted.

#if defined(VEREZ_UNDER_SANITIZER)
TEST(Allocations, SkippedUnderASanitizer) {
  GTEST_SKIP() << "built with a sanitizer, which brings its own allocator: the counting "
                  "replacement of malloc and operator new cannot run";
}
#else

namespace verez {
namespace {

using test::AllocationsDuring;

TEST(Allocations, TheCounterSeesEveryKindOfAllocation) {
  volatile size_t n = 24;
  EXPECT_EQ(AllocationsDuring([&] { ::operator delete(::operator new(n)); }), 1);
  // Through a volatile pointer: a new-expression whose result goes unused
  // may be left out by the compiler.
  EXPECT_EQ(AllocationsDuring([&] {
              char *volatile p = new char[n];
              delete[] p;
            }),
            1);
  EXPECT_EQ(AllocationsDuring([&] { std::string s(n * 10, 'x'); }), 1);
  EXPECT_EQ(AllocationsDuring([&] {
              ::operator delete(::operator new(n, std::align_val_t{64}), std::align_val_t{64});
            }),
            1);
  if (test::kCountsMalloc) {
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
