// The library frame: initialisation, the connection table and its state
// table, the live list, ending connections, and the refusals of bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "peer/server.h"
#include "test_support.h"
#include "verez/registry.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

using test::ConnectTo;
using test::Entry;
using test::ThreeOf;

constexpr VQHandle kUntouched = 0xABCD;

test::Entries Unreachable() {
  uint16_t p = test::ClosedPort();
  return ThreeOf(Entry("127.0.0.1", p), Entry("127.0.0.1", p), Entry("127.0.0.1", p));
}

TEST(Registry, UnreachableServersLeaveTheSlotAsItWas) {
  auto e = Unreachable();
  int32_t slot = 7;
  VQHandle h = kUntouched;
  EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), -1);
  EXPECT_EQ(h, 0u);
  VQHandle taken = kUntouched;
  EXPECT_EQ(VQAPI_GetConnect_MT(&slot, &taken), -1);
  EXPECT_EQ(taken, kUntouched);
  EXPECT_EQ(VQAPI_Disconnect_MT(&slot), -1);
}

TEST(Registry, MalformedAddressesAndOtherProtocolsFailLikeUnreachableOnes) {
  uint16_t p = test::ClosedPort();
  auto e = ThreeOf(Entry("not-an-address", p), Entry("127.0.0.1", p, "spx"),
                   Entry("127.0.0.1", p, ""));
  int32_t slot = 1;
  VQHandle h = kUntouched;
  EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), -1);
  EXPECT_EQ(h, 0u);
}

TEST(Registry, RefusesSlotsOutOfRangeAndNullPointers) {
  auto e = Unreachable();
  VQHandle h = kUntouched;
  for (int32_t bad : {-1, 100, 1000, INT32_MIN}) {
    int32_t slot = bad;
    EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), -4) << bad;
    EXPECT_EQ(VQAPI_GetConnect_MT(&slot, &h), -1) << bad;
    EXPECT_EQ(VQAPI_Disconnect_MT(&slot), -1) << bad;
  }
  EXPECT_EQ(h, kUntouched);
  int32_t slot = 0;
  EXPECT_EQ(VQAPI_Connect_MT(nullptr, &h, &slot), -4);
  EXPECT_EQ(VQAPI_Connect_MT(e.data(), nullptr, &slot), -4);
  EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, nullptr), -4);
  EXPECT_EQ(VQAPI_GetConnect_MT(nullptr, &h), -1);
  EXPECT_EQ(VQAPI_GetConnect_MT(&slot, nullptr), -1);
  EXPECT_EQ(VQAPI_Disconnect_MT(nullptr), -1);
  EXPECT_EQ(h, kUntouched);
}

TEST(Registry, HandlesThatNameNoLiveConnectionAreRefused) {
  GyInfo info{};
  for (VQHandle h : {VQHandle{0}, VQHandle{1}, reinterpret_cast<VQHandle>(&info)}) {
    EXPECT_EQ(VQ_Release(h), 0);
    EXPECT_EQ(VQ_GetErrormsg(h), nullptr);
    EXPECT_EQ(VQ_SetGyInfo(info, h), -1);
  }
}

TEST(Registry, ConnectGetDisconnectFollowTheStateTable) {
  // With an answer timeout of 0 the key exchange fails when the clock's
  // second ends during it: this test is not about that.
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server;
  int32_t slot = 3;
  VQHandle h = ConnectTo(server, slot);
  ASSERT_NE(h, 0u);
  EXPECT_NE(VQ_GetErrormsg(h), nullptr);
  EXPECT_STREQ(VQ_GetErrormsg(h), "");

  VQHandle taken = 0;
  EXPECT_EQ(VQAPI_GetConnect_MT(&slot, &taken), 1);
  EXPECT_EQ(taken, h);
  VQHandle again = kUntouched;
  EXPECT_EQ(VQAPI_GetConnect_MT(&slot, &again), -1);
  EXPECT_EQ(again, kUntouched);

  EXPECT_EQ(VQAPI_Disconnect_MT(&slot), 2);
  EXPECT_EQ(LiveConnection(h), nullptr);
  ASSERT_TRUE(server.WaitForEnded(1));
  EXPECT_TRUE(server.Connections()[0].ended_by_client);

  // Slot in state 2: nothing is reached through the handle it still holds.
  EXPECT_EQ(VQAPI_Disconnect_MT(&slot), -1);
  EXPECT_EQ(VQAPI_GetConnect_MT(&slot, &again), -1);
  EXPECT_EQ(VQ_Release(h), 0);
}

TEST(Registry, DisconnectTreatsAConnectionNotYetTakenLikeATakenOne) {
  // With an answer timeout of 0 the key exchange fails when the clock's
  // second ends during it: this test is not about that.
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server;
  int32_t slot = 0;
  ASSERT_NE(ConnectTo(server, slot), 0u);
  EXPECT_EQ(VQAPI_Disconnect_MT(&slot), 2);
}

TEST(Registry, ConnectingAFilledSlotKeepsTheEarlierConnectionUsable) {
  // With an answer timeout of 0 the key exchange fails when the clock's
  // second ends during it: this test is not about that.
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server;
  int32_t slot = 5;
  VQHandle first = ConnectTo(server, slot);
  VQHandle taken = 0;
  ASSERT_EQ(VQAPI_GetConnect_MT(&slot, &taken), 1);
  VQHandle second = ConnectTo(server, slot);
  ASSERT_NE(second, 0u);
  ASSERT_NE(second, first);

  // The slot is back in state 1 with the new handle.
  ASSERT_EQ(VQAPI_GetConnect_MT(&slot, &taken), 1);
  EXPECT_EQ(taken, second);

  XSocket *x = LiveConnection(first);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->Exchange(2900, ""), 0u);

  EXPECT_EQ(VQAPI_Disconnect_MT(&slot), 2);
  EXPECT_NE(LiveConnection(first), nullptr);
  EXPECT_EQ(VQ_Release(first), 0);
  EXPECT_EQ(LiveConnection(first), nullptr);
}

TEST(Registry, ReleaseClosesTheSocketAndEndsTheConnectionOnce) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server;
  int32_t slot = 9;
  VQHandle h = ConnectTo(server, slot);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(VQ_Release(h), 0);
  ASSERT_TRUE(server.WaitForEnded(1));
  EXPECT_TRUE(server.Connections()[0].ended_by_client);
  EXPECT_EQ(VQ_GetErrormsg(h), nullptr);
  // The slot still names the released object: it must not be ended again.
  EXPECT_EQ(VQAPI_Disconnect_MT(&slot), -1);
  VQHandle taken = kUntouched;
  EXPECT_EQ(VQAPI_GetConnect_MT(&slot, &taken), -1);
  EXPECT_EQ(taken, kUntouched);
  EXPECT_EQ(VQ_Release(h), 0);
}

TEST(Registry, GetConnectHandsAConnectionOutOnceAmongRacingThreads) {
  // With an answer timeout of 0 a key exchange fails when the clock's
  // second ends during it; many connects on a loaded machine would meet that.
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server;
  for (int round = 0; round < 10; ++round) {
    int32_t slot = 11;
    ASSERT_NE(ConnectTo(server, slot), 0u);
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        VQHandle h = 0;
        int32_t s = 11;
        if (VQAPI_GetConnect_MT(&s, &h) == 1) ++winners;
      });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_EQ(VQAPI_Disconnect_MT(&slot), 2);
  }
}

// A connect into a slot racing a disconnect of the same slot: whichever
// connection the disconnect ends, the one the slot names afterwards (the
// newer, filed last) is connected there when it is live, and the other is
// ended.  The disconnect used to mark the slot disconnected after its end
// whatever the slot held by then: the new connection stayed live with its
// slot refusing GetConnect and Disconnect.  The disconnect starts after a
// varying spin, so that it meets the connect at every point of it.
TEST(Registry, ADisconnectRacingAConnectIntoTheSameSlotLeavesTheNewerConnected) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server;
  const auto e = test::ToServer(server);
  const int32_t kSlot = 12;
  auto spin_for = [](std::chrono::nanoseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
    }
  };
  const auto start = std::chrono::steady_clock::now();
  const VQHandle probe = ConnectTo(server, kSlot);
  ASSERT_NE(probe, 0u);
  const auto connect_time = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(VQ_Release(probe), 0);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const VQHandle older = ConnectTo(server, kSlot);
    ASSERT_NE(older, 0u);
    VQHandle newer = 0;
    int32_t connected = -100, disconnected = -100;
    std::atomic<bool> go{false};
    std::thread connector([&] {
      while (!go) {
      }
      int32_t slot = kSlot;
      connected = VQAPI_Connect_MT(e.data(), &newer, &slot);
    });
    std::thread disconnector([&] {
      while (!go) {
      }
      spin_for(connect_time * (round % 50) / 40);
      int32_t slot = kSlot;
      disconnected = VQAPI_Disconnect_MT(&slot);
    });
    go = true;
    connector.join();
    disconnector.join();
    ASSERT_EQ(connected, 0);
    ASSERT_EQ(disconnected, 2);
    const bool older_live = LiveConnection(older) != nullptr;
    const bool newer_live = LiveConnection(newer) != nullptr;
    ASSERT_NE(older_live, newer_live) << "the disconnect ends exactly one of them";
    int32_t slot = kSlot;
    VQHandle taken = kUntouched;
    if (newer_live) {
      EXPECT_EQ(VQAPI_GetConnect_MT(&slot, &taken), 1);
      EXPECT_EQ(taken, newer);
      EXPECT_EQ(VQAPI_Disconnect_MT(&slot), 2);
      EXPECT_EQ(LiveConnection(newer), nullptr);
    } else {
      EXPECT_EQ(VQAPI_GetConnect_MT(&slot, &taken), -1);
      EXPECT_EQ(VQAPI_Disconnect_MT(&slot), -1);
      EXPECT_EQ(VQ_Release(older), 0);
    }
    VQ_Release(newer);
    if (HasFailure()) break;
  }
}

TEST(Registry, AHundredAndFirstLiveConnectionIsRefused) {
  // With an answer timeout of 0 a key exchange fails when the clock's
  // second ends during it; many connects on a loaded machine would meet that.
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server;
  std::vector<VQHandle> handles;
  for (int i = 0; i < kLiveLimit; ++i) {
    VQHandle h = ConnectTo(server, i);
    ASSERT_NE(h, 0u) << i;
    handles.push_back(h);
  }
  auto e = test::ToServer(server);
  int32_t slot = 0;
  VQHandle h = kUntouched;
  EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), -4);
  EXPECT_EQ(h, kUntouched);
  EXPECT_EQ(VQ_Release(handles.back()), 0);
  EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), 0);
  for (int32_t i = 0; i < kLiveLimit; ++i) VQAPI_Disconnect_MT(&i);
}

// Once a connection's handle is refused, its slot no longer hands it out:
// a thread that sees the connection ended (its own calls refused) and then
// asks its slot for it is refused too.  The slot used to be marked only
// after the connection had been destroyed, and in between GetConnect_MT
// handed out the ended handle as connected.
TEST(Registry, ASlotRefusesItsConnectionFromTheMomentItsHandleIsRefused) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server;
  const int32_t kSlot = 14;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const VQHandle h = ConnectTo(server, kSlot);
    ASSERT_NE(h, 0u);
    std::atomic<bool> go{false};
    int32_t got = 0;
    VQHandle taken = kUntouched;
    std::thread watcher([&] {
      go = true;
      while (LiveConnection(h) != nullptr) {
      }
      int32_t slot = kSlot;
      got = VQAPI_GetConnect_MT(&slot, &taken);
    });
    while (!go) {
    }
    int32_t slot = kSlot;
    if (round % 2 == 0) {
      EXPECT_EQ(VQAPI_Disconnect_MT(&slot), 2);
    } else {
      EXPECT_EQ(VQ_Release(h), 0);
    }
    watcher.join();
    EXPECT_EQ(got, -1);
    EXPECT_EQ(taken, kUntouched);
    if (HasFailure()) break;
  }
}

TEST(Registry, InitSystemKeepsTheFirstTimeout) {
  EXPECT_EQ(VQAPI_InitSystem(7), 1);
  EXPECT_EQ(VQAPI_InitSystem(30), 1);
  peer::Server server;
  VQHandle h = ConnectTo(server);
  ASSERT_NE(LiveConnection(h), nullptr);
  EXPECT_EQ(LiveConnection(h)->answer_timeout, 7u);
  VQ_Release(h);
}

TEST(Registry, ANewConnectionObjectStartsEmpty) {
  auto x = std::make_unique<XSocket>(5);
  EXPECT_EQ(x->state, -1);
  EXPECT_EQ(x->socket, platform::kNoSocket);
  EXPECT_EQ(x->last_request_type, 0u);
  EXPECT_EQ(x->operation_mode, 0);
  EXPECT_STREQ(x->first_branch, "____");
  EXPECT_STREQ(x->second_branch, "____");
  EXPECT_STREQ(x->error_text, "");
  EXPECT_EQ(x->answer_timeout, 5u);
  EXPECT_EQ(x->answer_rows, 0u);
  static const uint8_t zero[sizeof(GyInfo)] = {};
  EXPECT_EQ(std::memcmp(&x->gy_info, zero, sizeof zero), 0);
}

TEST(Registry, SetGyInfoReplacesAllEightyFourBytes) {
  // With an answer timeout of 0 the key exchange fails when the clock's
  // second ends during it: this test is not about that.
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  peer::Server server;
  VQHandle h = ConnectTo(server);
  GyInfo a;
  std::memset(&a, 'a', sizeof a);
  EXPECT_EQ(VQ_SetGyInfo(a, h), 0);
  EXPECT_EQ(std::memcmp(&LiveConnection(h)->gy_info, &a, sizeof a), 0);
  GyInfo b{};
  b.reserved[0] = 9;
  EXPECT_EQ(VQ_SetGyInfo(b, h), 0);
  EXPECT_EQ(std::memcmp(&LiveConnection(h)->gy_info, &b, sizeof b), 0);
  VQ_Release(h);
}

TEST(Registry, AfterDetachEveryEntryPointRefusesAndLiveConnectionsAreEnded) {
  peer::Server server;
  int32_t slot = 2;
  VQHandle h = ConnectTo(server, slot);
  ASSERT_NE(h, 0u);
  ProcessDetach();
  EXPECT_EQ(LiveConnection(h), nullptr);
  ASSERT_TRUE(server.WaitForEnded(1));

  auto e = test::ToServer(server);
  VQHandle h2 = kUntouched;
  EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h2, &slot), -4);
  EXPECT_EQ(h2, kUntouched);
  EXPECT_EQ(VQAPI_GetConnect_MT(&slot, &h2), -1);
  EXPECT_EQ(VQAPI_Disconnect_MT(&slot), -1);
  EXPECT_EQ(VQAPI_InitSystem(1), 0);
  EXPECT_EQ(VQ_Release(h), 0);
  EXPECT_EQ(VQ_GetErrormsg(h), nullptr);
}

// A host that ends its process (exit, a return from main) while another of
// its threads is inside an exchange: the detach leaves that connection to
// its thread, which finishes the exchange on intact memory.  Ending it
// under the thread's feet made the exit crash.
TEST(Registry, DetachLeavesAConnectionInUseToTheThreadInsideIt) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  std::atomic<bool> answer{false};
  peer::Server server([&](const peer::Request &, peer::Reply &reply) {
    while (!answer) reply.Delay(std::chrono::milliseconds(1));
    reply.Send(peer::TextAnswer({"0", "OK"}));
  });
  peer::Server other;
  const VQHandle busy = ConnectTo(server, 3);
  const VQHandle idle = ConnectTo(other, 4);
  ASSERT_NE(busy, 0u);
  ASSERT_NE(idle, 0u);
  int32_t rows = -100;
  std::thread host_thread([&] {
    RequestRecord r{};
    r.request_type = 1;
    rows = VQAPI_Request(&r, busy);
  });
  ASSERT_TRUE(server.WaitForRequests(1));
  ProcessDetach();
  EXPECT_EQ(LiveConnection(idle), nullptr);
  EXPECT_TRUE(other.WaitForEnded(1));
  answer = true;
  host_thread.join();
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(VQAPI_Connect_MT(test::ToServer(other).data(), nullptr, nullptr), -4);
}

// Run by CTest with an empty library search path.
TEST(NoCompanion, InitSystemFailsAndConnectingStillWorksWithTimeoutZero) {
  EXPECT_EQ(VQAPI_InitSystem(9), 0);
  EXPECT_EQ(VQAPI_InitSystem(9), 0);
  peer::Server server;
  // With a timeout of 0 a key exchange whose answer comes after the clock's
  // second has ended fails, as it should; on a loaded machine one attempt
  // in a few hundred meets that, so the test allows three.
  VQHandle h = 0;
  for (int attempt = 0; attempt < 3 && h == 0; ++attempt) {
    int32_t slot = 0;
    test::Entries e = test::ToServer(server);
    if (VQAPI_Connect_MT(e.data(), &h, &slot) != 0) h = 0;
  }
  ASSERT_NE(LiveConnection(h), nullptr);
  EXPECT_EQ(LiveConnection(h)->answer_timeout, 0u);
  VQ_Release(h);
}

}  // namespace
}  // namespace verez
