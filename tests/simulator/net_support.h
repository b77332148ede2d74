// Helpers of the network-side tests: the simulator's Server started in
// process on a free port with a book that echoes, a library connection to
// it, and a hand-played client for what the library would never send.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "sim/book.h"
#include "sim/net/server.h"
#include "verez/verez.h"

namespace verez::simtest::net {

inline constexpr const char* kBaseKey = "PX41LUMO";  // as VEREZ_TEST_ENV sets it
inline constexpr std::int32_t kEchoCode = 4242;
inline constexpr std::uint32_t kFundInfo = 30000111;  // function number of type 111

// Answers every request with the error answer kEchoCode whose message is
// the request's first field: the library hands it back as an error record,
// so a test sees which request an answer belongs to.
class EchoBook : public sim::Book {
 public:
  explicit EchoBook(std::atomic<int>* handled = nullptr) : handled_(handled) {}
  sim::Answer Handle(const peer::Request& request) override {
    if (handled_ != nullptr) ++*handled_;
    std::string first = request.fields.empty() ? std::string() : request.fields[0];
    return {peer::ErrorAnswer(std::to_string(kEchoCode), first), "echo"};
  }
  int Settle(std::string*) override { return 0; }
  std::string DemoAccountsJson() override { return "[]"; }

 private:
  std::atomic<int>* handled_;
};

// Whether condition holds within timeout, looked at every 5 ms.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A Server on 127.0.0.1 and a free port with EchoBooks.
std::unique_ptr<sim::Server> StartEchoServer(sim::ServerOptions options = {},
                                             std::atomic<int>* handled = nullptr);

// Library side.
VQHandle Connect(std::uint16_t port, std::int32_t slot = 0);
struct Echo {
  std::int32_t request_result = 0;  // VQAPI_Request
  std::int32_t code = 0;            // the error record's code
  std::string message;              // and its message
};
// Sends a type-111 request carrying text and reads its one answer record.
Echo SendEcho(VQHandle handle, const std::string& text);

// A client played by hand over a plain socket.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // The first key, from this socket's own end, as the library derives it.
  peer::Key FirstKey(const std::string& base_key = kBaseKey) const;
  // Sends the key exchange under the first key and installs the key of
  // its answer; false when no proper answer came.
  bool KeyExchange(const std::string& base_key = kBaseKey);
  const peer::Key& key() const { return key_; }
  void UseKey(const peer::Key& key) { key_ = key; }

  // A well-formed request block under the current key.
  peer::Block Request(std::uint32_t function_number, const std::vector<std::string>& fields) const;
  bool Send(const void* data, std::size_t size);
  bool Send(const peer::Block& block) { return Send(block.data(), block.size()); }
  // Keeps the socket's receive buffer at about `bytes`, so that an answer
  // this side does not read soon fills it.
  void SetReceiveBuffer(int bytes);
  // Closes the socket with a reset (RST) in place of an orderly end.
  void Reset();

  // Reads answer blocks until one closes a text run (or the last row run);
  // nullopt on time-out or end of stream.  checksum_ok tells whether every
  // block's checksum matched.
  std::optional<std::vector<peer::AnswerBlock>> ReadAnswer(
      std::chrono::milliseconds timeout = std::chrono::seconds(5), bool* checksum_ok = nullptr);
  // Reads exactly size raw bytes; false on time-out or end of stream.
  bool Receive(void* out, std::size_t size, std::chrono::milliseconds timeout);
  // True when the server ends the connection within the time-out.
  bool WaitClosed(std::chrono::milliseconds timeout);

 private:
  bool ReadExact(std::uint8_t* out, std::size_t size, std::chrono::steady_clock::time_point until);
  int fd_ = -1;
  peer::Key key_{};
};

// A program run as a child process with pipes on its standard streams.
class Child {
 public:
  // argv[0] is the program's path.  env_set ("NAME=value") and env_unset
  // change this process's environment for the child only.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_set = {},
        const std::vector<std::string>& env_unset = {});
  ~Child();  // kills it if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // One line of standard output without its line feed; nullopt on time-out
  // or end of output.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  bool WriteInput(const std::string& text);
  void Signal(int signal_number);
  // The exit code (128 + signal when killed by one); nullopt on time-out.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // All of standard error once it has ended.
  std::string ReadAllErrors();
  std::string ReadAllOutput();

 private:
  static std::string Drain(int fd);
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buffer_;
  std::optional<int> exit_code_;
};

// The text of an error answer: {code, message}.
std::pair<std::string, std::string> ErrorFields(const std::vector<peer::AnswerBlock>& answer);

}  // namespace verez::simtest::net
