/*
 * Runs a block-protocol server on 127.0.0.1. An acceptor thread derives a first key from the
 * client's address and port and starts a worker per connection, which carries out the key exchange
 * and then passes request blocks to the handler one by one. The handler answers through a Reply
 * that works on the worker's own connection, so a key it sets or a close it makes holds for the
 * loop as well. Logs, connection records, mode and handler sit under one mutex, whose condition
 * variable wakes the waiting calls.
 */
#include "peer/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace verez::peer {
namespace detail {

// Every blocking wait polls in slices of this length, so that Stop() is
// noticed without any thread touching another thread's socket.
constexpr int kPollSliceMs = 20;

enum class Io { kOk, kEnded, kStopped };

struct Connection {
  int fd = -1;
  int index = 0;
  Key key{};
};

struct ServerState {
  ServerOptions options;
  Handler handler;               // guarded by mu
  KeyExchange mode;              // guarded by mu
  int listen_fd = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::vector<LoggedRequest> requests;       // guarded by mu
  std::vector<LoggedRequest> key_exchanges;  // guarded by mu
  std::vector<ConnectionInfo> connections;   // guarded by mu
  std::vector<std::thread> workers;          // guarded by mu
  std::thread acceptor;
  std::mt19937_64 rng{std::random_device{}()};  // guarded by mu

  Io WaitFor(int fd, short events) const {
    for (;;) {
      if (stopping) return Io::kStopped;
      pollfd p{fd, events, 0};
      int n = ::poll(&p, 1, kPollSliceMs);
      // poll also returns above zero for a hangup or an error, so kOk promises no data: the recv
      // or send that follows finds out.
      if (n > 0) return Io::kOk;
      if (n < 0 && errno != EINTR) return Io::kEnded;
    }
  }

  Io ReadFull(int fd, std::uint8_t* buf, std::size_t size) const {
    std::size_t got = 0;
    while (got < size) {
      Io w = WaitFor(fd, POLLIN);
      if (w != Io::kOk) return w;
      ssize_t n = ::recv(fd, buf + got, size - got, 0);
      if (n > 0) {
        // TCP may cut a block anywhere: after a first piece of 100 bytes the next recv writes at
        // buf + 100 and asks for 100 fewer.
        got += static_cast<std::size_t>(n);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        return Io::kEnded;
      }
    }
    return Io::kOk;
  }

  bool WriteAll(int fd, const void* data, std::size_t size) const {
    if (fd < 0) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t sent = 0;
    while (sent < size) {
      if (WaitFor(fd, POLLOUT) != Io::kOk) return false;
      // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE,
      // which by default ends the whole process.
      ssize_t n = ::send(fd, p + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        return false;
      }
    }
    return true;
  }

  bool SendBlocks(Connection& c, const std::vector<AnswerBlock>& blocks, const Key& key) const {
    for (const AnswerBlock& b : blocks) {
      Block wire = EncodeAnswer(b, key);
      if (!WriteAll(c.fd, wire.data(), wire.size())) return false;
    }
    return true;
  }

  // Setting fd to -1 makes a second close do nothing; otherwise End() after Reply::Close() could
  // close a number already given to another connection.
  static void CloseFd(Connection& c) {
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
  }

  void Log(std::vector<LoggedRequest>& log, int index, const Request& r) {
    std::lock_guard<std::mutex> lock(mu);
    log.push_back({index, r});
    cv.notify_all();
  }

  // Closes first and marks afterwards, so that a connection seen as ended has its socket closed
  // already. Takes mu, so no caller may hold it.
  void End(Connection& c, bool by_client) {
    CloseFd(c);
    std::lock_guard<std::mutex> lock(mu);
    connections[c.index].ended = true;
    connections[c.index].ended_by_client = by_client;
    cv.notify_all();
  }

  // After a failed key exchange the client gives up on the connection:
  // swallow whatever it still sends until it closes.
  void DrainUntilClosed(Connection& c) {
    std::uint8_t sink[kBlockSize];
    for (;;) {
      Io w = WaitFor(c.fd, POLLIN);
      if (w == Io::kStopped) return End(c, false);
      if (w == Io::kEnded || ::recv(c.fd, sink, sizeof sink, 0) <= 0) return End(c, true);
    }
  }

  void Serve(Connection c, KeyExchange mode) {
    Block block;
    if (mode == KeyExchange::kCloseOnAccept) return End(c, false);

    // Under kByHandler the client's first block goes straight to the loop below: it is logged
    // among requests, and the key changes only if the handler calls SetKey().
    if (mode != KeyExchange::kByHandler) {
      Io r = ReadFull(c.fd, block.data(), block.size());
      if (r != Io::kOk) return End(c, r == Io::kEnded);
      Request request = ParseRequest(block, c.key);
      Log(key_exchanges, c.index, request);
      // A bad checksum ends the connection here in every mode that reads the block, whereas the
      // loop below still hands such a request to the handler.
      if (!request.checksum_ok || mode == KeyExchange::kCloseOnRequest) return End(c, false);

      switch (mode) {
        case KeyExchange::kSilent:
          return DrainUntilClosed(c);
        case KeyExchange::kErrorAnswer:
          SendBlocks(c, ErrorAnswer("1001", "key exchange refused"), c.key);
          return DrainUntilClosed(c);
        case KeyExchange::kWrongKey: {
          Key wrong = c.key;
          for (std::uint8_t& b : wrong) b ^= 0x5A;
          SendBlocks(c, KeyExchangeAnswer(NewKey()), wrong);
          return DrainUntilClosed(c);
        }
        default:
          break;
      }
      Key fresh = NewKey();
      // The answer must go out under the first key, the one the client already has; the switch to
      // fresh comes after it.
      if (!SendBlocks(c, KeyExchangeAnswer(fresh), c.key)) return End(c, true);
      c.key = fresh;
      std::lock_guard<std::mutex> lock(mu);
      connections[c.index].session_key = fresh;
    }

    for (;;) {
      Io r = ReadFull(c.fd, block.data(), block.size());
      if (r != Io::kOk) return End(c, r == Io::kEnded);
      Request request = ParseRequest(block, c.key);
      Log(requests, c.index, request);
      Handler h;
      {
        // The handler is copied under the lock but runs outside it, since it may take long or call
        // Server methods that lock mu. A SetHandler() during the call takes effect from the next
        // request.
        std::lock_guard<std::mutex> lock(mu);
        h = handler;
      }
      Reply reply(c, *this);
      if (h) {
        h(request, reply);
      } else if (request.checksum_ok) {
        // With no handler, a sound request gets one field, 0; one with a bad checksum gets no
        // answer and the connection stays open.
        reply.Send(TextAnswer({"0"}));
      }
      if (c.fd < 0) return End(c, false);
    }
  }

  Key NewKey() {
    if (options.session_key) return *options.session_key;
    std::lock_guard<std::mutex> lock(mu);
    std::uint64_t v = rng();
    Key k;
    // Lowest byte first: v = 0x0102030405060708 gives k[0] = 0x08 and k[7] = 0x01.
    for (int i = 0; i < 8; ++i) k[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return k;
  }

  void AcceptLoop() {
    for (;;) {
      if (WaitFor(listen_fd, POLLIN) != Io::kOk) return;
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      int fd = ::accept(listen_fd, reinterpret_cast<sockaddr*>(&peer), &len);
      if (fd < 0) continue;
      // Answer blocks go out one send at a time: without TCP_NODELAY the
      // second block of an answer waits for the client's delayed ACK.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // The client's local end, as its key derivation saw it.
      std::array<std::uint8_t, 4> address;
      // s_addr is in network order, so its bytes in memory already read 127, 0, 0, 1 on any host;
      // the port needs ntohs.
      std::memcpy(address.data(), &peer.sin_addr.s_addr, 4);
      std::uint16_t client_port = ntohs(peer.sin_port);

      Connection c;
      c.fd = fd;
      c.key = DeriveFirstKey(address, client_port, options.base_key);
      // Held from choosing the index to storing the entry and the worker, so that index is the
      // entry's position; entries are never removed, which keeps it valid.
      std::lock_guard<std::mutex> lock(mu);
      c.index = static_cast<int>(connections.size());
      ConnectionInfo info;
      info.index = c.index;
      info.client_node_text = NodeText(address);
      info.client_port = client_port;
      info.first_key = c.key;
      connections.push_back(info);
      // mode is copied here, so SetKeyExchange() affects only connections accepted later.
      workers.emplace_back([this, c, m = mode]() mutable { Serve(c, m); });
      cv.notify_all();
    }
  }

  // pred runs with mu held, so it reads the vectors directly; calling Requests() from it would
  // lock mu twice.
  template <typename Pred>
  bool WaitUntil(std::chrono::milliseconds timeout, Pred pred) const {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, timeout, pred);
  }
};

}  // namespace detail

int Reply::connection() const { return conn_.index; }
const Key& Reply::key() const { return conn_.key; }
// Holds for the next block sent and the next one read, so a handler doing the key exchange sends
// its answer first and sets the key afterwards.
void Reply::SetKey(const Key& key) { conn_.key = key; }

bool Reply::Send(const AnswerBlock& block) {
  return state_.SendBlocks(conn_, {block}, conn_.key);
}

bool Reply::Send(const std::vector<AnswerBlock>& blocks) {
  return state_.SendBlocks(conn_, blocks, conn_.key);
}

bool Reply::SendRaw(const void* data, std::size_t size) {
  return state_.WriteAll(conn_.fd, data, size);
}

Block Reply::Encode(const AnswerBlock& block) const { return EncodeAnswer(block, conn_.key); }

void Reply::CloseMidBlock(const AnswerBlock& block, std::size_t bytes) {
  Block wire = Encode(block);
  SendRaw(wire.data(), std::min(bytes, wire.size()));
  Close();
}

void Reply::Close() { detail::ServerState::CloseFd(conn_); }

void Reply::Abort() {
  if (conn_.fd < 0) return;
#if defined(SIOCOUTQ)
  // A reset throws away what is still queued, so let the answer go first.
  for (int i = 0; i < 1000 && !state_.stopping; ++i) {
    int pending = 0;
    if (::ioctl(conn_.fd, SIOCOUTQ, &pending) != 0 || pending == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
#endif
  // Lingering for zero seconds makes close send a reset instead of an orderly end.
  linger l{1, 0};
  ::setsockopt(conn_.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  Close();
}

bool Reply::closed() const { return conn_.fd < 0; }

void Reply::Delay(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(state_.mu);
  // Waits on cv rather than sleeping so that Stop() cuts the delay short; notifications for other
  // events leave it waiting, as the predicate is still false.
  state_.cv.wait_for(lock, duration, [this] { return state_.stopping.load(); });
}

Server::Server(Handler handler, ServerOptions options)
    : state_(std::make_unique<detail::ServerState>()) {
  detail::ServerState& s = *state_;
  s.options = std::move(options);
  s.handler = std::move(handler);
  s.mode = s.options.key_exchange;

  s.listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s.listen_fd < 0) throw std::runtime_error("peer: socket failed");
  int on = 1;
  ::setsockopt(s.listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Set on the listener, before listen, so that the accepted sockets have
  // it from their first segment on (the window it offers).
  if (s.options.receive_buffer > 0) {
    ::setsockopt(s.listen_fd, SOL_SOCKET, SO_RCVBUF, &s.options.receive_buffer,
                 sizeof s.options.receive_buffer);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(s.options.port);
  socklen_t len = sizeof addr;
  if (::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.listen_fd, 64) != 0 ||
      ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(s.listen_fd);
    throw std::runtime_error("peer: cannot listen on 127.0.0.1");
  }
  s.port = ntohs(addr.sin_port);
  s.acceptor = std::thread([&s] { s.AcceptLoop(); });
}

Server::~Server() { Stop(); }

std::uint16_t Server::port() const { return state_->port; }

void Server::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->handler = std::move(handler);
}

void Server::SetKeyExchange(KeyExchange mode) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->mode = mode;
}

// A second call finds nothing left to join or close, so the destructor may follow an explicit
// Stop(). A handler must not call it, as its own worker is among the threads joined.
void Server::Stop() {
  detail::ServerState& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // Set under mu so that a Delay() between testing the flag and going to sleep cannot miss the
    // notification.
    s.stopping = true;
    s.cv.notify_all();
  }
  if (s.acceptor.joinable()) s.acceptor.join();
  if (s.listen_fd >= 0) ::close(s.listen_fd);
  s.listen_fd = -1;
  // The acceptor is gone, so no worker is added any more.
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    workers.swap(s.workers);
  }
  // Joined without mu, because workers lock it in End() on their way out.
  for (std::thread& t : workers) t.join();
}

std::vector<LoggedRequest> Server::Requests() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->requests;
}

std::vector<LoggedRequest> Server::KeyExchanges() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->key_exchanges;
}

std::vector<ConnectionInfo> Server::Connections() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->connections;
}

bool Server::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  return state_->WaitUntil(timeout, [&] { return state_->requests.size() >= count; });
}

bool Server::WaitForConnections(std::size_t count, std::chrono::milliseconds timeout) const {
  return state_->WaitUntil(timeout, [&] { return state_->connections.size() >= count; });
}

// Counts every connection ended since the start, so count is a running total, not a number of new
// ends.
bool Server::WaitForEnded(std::size_t count, std::chrono::milliseconds timeout) const {
  return state_->WaitUntil(timeout, [&] {
    std::size_t n = 0;
    for (const ConnectionInfo& c : state_->connections) n += c.ended ? 1 : 0;
    return n >= count;
  });
}

}  // namespace verez::peer
