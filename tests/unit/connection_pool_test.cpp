// The connection pool: how released handles come back, how handles are
// checked, and one thread at a time per connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "peer/server.h"
#include "platform/platform.h"
#include "test_support.h"
#include "verez/limits.h"
#include "verez/registry.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

using test::FundCodeQuery;

void FundRows(const peer::Request &r, peer::Reply &reply) {
  const std::string code = r.fields.empty() ? "" : r.fields[0];
  std::vector<peer::Row> rows;
  for (int i = 0; i < 12; ++i) rows.push_back({code, "N" + std::to_string(i)});
  reply.Send(peer::TableAnswer({{"JJDM", 6}, {"JJMC", 8}}, rows));
}

TEST(Pool, AReleasedHandleComesBackOnlyAfterEveryOtherFreeObject) {
  // With the answer timeout of 0 a key exchange whose answer comes after
  // the clock's second has ended fails the connect; 400 connects would
  // meet that now and then.
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server;
  // A few connections stay live throughout.
  constexpr int kHeld = 5;
  for (int i = 0; i < kHeld; ++i) ASSERT_NE(test::ConnectTo(server, 90 + i), 0u);

  // Handle -> the cycle in which it was last released.
  std::map<VQHandle, int> released;
  int reused = 0;
  for (int cycle = 0; cycle < 400; ++cycle) {
    int32_t slot = cycle % 10;
    const VQHandle h = test::ConnectTo(server, slot);
    ASSERT_NE(h, 0u) << cycle;
    auto seen = released.find(h);
    if (seen != released.end()) {
      // Every other free object was handed out in between.
      EXPECT_GE(cycle - seen->second, static_cast<int>(kPoolSize) - kHeld - 1) << cycle;
      ++reused;
    }
    if (cycle < 100) {
      EXPECT_EQ(seen, released.end()) << "handle of cycle " << seen->second;
    }
    if (cycle % 2 == 0) {
      EXPECT_EQ(VQ_Release(h), 0);
    } else {
      EXPECT_EQ(VQAPI_Disconnect_MT(&slot), 2);
    }
    EXPECT_EQ(LiveConnection(h), nullptr);
    released[h] = cycle;
  }
  EXPECT_GT(reused, 0);  // the pool is finite: handles do come back
  for (int32_t i = 90; i < 90 + kHeld; ++i) EXPECT_EQ(VQAPI_Disconnect_MT(&i), 2);
}

// A connect that fails hands out no handle, so it does not count towards
// the connections made before an ended handle comes back: a host retrying
// against a server that refuses its key exchanges must not meet its ended
// handle as a new connection after only half as many.  The object of every
// failed connect used to join the end of the free queue, as an ended
// connection's does, and the ended handle came back after 128.
TEST(Pool, FailedConnectsDoNotBringAnEndedHandleBackSooner) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server;
  peer::Server refusing;
  refusing.SetKeyExchange(peer::KeyExchange::kErrorAnswer);
  const auto good = test::ToServer(server);
  const auto bad = test::ToServer(refusing);
  const VQHandle ended = test::ConnectTo(server, 0);
  ASSERT_NE(ended, 0u);
  ASSERT_EQ(VQ_Release(ended), 0);
  // The promise: at least kPoolSize - kLiveLimit other connections first.
  for (int made = 0; made < static_cast<int>(kPoolSize) - kLiveLimit; ++made) {
    int32_t slot = 1;
    VQHandle h = 0;
    ASSERT_EQ(VQAPI_Connect_MT(bad.data(), &h, &slot), VQ_ERR_NO_SERVER);
    ASSERT_EQ(VQAPI_Connect_MT(good.data(), &h, &slot), VQ_OK) << made;
    ASSERT_NE(h, ended) << "after " << made << " connections";
    ASSERT_EQ(VQ_Release(h), 0);
  }
}

TEST(Pool, OnlyTheExactAddressOfALiveObjectIsAHandle) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server;
  const VQHandle h = test::ConnectTo(server, 1);
  ASSERT_NE(h, 0u);
  GyInfo info{};
  RequestRecord rec = FundCodeQuery("000001");
  const VQHandle size = sizeof(XSocket);
  // Whole pages off the object: aligned as an object is, but between two
  // objects (or on one that is not live) unless the stride is one page.
  const VQHandle page = platform::PageSize();
  for (VQHandle bad : {h + 1, h - 1, h + size, h - size, h + page, h - page, h + 3 * page,
                       h + 5 * page, ~VQHandle{0}}) {
    EXPECT_EQ(LiveConnection(bad), nullptr);
    EXPECT_EQ(VQ_SetGyInfo(info, bad), -1);
    EXPECT_EQ(VQAPI_Request(&rec, bad), VQ_ERR_NO_HANDLE);
  }
  EXPECT_EQ(VQ_SetGyInfo(info, h), 0);
  EXPECT_EQ(VQ_Release(h), 0);
  EXPECT_EQ(VQ_SetGyInfo(info, h), -1);
  EXPECT_EQ(VQAPI_Request(&rec, h), VQ_ERR_NO_HANDLE);
}

// A connection whose first request is held at the server until the test
// lets it go: meanwhile a second thread tries every kind of call on it.
TEST(OneThreadPerConnection, ASecondThreadIsRefusedAndTouchesNothing) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  std::atomic<bool> hold{true};
  peer::Server server([&](const peer::Request &r, peer::Reply &reply) {
    while (hold.load()) reply.Delay(std::chrono::milliseconds(5));
    FundRows(r, reply);
  });
  int32_t slot = 4;
  const VQHandle h = test::ConnectTo(server, slot);
  ASSERT_NE(h, 0u);

  int32_t first_result = 0;
  std::thread inside([&] {
    RequestRecord rec = FundCodeQuery("000001");
    first_result = VQAPI_Request(&rec, h);
  });
  ASSERT_TRUE(server.WaitForRequests(1));

  RequestRecord rec = FundCodeQuery("000002");
  EXPECT_EQ(VQAPI_Request(&rec, h), VQ_ERR_BUSY);
  EXPECT_EQ(VQAPI_Request_fzdm(&rec, "0001", "0002", h), VQ_ERR_BUSY);
  AnswerRecord a;
  std::memset(&a, 0xCC, sizeof a);
  EXPECT_EQ(VQAPI_Answer(&a, h), VQ_ERR_BUSY);
  for (size_t i = 0; i < sizeof a; ++i) ASSERT_EQ(reinterpret_cast<uint8_t *>(&a)[i], 0xCC);
  GyInfo info;
  std::memset(&info, 'T', sizeof info);
  EXPECT_EQ(VQ_SetGyInfo(info, h), VQ_ERR_BUSY);
  CxjjdmInput query{'0', "000003", '1'};
  EXPECT_EQ(VQ_Cxjjdm(&query, h), VQ_ERR_BUSY);
  CxResult result;
  EXPECT_EQ(VQ_GetCxResult(&result, h), VQ_ERR_BUSY);
  EXPECT_EQ(VQ_Release(h), VQ_ERR_BUSY);
  EXPECT_EQ(VQAPI_Disconnect_MT(&slot), VQ_ERR_BUSY);
  // The error text's address is no use of the connection.
  EXPECT_NE(VQ_GetErrormsg(h), nullptr);

  hold = false;
  inside.join();
  EXPECT_EQ(first_result, 12);
  EXPECT_EQ(server.Requests().size(), 1u);  // nothing else was sent
  EXPECT_EQ(LiveConnection(h)->gy_info.teller1[0], 0);

  // Once the first call has returned, the connection is the caller's.
  EXPECT_EQ(VQAPI_Answer(&a, h), VQ_ANSWER_LEN_110);
  EXPECT_EQ(std::memcmp(a.payload, "000001", 6), 0);
  EXPECT_EQ(VQ_SetGyInfo(info, h), 0);
  EXPECT_EQ(VQ_Cxjjdm(&query, h), 12);
  EXPECT_EQ(VQ_GetCxResult(&result, h), VQ_ANSWER_LEN_110);
  EXPECT_EQ(VQAPI_Disconnect_MT(&slot), 2);
}

// Threads sharing one handle against the rule: each call either runs whole
// or is refused without sending anything.
TEST(OneThreadPerConnection, ThreadsSharingAHandleRunWholeCallsOrAreRefused) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server(FundRows);
  const VQHandle h = test::ConnectTo(server, 2);
  ASSERT_NE(h, 0u);
  std::atomic<int> done{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      char code[12];
      std::snprintf(code, sizeof code, "%06d", 200 + t);
      RequestRecord rec = FundCodeQuery(code);
      for (int i = 0; i < 50; ++i) {
        const int32_t n = VQAPI_Request(&rec, h);
        if (n == 12) {
          ++done;
        } else if (n != VQ_ERR_BUSY) {
          ++wrong;
        }
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(done.load(), 0);
  EXPECT_EQ(server.Requests().size(), static_cast<size_t>(done.load()));
  EXPECT_EQ(VQ_Release(h), 0);
}

}  // namespace
}  // namespace verez
