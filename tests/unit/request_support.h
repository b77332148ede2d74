// Helpers of the request tests: request records filled field by field, a
// record placed right before an inaccessible page (a read past offset 169
// faults), the GBK texts of the encoder, and a connection to a scripted
// loopback peer.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "peer/server.h"
#include "test_support.h"
#include "verez/registry.h"
#include "verez/verez.h"
#include "verez/xsocket/xsocket.h"

namespace verez::test {

// Written out here rather than taken from the library, so that a wrong byte
// there is caught.
inline const std::string kBadModeMsg = "\xb2\xd9\xd7\xf7\xb7\xbd\xca\xbd\xb7\xc7\xb7\xa8\xa3\xa1";  // 操作方式非法！
inline const std::string kNotImplementedMsg =
    "\xb9\xa6\xc4\xdc\xc9\xd0\xce\xb4\xca\xb5\xcf\xd6\xa3\xa1";  // 功能尚未实现！
inline const std::string kBadArgumentMsg = "\xb2\xce\xca\xfd\xb7\xc7\xb7\xa8\xa3\xa1";  // 参数非法！
inline const std::string kThirdParty = "\xb5\xda\xc8\xfd\xb7\xbd\xb2\xfa\xc6\xb7";    // 第三方产品

// A request record, zero except for what a test puts in it.
struct Rec {
  RequestRecord r;
  explicit Rec(uint32_t type, uint8_t mode = '0') {
    std::memset(&r, 0, sizeof r);
    r.request_type = type;
    r.operation_mode = mode;
  }
  uint8_t *bytes() { return reinterpret_cast<uint8_t *>(&r); }
  const RequestRecord *ptr() const { return &r; }
  // Bytes at a record offset, as they stand (no NUL added).
  Rec &Put(size_t offset, const std::string &s) {
    EXPECT_LE(offset + s.size(), sizeof r) << "fill past the record";
    std::memcpy(bytes() + offset, s.data(), std::min(s.size(), sizeof r - offset));
    return *this;
  }
  Rec &Int(size_t offset, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes()[offset + i] = static_cast<uint8_t>(u >> (8 * i));
    return *this;
  }
};

// 170 bytes that end where an inaccessible page begins.
class GuardedRecord {
 public:
  GuardedRecord() {
    page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    base_ = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(base_, MAP_FAILED);
    ::mprotect(static_cast<char *>(base_) + page_, page_, PROT_NONE);
  }
  ~GuardedRecord() { ::munmap(base_, 2 * page_); }
  GuardedRecord(const GuardedRecord &) = delete;
  GuardedRecord &operator=(const GuardedRecord &) = delete;

  const RequestRecord *Hold(const RequestRecord &r) {
    void *at = static_cast<char *>(base_) + page_ - sizeof r;
    std::memcpy(at, &r, sizeof r);
    return static_cast<const RequestRecord *>(at);
  }

 private:
  size_t page_ = 0;
  void *base_ = nullptr;
};

// The payload of fields that are each followed by the separator.
inline std::string Fields(const std::vector<std::string> &fields) {
  std::string s;
  for (const std::string &f : fields) s += f + '\x01';
  return s;
}

inline std::string Printable(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x01) {
      out += '|';
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A connection to a loopback peer whose answers a test scripts by function
// number; requests without a script get the text answer "0".
class RequestTest : public ::testing::Test {
 protected:
  using Script = std::function<void(const peer::Request &, peer::Reply &)>;

  virtual uint32_t AnswerTimeout() const { return 5; }
  void SetUp() override {
    ASSERT_EQ(VQAPI_InitSystem(AnswerTimeout()), 1);
    server_ = std::make_unique<peer::Server>([this](const peer::Request &r, peer::Reply &reply) {
      Script s;
      {
        std::lock_guard<std::mutex> g(mutex_);
        s = script_;
      }
      if (s) {
        s(r, reply);
      } else {
        reply.Send(peer::TextAnswer({"0"}));
      }
    });
    handle_ = ConnectTo(*server_);
    x_ = LiveConnection(handle_);
    ASSERT_NE(x_, nullptr);
  }
  void TearDown() override {
    if (handle_ != 0) VQ_Release(handle_);
  }

  void Answer(Script s) {
    std::lock_guard<std::mutex> g(mutex_);
    script_ = std::move(s);
  }
  // Every request answered with the same blocks.
  void AnswerAll(const std::vector<peer::AnswerBlock> &blocks) {
    Answer([blocks](const peer::Request &, peer::Reply &reply) { reply.Send(blocks); });
  }

  size_t RequestCount() const { return server_->Requests().size(); }
  peer::Request LastRequest() const {
    auto all = server_->Requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? peer::Request{} : all.back().request;
  }

  // The connection holds the encoder's own error answer with this message.
  void ExpectEncoderError(const std::string &message) {
    EXPECT_EQ(x_->ErrorFlag(), 1);
    EXPECT_EQ(std::string(x_->answer_text, x_->answer_length), "99999");
    EXPECT_EQ(std::string(x_->ErrorMessage()), message);
    // Nothing of an older message is left in the 100 bytes a record takes.
    for (size_t i = message.size(); i < kErrorMessageSize; ++i) {
      ASSERT_EQ(x_->ErrorMessage()[i], '\0') << i;
    }
    EXPECT_EQ(x_->answer_rows, 1u);
    EXPECT_EQ(x_->answer_cursor, 1u);
  }

  std::mutex mutex_;
  Script script_;
  std::unique_ptr<peer::Server> server_;
  VQHandle handle_ = 0;
  XSocket *x_ = nullptr;
};

}  // namespace verez::test
