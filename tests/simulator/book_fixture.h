// Fixture of the book tests: a fresh book in a temporary folder, served by
// the loopback test peer, and a library connection to it with teller
// information set.  The tests drive the book through the library's public
// API only, so what they check is what a host would see.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "peer/server.h"
#include "sim/book.h"
#include "verez/verez.h"

namespace verez::simtest {

// GBK of texts the tests compare with, written out here.
inline const std::string kGbkHxcz = "\xbb\xaa\xd0\xc5\xb3\xc9\xb3\xa4";  // 华信成长

template <std::size_t N>
void Put(char (&slot)[N], const std::string &text) {
  std::memset(slot, 0, N);
  std::memcpy(slot, text.data(), std::min(N, text.size()));
}
template <std::size_t N>
std::string Text(const char (&slot)[N]) {
  return std::string(slot, strnlen(slot, N));
}
inline std::string Text(const char *slot, std::size_t size) {
  return std::string(slot, strnlen(slot, size));
}
inline std::int32_t I32(const void *at) {
  std::int32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "verez-sim-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

class BookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    db_path_ = dir_.path() + "/book.db";
    OpenBook();
    ASSERT_EQ(VQAPI_InitSystem(5), 1);
    server_ = std::make_unique<peer::Server>([this](const peer::Request &r, peer::Reply &reply) {
      std::lock_guard<std::mutex> g(mutex_);
      reply.Send(book_->Handle(r).blocks);
    });
    handle_ = Connect();
  }
  void TearDown() override {
    if (handle_ != 0) VQ_Release(handle_);
    server_.reset();
  }

  void OpenBook(sim::BookOptions options = {}) {
    std::lock_guard<std::mutex> g(mutex_);
    book_.reset();
    std::string error;
    book_ = sim::Book::Open(db_path_, options, &error);
    ASSERT_NE(book_, nullptr) << error;
  }

  VQHandle Connect() {
    ServerAddr e[3];
    std::memset(e, 0, sizeof e);
    for (ServerAddr &a : e) {
      std::strcpy(a.address, "127.0.0.1");
      std::memcpy(a.protocol, "tcp", 3);
      a.port[0] = static_cast<std::uint8_t>(server_->port());
      a.port[1] = static_cast<std::uint8_t>(server_->port() >> 8);
    }
    VQHandle h = 0;
    std::int32_t slot = next_slot_++;
    EXPECT_EQ(VQAPI_Connect_MT(e, &h, &slot), 0);
    GyInfo gy;
    std::memset(&gy, 0, sizeof gy);
    std::memcpy(gy.teller1, "T01", 3);
    std::memcpy(gy.teller2, "TELLER-TWO", 10);
    EXPECT_EQ(VQ_SetGyInfo(gy, h), 0);
    return h;
  }

  std::string ErrorText() const {
    const char *t = VQ_GetErrormsg(handle_);
    return t == nullptr ? std::string() : std::string(t);
  }

  int Settle() {
    std::lock_guard<std::mutex> g(mutex_);
    std::string error;
    const int n = book_->Settle(&error);
    EXPECT_GE(n, 0) << error;
    return n;
  }

  TempDir dir_;
  std::string db_path_;
  std::mutex mutex_;
  std::unique_ptr<sim::Book> book_;
  std::unique_ptr<peer::Server> server_;
  VQHandle handle_ = 0;
  std::int32_t next_slot_ = 0;
};

}  // namespace verez::simtest
