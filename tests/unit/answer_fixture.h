// A connection to the test peer whose answer a test chooses: each Load()
// runs one exchange that the peer answers with the given blocks, then leaves
// the connection as a request of the given type would (last request type
// set, cursor at 1), ready for VQAPI_Answer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

// What a caller's record holds before VQAPI_Answer: every byte that the
// library does not write must still read so afterwards.
inline constexpr uint8_t kCallerByte = 0xEE;

struct Record {
  AnswerRecord r;
  Record() { std::memset(&r, kCallerByte, sizeof r); }
  const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(&r); }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes()[at] | (bytes()[at + 1] << 8)); }
  uint32_t U32(size_t at) const {
    return static_cast<uint32_t>(bytes()[at]) | (static_cast<uint32_t>(bytes()[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes()[at + 2]) << 16) |
           (static_cast<uint32_t>(bytes()[at + 3]) << 24);
  }
  std::string Text(size_t at, size_t width) const {
    const char *p = reinterpret_cast<const char *>(bytes() + at);
    return std::string(p, strnlen(p, width));
  }
};

class AnswerTest : public ::testing::Test {
 protected:
  // Any function code will do: the peer answers every request with the
  // script, whatever it asks for.
  static constexpr uint32_t kFunctionCode = 23;

  void SetUp() override {
    ASSERT_EQ(VQAPI_InitSystem(5), 1);
    server_ = std::make_unique<peer::Server>([this](const peer::Request &, peer::Reply &reply) {
      std::vector<peer::AnswerBlock> blocks;
      {
        std::lock_guard<std::mutex> g(mutex_);
        blocks = script_;
      }
      reply.Send(blocks);
    });
    handle_ = ConnectTo(*server_);
    x_ = LiveConnection(handle_);
    ASSERT_NE(x_, nullptr);
  }

  // The exchange's result: 0, or the code of an error answer.
  uint32_t Load(uint32_t type, const std::vector<peer::AnswerBlock> &blocks) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      script_ = blocks;
    }
    const uint32_t r = x_->Exchange(kFunctionCode, "");
    x_->last_request_type = type;
    x_->answer_cursor = 1;
    return r;
  }

  int32_t Answer(Record &rec) { return VQAPI_Answer(&rec.r, handle_); }

  std::mutex mutex_;
  std::vector<peer::AnswerBlock> script_;
  std::unique_ptr<peer::Server> server_;
  VQHandle handle_ = 0;
  XSocket *x_ = nullptr;
};

}  // namespace verez::test
