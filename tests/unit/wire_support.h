// Helpers shared by the wire protocol tests: the library's error answer texts
// as the server-independent GBK bytes they must be, a fixture that connects
// to a loopback peer, and a feeder that hands answer blocks to the block
// filer without a socket.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "peer/server.h"
#include "test_support.h"
#include "verez/registry.h"
#include "verez/xsocket/xsocket.h"

namespace verez::test {

// Messages of the library's error answers (GBK), written out here rather
// than taken from the library so that a wrong byte there is caught.
inline const std::string kBadGroupingMsg = "\xca\xfd\xbe\xdd\xb7\xd6\xd7\xe9\xb4\xed\xce\xf3\xa3\xa1";    // 数据分组错误！
inline const std::string kNoResultMsg = "\xc3\xbb\xd3\xd0\xb2\xe9\xd1\xaf\xbd\xe1\xb9\xfb\xa3\xa1";      // 没有查询结果！
inline const std::string kTimeoutMsg = "\xc7\xeb\xc7\xf3\xb3\xac\xca\xb1\xa3\xa1";                      // 请求超时！
inline const std::string kSendFailedMsg = "\xca\xfd\xbe\xdd\xb7\xa2\xcb\xcd\xb4\xed\xce\xf3\xa3\xa1";    // 数据发送错误！
inline const std::string kConnectionLostMsg = "\xc1\xac\xbd\xd3\xd2\xd1\xb1\xbb\xb6\xcf\xbf\xaa\xa3\xa1";  // 连接已被断开！

// The bytes of AnswerText up to its length.
inline std::string AnswerBytes(const XSocket &x) {
  return std::string(x.answer_text, x.answer_length);
}

// AnswerText after a failed exchange: code, NUL (the 0x01 replaced), message.
inline std::string FailedAnswer(const char *code, const std::string &message) {
  return std::string(code) + '\0' + message;
}

// A connection made through VQAPI_Connect_MT to a peer that the test owns,
// with the answer timeout that the fixture sets for the process (each test
// runs in a process of its own).
class ConnectedTest : public ::testing::Test {
 protected:
  virtual uint32_t AnswerTimeout() const { return 5; }
  void SetUp() override { ASSERT_EQ(VQAPI_InitSystem(AnswerTimeout()), 1); }
  void TearDown() override {
    if (handle_ != 0) VQ_Release(handle_);
  }
  XSocket *Connect(const peer::Server &server) {
    handle_ = ConnectTo(server);
    XSocket *x = LiveConnection(handle_);
    EXPECT_NE(x, nullptr);
    return x;
  }
  VQHandle handle_ = 0;
};

// A connection object without a socket that is waiting for an answer under
// a known key; blocks go straight to FileAnswerBlock.
class BlockFeeder {
 public:
  explicit BlockFeeder(uint32_t answer_timeout = 5) : x_(std::make_unique<XSocket>(answer_timeout)) {
    std::memcpy(x_->session_key, key_.data(), key_.size());
    x_->answer_length = kNoAnswerYet;
  }
  XSocket &x() { return *x_; }
  const peer::Key &key() const { return key_; }

  int Feed(const peer::AnswerBlock &block) {
    peer::Block wire = peer::EncodeAnswer(block, key_);
    std::memcpy(x_->in_block, wire.data(), wire.size());
    return FileAnswerBlock(*x_);
  }
  // The results of the blocks in order, up to the first that ends the
  // answer, as the exchange stops there.
  std::vector<int> FeedAll(const std::vector<peer::AnswerBlock> &blocks) {
    std::vector<int> results;
    for (const peer::AnswerBlock &b : blocks) {
      results.push_back(Feed(b));
      if (results.back() != 0) break;
    }
    return results;
  }
  // A new answer on the same connection, as SendRequest leaves it.
  void AwaitNext() {
    x_->answer_length = kNoAnswerYet;
    x_->SetErrorFlag(0);
  }

 private:
  peer::Key key_{0x3C, 0xA5, 0x01, 0x7E, 0x80, 0x19, 0xF0, 0x42};
  std::unique_ptr<XSocket> x_;
};

}  // namespace verez::test
