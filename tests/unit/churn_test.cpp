// The connection table under churn by a multi-threaded host: threads
// connect, request, disconnect and release while the server is stopped and
// started again on its port, resets connections in the middle of requests
// and refuses key exchanges.  Afterwards every slot can be connected again,
// no socket is left open, and no thread ever saw another's answer or reached
// a connection through a handle that had ended.
//
// VEREZ_CHURN_ROUNDS sets the rounds per thread (a longer run outside the
// suite: VEREZ_CHURN_ROUNDS=5000 verez_tests --gtest_filter=Churn.*).
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peer/server.h"
#include "test_support.h"
#include "verez/limits.h"
#include "verez/registry.h"

namespace verez {
namespace {

int OpenDescriptors() {
  int n = 0;
  DIR *d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (dirent *e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n - 1;  // the directory's own descriptor
}

using test::FundCodeQuery;

constexpr int kRows = 20;

// Rows naming the code asked for; every seventh request is answered with a
// reset instead, in the middle of the exchange.
peer::Handler RowsOrReset(std::atomic<int> &requests) {
  return [&requests](const peer::Request &r, peer::Reply &reply) {
    if (++requests % 7 == 0) {
      reply.Abort();
      return;
    }
    const std::string code = r.fields.empty() ? "" : r.fields[0];
    std::vector<peer::Row> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back({code, "N" + std::to_string(i)});
    peer::TableSplit split;
    split.run_rows = {8, 12};
    reply.Send(peer::TableAnswer({{"JJDM", 6}, {"JJMC", 8}}, rows, split));
  };
}

// A server on one port that a controller stops and starts again, and whose
// key exchange it changes, until told to stop.
class UnsteadyServer {
 public:
  UnsteadyServer() : server_(std::make_unique<peer::Server>(RowsOrReset(requests_))) {
    port_ = server_->port();
  }
  uint16_t port() const { return port_; }

  void Churn(const std::atomic<bool> &done) {
    const peer::KeyExchange modes[] = {peer::KeyExchange::kAnswer, peer::KeyExchange::kErrorAnswer,
                                       peer::KeyExchange::kAnswer, peer::KeyExchange::kCloseOnRequest,
                                       peer::KeyExchange::kAnswer, peer::KeyExchange::kCloseOnAccept};
    for (unsigned step = 0; !done.load(); ++step) {
      if (step % 7 == 6) {
        server_.reset();  // stopped: connects are refused, connections end
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Start();
      } else {
        server_->SetKeyExchange(modes[step % 6]);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    server_->SetKeyExchange(peer::KeyExchange::kAnswer);
  }

  void Stop() { server_.reset(); }

 private:
  void Start() {
    peer::ServerOptions options;
    options.port = port_;
    for (int attempt = 0;; ++attempt) {
      try {
        server_ = std::make_unique<peer::Server>(RowsOrReset(requests_), options);
        return;
      } catch (const std::exception &) {
        if (attempt == 100) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }

  std::atomic<int> requests_{0};
  std::unique_ptr<peer::Server> server_;
  uint16_t port_ = 0;
};

// What the host knows of its handles: the successful connects so far, and
// for each ended handle the count when it ended.
struct HandleBook {
  std::mutex mu;
  long made = 0;
  std::map<VQHandle, long> ended;

  // The distance, in connections made, since h ended before; -1 when it
  // never did.
  long Made(VQHandle h) {
    std::lock_guard<std::mutex> g(mu);
    auto it = ended.find(h);
    const long since = it == ended.end() ? -1 : made - it->second;
    ++made;
    return since;
  }
  void Ended(VQHandle h) {
    std::lock_guard<std::mutex> g(mu);
    ended[h] = made;
  }
};

int Rounds() {
  const char *r = std::getenv("VEREZ_CHURN_ROUNDS");
  return r != nullptr && std::atoi(r) > 0 ? std::atoi(r) : 600;
}

// The entries of a connection to the server: the first reaches it, the two
// others are refused.
test::Entries EntriesOf(uint16_t port) {
  const uint16_t closed = test::ClosedPort();
  return test::ThreeOf(test::Entry("127.0.0.1", port), test::Entry("127.0.0.1", closed),
                       test::Entry("127.0.0.1", closed));
}

// The descriptors of the process with no connection and no server: one
// connection made and ended first, so that whatever the library opens once
// (the activity log) is open already.
int SettledDescriptors() {
  {
    peer::Server server;
    const VQHandle h = test::ConnectTo(server, 0);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(VQ_Release(h), 0);
  }
  return OpenDescriptors();
}

// A result of a request on a connection that the server may reset, stop or
// refuse the reconnection of: its rows, or a failure the header names.
// On a shared connection, one that another thread may be inside or may end
// through its slot, a call may also be refused as busy, and the connection
// may be gone.
struct Outcome {
  bool ok = true;
  bool gone = false;
  std::string why;
};

Outcome CheckRequest(VQHandle h, const char *code, bool shared) {
  RequestRecord rec = FundCodeQuery(code);
  Outcome out;
  auto wrong = [&](const std::string &why) {
    out.ok = false;
    out.why = why;
  };
  int32_t n;
  while ((n = VQAPI_Request(&rec, h)) == VQ_ERR_BUSY && shared) {
  }
  if (shared && n == VQ_ERR_NO_HANDLE) {
    out.gone = true;
    return out;
  }
  // The next answer record; on a shared connection, a busy call is tried
  // again and one on an ended connection ends the answer.
  AnswerRecord a;
  auto next = [&]() {
    int32_t len;
    while ((len = VQAPI_Answer(&a, h)) == VQ_ERR_BUSY && shared) {
    }
    if (shared && len == VQ_ERR_FAILED && LiveConnection(h) == nullptr) out.gone = true;
    return len;
  };
  if (n == kRows) {
    int rows = 0;
    int32_t len;
    while ((len = next()) == VQ_ANSWER_LEN_110) {
      if (std::strncmp(reinterpret_cast<const char *>(a.payload), code, 7) != 0) {
        wrong("a row of another request: " +
              std::string(reinterpret_cast<const char *>(a.payload), 6) + " for " + code);
      }
      ++rows;
    }
    if (!out.gone && (rows != kRows || len != 0)) {
      wrong("rows " + std::to_string(rows) + ", last " + std::to_string(len));
    }
  } else if (n == VQ_ERR_FAILED) {
    // Only the library's own error records: the server answers every
    // request it answers with rows.
    const int32_t len = next();
    if (!out.gone && (len != 15 || (a.result_code != VQ_ANSWER_ERR_LOST &&
                                    a.result_code != VQ_ANSWER_ERR_TIMEOUT))) {
      wrong("failed with record code " + std::to_string(a.result_code));
    }
  } else if (n != VQ_ERR_LOST && n != VQ_ERR_RECONNECT) {
    wrong("request result " + std::to_string(n));
  }
  return out;
}

TEST(Churn, ThreadsConnectRequestAndEndWhileTheServerComesAndGoes) {
  ASSERT_EQ(VQAPI_InitSystem(2), 1);
  const int descriptors = SettledDescriptors();
  ASSERT_GT(descriptors, 0);

  UnsteadyServer server;
  const test::Entries entries = EntriesOf(server.port());
  // Threads of their own slots; and threads whose slots (90 to 93) another
  // thread takes and disconnects at any time, inside their requests too.
  constexpr int kOwnThreads = 6;
  constexpr int kSharedThreads = 2;
  constexpr int kThreads = kOwnThreads + kSharedThreads;
  constexpr int32_t kSharedSlots = 90;
  const int rounds = Rounds();
  HandleBook book;
  std::atomic<int> live{0}, connected{0}, disconnected{0};
  std::mutex faults_mu;
  std::vector<std::string> faults;
  auto fault = [&](const std::string &what) {
    std::lock_guard<std::mutex> g(faults_mu);
    if (faults.size() < 20) faults.push_back(what);
  };

  auto run = [&](int t, bool shared) {
    GyInfo info{};
    for (int round = 0; round < rounds; ++round) {
      int32_t slot = shared ? kSharedSlots + 2 * (t - kOwnThreads) + round % 2 : 2 * t + round % 2;
      VQHandle h = 0xABCD;
      const int32_t c = VQAPI_Connect_MT(entries.data(), &h, &slot);
      if (c == VQ_ERR_NO_SERVER) {
        if (h != 0) fault("a failed connect left handle " + std::to_string(h));
        continue;
      }
      if (c != VQ_OK) {
        fault("connect " + std::to_string(c) + " with " + std::to_string(live.load()) +
              " connections live");
        continue;
      }
      ++live;
      ++connected;
      const long since = book.Made(h);
      // Up to kThreads - 1 connects in flight when h ended count here,
      // though they began before.
      if (since >= 0 && since < static_cast<long>(kPoolSize) - kLiveLimit - (kThreads - 1)) {
        fault("a handle came back " + std::to_string(since) + " connections after it ended");
      }
      // A shared thread leaves every other connection in its slot for the
      // intruder to take, and pauses between its calls, when a disconnect
      // through the slot is not refused as busy.
      VQHandle taken = 0;
      if (!shared || round % 2 == 0) {
        const int32_t got = VQAPI_GetConnect_MT(&slot, &taken);
        if (got == VQ_TAKEN ? taken != h : !shared) fault("GetConnect_MT of a fresh connection");
      }
      bool gone = false;
      for (int k = 0; k < 3 && !gone; ++k) {
        if (shared) std::this_thread::sleep_for(std::chrono::microseconds(300));
        char code[12];
        std::snprintf(code, sizeof code, "%d%05d", t, (round * 3 + k) % 100000);
        const Outcome o = CheckRequest(h, code, shared);
        if (!o.ok) fault(o.why);
        gone = o.gone;
      }
      --live;
      if (gone) {
        // Another thread ended it through the slot.
      } else if (shared) {
        int32_t r;
        while ((r = VQ_Release(h)) == VQ_ERR_BUSY) {
        }
        if (r != VQ_OK) fault("VQ_Release of a shared connection");
      } else {
        // Ended three ways; each second end is refused.
        switch (round % 3) {
          case 0:
            if (VQAPI_Disconnect_MT(&slot) != VQ_DISCONNECTED) fault("Disconnect_MT");
            if (VQAPI_Disconnect_MT(&slot) != VQ_REFUSED) fault("a second Disconnect_MT");
            break;
          case 1:
            if (VQ_Release(h) != VQ_OK || VQ_Release(h) != VQ_OK) fault("VQ_Release twice");
            break;
          default:
            if (VQ_Release(h) != VQ_OK) fault("VQ_Release");
            if (VQAPI_Disconnect_MT(&slot) != VQ_REFUSED) fault("Disconnect_MT after release");
            break;
        }
      }
      book.Ended(h);
      // The ended handle reaches nothing: were it another thread's
      // connection by now, this would send on it or be refused as busy.
      RequestRecord rec = FundCodeQuery("999999");
      AnswerRecord a;
      if (VQAPI_Request(&rec, h) != VQ_ERR_NO_HANDLE || VQ_SetGyInfo(info, h) != VQ_REFUSED ||
          VQAPI_Answer(&a, h) != VQ_ERR_FAILED || VQ_GetErrormsg(h) != nullptr ||
          VQ_Release(h) != VQ_OK || LiveConnection(h) != nullptr) {
        fault("an ended handle still reaches a connection");
      }
      if (VQAPI_GetConnect_MT(&slot, &taken) != VQ_REFUSED) fault("GetConnect_MT of an ended slot");
      if (VQAPI_Disconnect_MT(&slot) != VQ_REFUSED) fault("Disconnect_MT of an ended slot");
    }
  };

  std::atomic<bool> done{false}, shared_done{false};
  std::thread controller([&] { server.Churn(done); });
  // Takes and disconnects the shared threads' slots while they use them.
  std::thread intruder([&] {
    for (unsigned i = 0; !shared_done.load(); ++i) {
      int32_t slot = kSharedSlots + static_cast<int32_t>(i % 4);
      VQHandle taken = 0;
      const int32_t r = i % 3 == 0 ? VQAPI_GetConnect_MT(&slot, &taken) : VQAPI_Disconnect_MT(&slot);
      if (r == VQ_DISCONNECTED) ++disconnected;
      if (r != VQ_TAKEN && r != VQ_DISCONNECTED && r != VQ_REFUSED && r != VQ_ERR_BUSY) {
        fault("intruder's call " + std::to_string(r));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(run, t, t >= kOwnThreads);
  for (int t = kOwnThreads; t < kThreads; ++t) threads[t].join();
  shared_done = true;
  intruder.join();
  for (int t = 0; t < kOwnThreads; ++t) threads[t].join();
  done = true;
  controller.join();
  for (const std::string &f : faults) ADD_FAILURE() << f;
  EXPECT_GT(connected.load(), 0);
  // How often the intruder ended a connection between its owner's calls.
  RecordProperty("intruder_disconnects", disconnected.load());

  // Every slot connects again, a connection past the limit is refused, and
  // with everything ended no socket stays open.
  std::vector<VQHandle> handles;
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    VQHandle h = 0;
    int32_t r = VQ_ERR_NO_SERVER;
    // The key exchange of a loaded machine may miss its second: try again.
    for (int attempt = 0; attempt < 3 && r == VQ_ERR_NO_SERVER; ++attempt) {
      r = VQAPI_Connect_MT(entries.data(), &h, &slot);
    }
    ASSERT_EQ(r, VQ_OK) << slot;
    handles.push_back(h);
  }
  int32_t slot = 0;
  VQHandle extra = 0;
  EXPECT_EQ(VQAPI_Connect_MT(entries.data(), &extra, &slot), VQ_ERR_FAILED);
  for (int32_t s = 0; s < kSlotCount; ++s) EXPECT_EQ(VQAPI_Disconnect_MT(&s), VQ_DISCONNECTED);
  server.Stop();
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

}  // namespace
}  // namespace verez
