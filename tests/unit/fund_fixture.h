// Fixture of the fund operation tests: a connection with teller information
// to a loopback peer whose answers are scripted by request type, and the
// conversation the server saw, request by request.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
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

// GBK texts of the fund conversation, written out here and not taken from
// the library.
inline const std::string kJjrgName = "\xbb\xf9\xbd\xf0\xc8\xcf\xb9\xba";  // 基金认购
inline const std::string kYyrgName =
    "\xbb\xf9\xbd\xf0\xd4\xa4\xd4\xbc\xc8\xcf\xb9\xba";  // 基金预约认购
inline const std::string kYysgName =
    "\xbb\xf9\xbd\xf0\xd4\xa4\xd4\xbc\xc9\xea\xb9\xba";  // 基金预约申购
inline const std::string kJjsgName = "\xbb\xf9\xbd\xf0\xc9\xea\xb9\xba";  // 基金申购
inline const std::string kCancelName =
    "\xbb\xf9\xbd\xf0\xbd\xbb\xd2\xd7\xb3\xb7\xb5\xa5";  // 基金交易撤单
inline const std::string kLegal = "\xba\xcf\xb7\xa8";      // 合法

inline const std::string kTeller1 = "T01";
inline const std::string kTeller2 = "TELLER-TWO";

// Request type of a function number, by the server's table of numbers.
inline uint32_t TypeOf(uint32_t function_number) {
  switch (function_number) {
    case 40000001: return 101;
    case 40000630: return 102;
    case 40001010: return 103;
    case 50000630: return 104;  // shared with 220: the payload tells them apart
    case 40001020: return 105;
    case 20101002: return 230;
    case 30000400: return 310;
    default: return function_number - 30000000;
  }
}

inline uint32_t NumberOf(uint32_t type) {
  switch (type) {
    case 101: return 40000001;
    case 102: return 40000630;
    case 103: return 40001010;
    case 104: return 50000630;
    case 105: return 40001020;
    case 220: return 50000630;
    case 230: return 20101002;
    case 310: return 30000400;
    default: return type + 30000000;
  }
}

// One request as the server received it.
struct Sent {
  uint32_t number;  // function number
  uint8_t mode;     // header byte 40
  std::vector<std::string> fields;
};

inline std::string Show(const std::vector<std::string> &fields) {
  std::string out;
  for (const std::string &f : fields) {
    out += '[';
    for (unsigned char c : f) {
      if (c < 0x20 || c >= 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      } else {
        out += static_cast<char>(c);
      }
    }
    out += ']';
  }
  return out;
}

// What a test expects of one request: its type, mode byte and leading
// fields (the request side may add a trailing field of its own).
struct Expect {
  uint32_t type;
  uint8_t mode;
  std::vector<std::string> fields;
};

inline void ExpectConversation(const std::vector<Sent> &got, const std::vector<Expect> &want) {
  ASSERT_EQ(got.size(), want.size()) << "requests sent";
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i + 1));
    EXPECT_EQ(got[i].number, NumberOf(want[i].type)) << "type " << want[i].type;
    EXPECT_EQ(got[i].mode, want[i].mode);
    ASSERT_GE(got[i].fields.size(), want[i].fields.size()) << Show(got[i].fields);
    const std::vector<std::string> head(got[i].fields.begin(),
                                        got[i].fields.begin() + want[i].fields.size());
    EXPECT_EQ(head, want[i].fields) << Show(head) << " expected " << Show(want[i].fields);
  }
}

// The answer of an order (types 130 to 170): seven text fields.
inline std::vector<peer::AnswerBlock> OrderAnswer(const std::string &serial,
                                                  const std::string &amount) {
  return peer::TextAnswer({serial, "TA0000000001", amount, "AB", "WXYZ", "CONTRACT0001",
                           "FT000001"});
}

class FundTest : public ::testing::Test {
 protected:
  using Blocks = std::vector<peer::AnswerBlock>;

  void SetUp() override {
    ASSERT_EQ(VQAPI_InitSystem(5), 1);
    server_ = std::make_unique<peer::Server>([this](const peer::Request &r, peer::Reply &reply) {
      Blocks blocks = peer::TextAnswer({"0"});
      {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = answers_.find(TypeOf(r.function_number));
        if (it != answers_.end()) blocks = it->second;
      }
      reply.Send(blocks);
    });
    handle_ = ConnectTo(*server_);
    ASSERT_NE(LiveConnection(handle_), nullptr);
    GyInfo gy;
    std::memset(&gy, 0, sizeof gy);
    std::memcpy(gy.teller1, kTeller1.data(), kTeller1.size());
    std::memcpy(gy.teller2, kTeller2.data(), kTeller2.size());
    ASSERT_EQ(VQ_SetGyInfo(gy, handle_), 0);
  }
  void TearDown() override {
    if (handle_ != 0) VQ_Release(handle_);
  }

  // The answer to every later request of this type; others get "0".
  void AnswerWith(uint32_t type, const Blocks &blocks) {
    std::lock_guard<std::mutex> g(mutex_);
    answers_[type] = blocks;
  }
  void ClearAnswers() {
    std::lock_guard<std::mutex> g(mutex_);
    answers_.clear();
  }

  // Starts a new conversation: Conversation() then holds only what follows.
  void Mark() { mark_ = server_->Requests().size(); }
  std::vector<Sent> Conversation() const {
    std::vector<Sent> out;
    const auto all = server_->Requests();
    for (size_t i = mark_; i < all.size(); ++i) {
      const peer::Request &r = all[i].request;
      out.push_back({r.function_number, r.operation_mode, r.fields});
    }
    return out;
  }
  std::string ErrorText() const {
    const char *t = VQ_GetErrormsg(handle_);
    return t == nullptr ? std::string() : std::string(t);
  }

  std::mutex mutex_;
  std::map<uint32_t, Blocks> answers_;
  std::unique_ptr<peer::Server> server_;
  VQHandle handle_ = 0;
  size_t mark_ = 0;
};

// Fills a char slot with a text (without NUL when it fills the slot).
template <size_t N>
void Put(char (&slot)[N], const std::string &text) {
  std::memset(slot, 0, N);
  std::memcpy(slot, text.data(), std::min(N, text.size()));
}

inline std::string Text(const char *slot, size_t size) {
  return std::string(slot, strnlen(slot, size));
}
template <size_t N>
std::string Text(const char (&slot)[N]) {
  return Text(slot, N);
}

}  // namespace verez::test
