// Connecting waits at most the answer timeout.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "test_support.h"

namespace verez {
namespace {

// A loopback listener whose accept queue is full: the kernel drops further
// SYNs, so a connect to it stays pending until the client gives up.
class FullListener {
 public:
  FullListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(fd_, 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < 4; ++i) {
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a);
      fillers_.push_back(c);
    }
  }
  ~FullListener() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

TEST(ConnectLimit, AServerThatNeverAcceptsFailsAfterTheAnswerTimeoutPerEntry) {
  ASSERT_EQ(VQAPI_InitSystem(1), 1);
  FullListener full;
  auto e = test::ThreeOf(test::Entry("127.0.0.1", full.port()),
                         test::Entry("127.0.0.1", full.port()),
                         test::Entry("127.0.0.1", full.port()));
  int32_t slot = 0;
  VQHandle h = 1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), -1);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(h, 0u);
  // Three entries, one second each; far below the minutes a kernel waits.
  EXPECT_GE(elapsed, std::chrono::milliseconds(2500));
  EXPECT_LT(elapsed, std::chrono::seconds(8));
}

TEST(ConnectLimit, AReachableServerIsConnectedAsBefore) {
  ASSERT_EQ(VQAPI_InitSystem(1), 1);
  peer::Server server;
  VQHandle h = test::ConnectTo(server);
  EXPECT_NE(h, 0u);
  VQ_Release(h);
}

}  // namespace
}  // namespace verez
