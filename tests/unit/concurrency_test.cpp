// Connections used by several threads at once, one connection per thread,
// while other threads connect and disconnect: nothing of one connection's
// answer may show in another's, and the shared registry and log hold up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "peer/server.h"
#include "test_support.h"

namespace verez {
namespace {

// The server answers a fund-code query with rows that name the fund code
// it was asked for, so each thread can tell its own rows.
void FundRows(const peer::Request &r, peer::Reply &reply) {
  const std::string code = r.fields.empty() ? "" : r.fields[0];
  std::vector<peer::Row> rows;
  for (int i = 0; i < 40; ++i) rows.push_back({code, "N" + std::to_string(i)});
  peer::TableSplit split;
  split.run_rows = {15, 15, 10};
  reply.Send(peer::TableAnswer({{"JJDM", 6}, {"JJMC", 8}}, rows, split));
}

TEST(Concurrency, ThreadsWithTheirOwnConnectionsSeeOnlyTheirOwnAnswers) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server(FundRows);
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> wrong{0};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      int32_t slot = t;
      auto e = test::ToServer(server);
      VQHandle h = 0;
      if (VQAPI_Connect_MT(e.data(), &h, &slot) != 0 || VQAPI_GetConnect_MT(&slot, &h) != 1) {
        ++wrong;
        return;
      }
      char code[12];
      std::snprintf(code, sizeof code, "%06d", 100 + t);
      RequestRecord rec;
      std::memset(&rec, 0, sizeof rec);
      rec.request_type = VQ_REQ_FUND_CODES;
      rec.operation_mode = '0';
      std::memcpy(rec.body, code, 6);  // offset 15: the fund code
      rec.body[7] = '1';               // offset 22: the char
      for (int round = 0; round < kRounds; ++round) {
        if (VQAPI_Request(&rec, h) != 40) {
          ++wrong;
          continue;
        }
        AnswerRecord a;
        int rows = 0;
        while (VQAPI_Answer(&a, h) == VQ_ANSWER_LEN_110) {
          if (std::strncmp(reinterpret_cast<const char *>(a.payload), code, 7) != 0) ++wrong;
          ++rows;
        }
        if (rows != 40) ++wrong;
      }
      if (VQAPI_Disconnect_MT(&slot) != 2) ++wrong;
      ++done;
    });
  }
  // Meanwhile other slots come and go.
  std::thread churn([&] {
    for (int i = 0; i < 30; ++i) {
      int32_t slot = 50 + i % 10;
      VQHandle h = test::ConnectTo(server, slot);
      if (h == 0) ++wrong;
      if (i % 2 == 0) {
        VQ_Release(h);
      } else {
        VQAPI_Disconnect_MT(&slot);
      }
    }
  });
  for (auto &t : threads) t.join();
  churn.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(done.load(), kThreads);
}

}  // namespace
}  // namespace verez
