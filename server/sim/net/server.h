// The simulator's network side: accepts client connections, runs the key
// exchange of each, checks and decodes every later request block, hands
// each request to a Book on a store thread, and sends the answer back as
// the book split it (or as a fault says).
//
// One event loop thread (asio) serves every connection; it never waits on
// the store.  The store work runs on a small pool of threads, each with a
// Book of its own; the answer is posted back to the loop.  A connection has
// at most one request in the store at a time, so its answers keep the order
// of its requests.
//
//   ServerOptions options;
//   options.port = 0;                 // a free port
//   options.base_key = "PX41LUMO";
//   std::string error;
//   auto server = Server::Start(options, [&](std::string* e) {
//     return Book::Open(path, {}, e);
//   }, &error);
//   ... connect to 127.0.0.1 : server->port() ...
//   server->Stop();                   // also done by the destructor
//
// Errors a client causes get an error answer with a code of its own
// (kErr* below) where the client can read one, else a logged close.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/book.h"
#include "sim/net/faults.h"
#include "sim/net/request_log.h"

namespace verez::sim {

// Error codes of the network side, in the error answers it sends itself.
inline constexpr const char* kErrChecksum = "9101";       // block checksum wrong
inline constexpr const char* kErrHeader = "9102";         // header bytes not a request's
inline constexpr const char* kErrLength = "9103";         // payload length above 464
inline constexpr const char* kErrBusy = "9104";           // connection limit reached
inline constexpr const char* kErrNotKeyExchange = "9105"; // first request not the key exchange
inline constexpr const char* kErrStore = "9106";          // the book failed to answer

// Connections over the limit that are told kErrBusy at once; a flood
// beyond this is closed as soon as it is accepted.  Each holds a
// descriptor while it is told.
inline constexpr std::size_t kMaxRefusing = 64;

struct ServerOptions {
  std::string host = "127.0.0.1";  // IPv4 address to listen on
  std::uint16_t port = 7708;       // 0: a free port
  std::string base_key;            // 8 characters, as the clients'
  int store_threads = 4;           // each opens a Book of its own
  // Connections served at once; beyond it a client's key exchange gets the
  // error answer kErrBusy and the connection is closed.
  std::size_t max_connections = 2048;
  // A connection that sends nothing for this long (between requests) is
  // closed; so is one whose block stays unfinished for block_timeout, or
  // that does not take an answer within write_timeout.
  std::chrono::milliseconds idle_timeout = std::chrono::minutes(5);
  std::chrono::milliseconds block_timeout = std::chrono::seconds(10);
  std::chrono::milliseconds write_timeout = std::chrono::seconds(30);
  // Settles open orders every this often on a store thread; 0: never.
  std::chrono::seconds settle_every{0};
  FaultPlan faults;
  RequestLog* log = nullptr;  // not owned; null: nothing is logged
};

// Opens one Book for a store thread; null with *error set when it cannot.
using BookFactory = std::function<std::unique_ptr<Book>(std::string* error)>;

class Server {
 public:
  // Opens store_threads books, binds and listens, and starts serving on a
  // thread of its own.  Null with *error set (one line for the user) when
  // a book cannot be opened or the address cannot be bound.
  static std::unique_ptr<Server> Start(const ServerOptions& options, BookFactory make_book,
                                       std::string* error);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::string host() const;
  std::uint16_t port() const;  // the bound port, also when 0 was asked for
  // Connections being served now (refused ones not counted).
  std::size_t connections() const;

  // Stops accepting, closes every connection, lets the store threads
  // finish the request they are on and closes their books.  Idempotent.
  void Stop();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace verez::sim
