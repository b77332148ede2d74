// A scripted trading server on 127.0.0.1 for tests (and the simulator).
//
// The server listens on an ephemeral port, accepts any number of
// connections (each served by a thread of its own), runs the key exchange
// of every connection itself, and hands each later request to a handler
// that the test supplies.  Everything it receives is logged; tests wait on
// the log and inspect it.
//
//   using namespace verez::peer;
//   Server server([](const Request& r, Reply& reply) {
//     if (r.function_number == 30000110)
//       reply.Send(TableAnswer({{"JJDM", 6}, {"JJMC", 8}}, {{"000001", "FUND"}}));
//     else
//       reply.Send(ErrorAnswer("1002", "no such request"));
//   });
//   ... point the library at 127.0.0.1 : server.port() ...
//   ASSERT_TRUE(server.WaitForRequests(1));
//   EXPECT_EQ(server.Requests()[0].request.fields[0], "000001");
//
// Per connection: the first key is derived from the client's address and
// port as the accepted socket shows them (its peer address, which is the
// client's local end) and the base key.  The first request is read under
// it as the key exchange; with KeyExchange::kAnswer the server answers
// with a fresh random key (or ServerOptions::session_key) and switches to
// it.  A reconnecting client therefore gets a fresh exchange derived from
// its new local port.  A key-exchange request whose checksum does not
// match the derived key is logged and the connection closed, as a real
// server would refuse it.
//
// Stop() (and the destructor) stops accepting, ends every connection and
// joins all threads.  It never waits on a handler that blocks on its own;
// handlers should wait with Reply::Delay, which Stop() interrupts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"

namespace verez::peer {

// What the server does with the first request of each connection.
enum class KeyExchange {
  kAnswer,          // answer with the new key under the first key, then switch
  kCloseOnAccept,   // close the connection as soon as it is accepted
  kCloseOnRequest,  // read the key-exchange request, close without answering
  kSilent,          // read it and never answer (the connection stays open)
  kErrorAnswer,     // answer with the error answer "1001" / "key exchange refused"
  kWrongKey,        // answer under a key other than the first key (the client
                    // sees a bad checksum and keeps waiting)
  kByHandler,       // no key exchange of its own: the first request goes to
                    // the handler, parsed under the first key; the handler
                    // switches keys with Reply::SetKey
};

struct ServerOptions {
  std::string base_key = "PX41LUMO";
  KeyExchange key_exchange = KeyExchange::kAnswer;
  std::optional<Key> session_key;  // key handed out; random per connection if unset
  int receive_buffer = 0;          // SO_RCVBUF of the accepted sockets; 0 leaves the system's
  std::uint16_t port = 0;          // port to listen on; 0 takes an ephemeral one (a server
                                   // started again on a stopped one's port takes that)
};

namespace detail {
struct Connection;
struct ServerState;
}  // namespace detail

// What a handler can do on the connection of the request it was given.  It
// is valid only during the handler call, on the handler's own thread.  All
// sends return false once the connection is gone (client closed, Close,
// Abort, or the server stopping); they never raise SIGPIPE.
class Reply {
 public:
  int connection() const;        // index of the connection, 0 for the first accepted
  const Key& key() const;        // key that the blocks are sent under
  void SetKey(const Key& key);   // from now on, for sending and for reading requests

  bool Send(const AnswerBlock& block);              // encoded under key()
  bool Send(const std::vector<AnswerBlock>& blocks);
  bool SendRaw(const void* data, std::size_t size);  // bytes as they stand
  Block Encode(const AnswerBlock& block) const;     // EncodeAnswer under key()

  // Sends the first `bytes` bytes of the encoded block, then closes: the
  // client's read ends in the middle of a block.
  void CloseMidBlock(const AnswerBlock& block, std::size_t bytes = kBlockSize / 2);
  // Orderly close (FIN): the client reads what was sent, then end of stream.
  void Close();
  // Reset (RST) after what was sent has left the send queue.  The client
  // still reads the blocks sent before it whole; once the server has ended
  // the connection (WaitForEnded), the client's very next send fails at
  // once.  This is the way to make a client's send fail and reconnect;
  // after Close() a client's first send would still succeed.
  void Abort();
  bool closed() const;

  // Sleeps, but returns at once when the server stops.
  void Delay(std::chrono::milliseconds duration);

 private:
  friend struct detail::ServerState;
  Reply(detail::Connection& c, detail::ServerState& s) : conn_(c), state_(s) {}
  detail::Connection& conn_;
  detail::ServerState& state_;
};

// Called for every request after the key exchange, on the connection's
// thread; several connections call it concurrently.  It also sees a
// request whose checksum did not match (checksum_ok false).  Returning
// without sending is a silent server; the next request is read afterwards.
using Handler = std::function<void(const Request&, Reply&)>;

struct LoggedRequest {
  int connection = 0;
  Request request;
};

struct ConnectionInfo {
  int index = 0;
  std::string client_node_text;  // "127000000001" on loopback
  std::uint16_t client_port = 0;
  Key first_key{};               // derived from the two above
  std::optional<Key> session_key;  // set when the server's key exchange answered
  bool ended = false;            // the connection's thread has finished
  bool ended_by_client = false;  // ... because the client closed or reset it
};

class Server {
 public:
  // Starts listening and accepting at once.  Without a handler every good
  // request is answered with TextAnswer({"0"}).
  explicit Server(Handler handler = {}, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  void SetHandler(Handler handler);           // for requests read from now on
  void SetKeyExchange(KeyExchange mode);      // for connections accepted from now on
  void Stop();                                // idempotent

  // Snapshots of the logs, in order of arrival.
  std::vector<LoggedRequest> Requests() const;      // those given to the handler
  std::vector<LoggedRequest> KeyExchanges() const;  // first requests the server handled
  std::vector<ConnectionInfo> Connections() const;

  // Wait until at least `count` entries are there; false on time-out.
  bool WaitForRequests(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool WaitForConnections(std::size_t count,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool WaitForEnded(std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  std::unique_ptr<detail::ServerState> state_;
};

}  // namespace verez::peer
