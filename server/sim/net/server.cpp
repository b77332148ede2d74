#include "sim/net/server.h"

#include <sys/random.h>

#include <array>
#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <unordered_set>
#include <vector>

#include "sim/net/base_key.h"

namespace verez::sim {
namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// Whole blocks that may wait in a connection's read buffer while its
// request is in the store; beyond that the socket is not read (the client
// is held back by TCP itself).
constexpr std::size_t kReadBufferBlocks = 4;
// Bad blocks in a row after which a connection is closed: a client that
// keeps sending garbage gets a few error answers, not an endless stream.
constexpr int kMaxBadBlocksInARow = 4;
constexpr auto kRefuseWait = std::chrono::seconds(2);  // for the key exchange to refuse
constexpr auto kAcceptPause = std::chrono::milliseconds(100);  // out of descriptors

// The messages of the network side's own error answers.
struct ErrorText {
  const char* code;
  const char* utf8;  // on the wire in GBK
};
constexpr ErrorText kErrorTexts[] = {
    {kErrChecksum, "数据块校验和错误"},
    {kErrHeader, "请求块头部错误"},
    {kErrLength, "请求长度超出数据块"},
    {kErrBusy, "服务器连接数已满，请稍后再试"},
    {kErrNotKeyExchange, "首个请求须为密钥交换"},
    {kErrStore, "服务器存储错误"},
};

std::vector<peer::AnswerBlock> OwnError(const char* code) {
  for (const ErrorText& e : kErrorTexts) {
    if (std::strcmp(e.code, code) == 0) {
      return peer::ErrorAnswer(code, Utf8ToGbk(e.utf8).value_or(""));
    }
  }
  return peer::ErrorAnswer(code, "");
}

// Eight bytes from the system's random source; never all zero, which would
// send the bodies in the clear.
peer::Key FreshSessionKey() {
  peer::Key key{};
  while (key == peer::Key{}) {
    std::size_t got = 0;
    while (got < key.size()) {
      ssize_t n = getrandom(key.data() + got, key.size() - got, 0);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (errno != EINTR) {
        std::random_device device;  // reads the same kernel source another way
        for (; got < key.size(); ++got) key[got] = static_cast<std::uint8_t>(device());
      }
    }
  }
  return key;
}

// The store threads, each with a Book of its own.  Jobs are taken in order
// by whichever thread is free.
class StorePool {
 public:
  using Job = std::function<void(Book&)>;

  explicit StorePool(std::vector<std::unique_ptr<Book>> books) : books_(std::move(books)) {
    for (auto& book : books_) threads_.emplace_back([this, b = book.get()] { Run(*b); });
  }
  ~StorePool() { Stop(); }

  void Post(Job job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

  // Each thread finishes the job it is on; jobs not started are dropped
  // (their requests were never applied, nor answered).  Then the books
  // are closed.
  void Stop() {
    std::deque<Job> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      dropped.swap(jobs_);
    }
    wake_.notify_all();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    books_.clear();
  }

 private:
  void Run(Book& book) {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job(book);
    }
  }

  std::vector<std::unique_ptr<Book>> books_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
};

class Connection;

}  // namespace

struct Server::Impl {
  explicit Impl(const ServerOptions& o) : options(o) {}

  void Accept();
  void ScheduleSettle();
  void Forget(const std::shared_ptr<Connection>& connection, bool refused);

  ServerOptions options;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_pause{io};
  asio::steady_timer settle_timer{io};
  std::unique_ptr<StorePool> pool;
  std::string host;
  std::uint16_t port = 0;

  // Loop thread only.
  std::unordered_set<std::shared_ptr<Connection>> live;
  std::size_t serving = 0;
  std::size_t refusing = 0;
  std::uint64_t next_id = 1;

  std::atomic<std::size_t> serving_count{0};
  std::mutex stop_mutex;
  bool stopped = false;
  std::thread loop;
};

namespace {

// One client connection.  All of its members are used on the loop thread
// only; the store thread sees a copy of the request and posts the answer
// back through a weak reference.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server::Impl& server, tcp::socket socket, std::uint64_t id, bool refused)
      : server_(server),
        socket_(std::move(socket)),
        deadline_(server.io),
        pace_(server.io),
        id_(id),
        refused_(refused) {}

  bool refused() const { return refused_; }

  void Start() {
    std::error_code ec;
    tcp::endpoint peer = socket_.remote_endpoint(ec);
    if (ec || !peer.address().is_v4()) {
      Close("not an IPv4 client");
      return;
    }
    socket_.set_option(tcp::no_delay(true), ec);
    // The client derived its first key from its own end of the connection,
    // which is the peer address of this socket.
    key_ = peer::DeriveFirstKey(peer.address().to_v4().to_bytes(), peer.port(),
                                server_.options.base_key);
    Event(std::string(refused_ ? "refusing " : "open ") + peer.address().to_string() + ":" +
          std::to_string(peer.port()));
    waiting_since_ = Clock::now();
    Pump();
  }

  void Close(const std::string& why) {
    if (state_ == State::kClosed) return;
    state_ = State::kClosed;
    Disarm();
    pace_.cancel();
    std::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    Event("closed: " + why);
    server_.Forget(shared_from_this(), refused_);
  }

  // The store's answer, back on the loop thread.
  void OnStoreAnswer(Answer answer, const Fault* fault) {
    if (state_ == State::kClosed) {
      LogRequest(answer.outcome + " (not delivered: connection closed)");
      return;
    }
    if (answer.blocks.empty()) {
      SendAnswer(OwnError(kErrStore), nullptr, "error " + std::string(kErrStore) +
                                                   " (the book gave no answer)", false);
      return;
    }
    SendAnswer(std::move(answer.blocks), fault, answer.outcome, false);
  }

  // The request whose answer was on its way when the write failed or the
  // connection was closed: the book has answered it (and may have applied
  // it), so it keeps its line.
  void LogUndelivered() { LogRequest(outcome_ + " (not delivered: connection closed)"); }

  void LogRequest(const std::string& outcome) {
    if (server_.options.log == nullptr) return;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_);
    server_.options.log->Request(id_, function_, outcome, us.count());
  }

 private:
  enum class State { kKeyExchange, kServing, kClosed };

  void Event(const std::string& what) {
    if (server_.options.log != nullptr) server_.options.log->Event(id_, what);
  }

  // One deadline at a time; a re-arm or a disarm makes the earlier wait
  // harmless even when its handler is already queued.
  // A wait too long for the clock to count up to (a time-out given as
  // "never") ends at the farthest time it holds instead of wrapping into
  // the past.
  static Clock::time_point After(Clock::time_point from, std::chrono::milliseconds wait) {
    const auto room =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - from);
    return wait >= room ? Clock::time_point::max() : from + wait;
  }
  void ArmAfter(Clock::time_point from, std::chrono::milliseconds wait, const char* why) {
    ArmAt(After(from, wait), why);
  }
  void ArmAt(Clock::time_point when, const char* why) {
    std::uint64_t generation = ++deadline_generation_;
    deadline_.expires_at(when);
    deadline_.async_wait([self = shared_from_this(), generation, why](std::error_code ec) {
      if (ec || generation != self->deadline_generation_) return;
      self->Close(why);
    });
  }
  void Disarm() {
    ++deadline_generation_;
    deadline_.cancel();
  }

  // Reads what fits in the read buffer now.  The bytes land in a buffer of
  // their own and are put behind the buffered ones when they come: a read
  // under way during a delay may see blocks taken from the front of the
  // read buffer meanwhile (which only makes room).
  void Read() {
    reading_ = true;
    socket_.async_read_some(
        asio::buffer(incoming_.data(), in_.size() - in_length_),
        [self = shared_from_this()](std::error_code ec, std::size_t n) {
          self->reading_ = false;
          if (self->state_ == State::kClosed) return;
          if (ec) {
            self->Close(ec == asio::error::eof ? "by the client" : "read failed: " + ec.message());
            return;
          }
          if (self->in_length_ == 0) self->waiting_since_ = Clock::now();
          std::memcpy(self->in_.data() + self->in_length_, self->incoming_.data(), n);
          self->in_length_ += n;
          self->Pump();
        });
  }

  // Takes whole blocks from the read buffer while no request is under way,
  // then waits for more input under the deadline that fits.
  void Pump() {
    bool took = false;
    while (!busy_ && state_ != State::kClosed && in_length_ >= peer::kBlockSize) {
      peer::Block block;
      std::memcpy(block.data(), in_.data(), peer::kBlockSize);
      in_length_ -= peer::kBlockSize;
      std::memmove(in_.data(), in_.data() + peer::kBlockSize, in_length_);
      took = true;
      HandleBlock(block);
    }
    if (state_ == State::kClosed) return;
    if (busy_) {
      // An answer held back by a delay fault can wait for as long as the
      // fault says: the socket is read meanwhile (while the buffer has
      // room), so that a client that goes away frees its place at once.
      if (holding_ && !reading_ && in_length_ < in_.size()) Read();
      return;
    }
    if (took) waiting_since_ = Clock::now();
    const ServerOptions& o = server_.options;
    if (state_ == State::kKeyExchange) {
      ArmAfter(waiting_since_, refused_ ? std::chrono::milliseconds(kRefuseWait) : o.block_timeout,
               "no key exchange in time");
    } else if (in_length_ > 0) {
      ArmAfter(waiting_since_, o.block_timeout, "the rest of a block did not come in time");
    } else {
      ArmAfter(waiting_since_, o.idle_timeout, "idle timeout");
    }
    if (!reading_) Read();
  }

  static bool HeaderIsARequest(const peer::Request& r) {
    if (r.tag != 0x15 || r.flags != 0xF1 || r.reserved12 != 0 || r.error_flag != 0) return false;
    for (std::size_t i = 41; i < 46; ++i) {
      if (r.plain[i] != 0) return false;
    }
    return true;
  }

  void HandleBlock(const peer::Block& block) {
    started_ = Clock::now();
    peer::Request request = peer::ParseRequest(block, key_);
    function_ = request.function_number;
    if (state_ == State::kKeyExchange) {
      HandleKeyExchange(request);
      return;
    }

    const char* code = nullptr;
    const char* why = nullptr;
    if (!request.checksum_ok) {
      function_ = 0;  // what the bytes say is noise
      code = kErrChecksum, why = "checksum wrong";
    } else if (!HeaderIsARequest(request)) {
      code = kErrHeader, why = "header bytes not a request's";
    } else if (request.payload_length > peer::kPayloadSize) {
      code = kErrLength, why = "payload length above 464";
    }
    if (code != nullptr) {
      bool give_up = ++bad_in_a_row_ >= kMaxBadBlocksInARow;
      SendAnswer(OwnError(code), nullptr, "error " + std::string(code) + " (" + why + ")", give_up);
      return;
    }
    bad_in_a_row_ = 0;

    const Fault* fault = server_.options.faults.Find(function_);
    if (fault != nullptr && fault->kind == FaultKind::kSilence) {
      LogRequest("silence [fault " + fault->spec + "]");
      return;
    }
    if (fault != nullptr && fault->kind == FaultKind::kError) {
      SendAnswer(peer::ErrorAnswer(fault->code, fault->message_gbk), fault,
                 "error " + fault->code, false);
      return;
    }

    busy_ = true;
    Disarm();
    asio::io_context* io = &server_.io;
    std::weak_ptr<Connection> weak = weak_from_this();
    std::uint64_t id = id_;
    RequestLog* log = server_.options.log;
    std::uint32_t function = function_;
    Clock::time_point started = started_;
    server_.pool->Post([=, request = std::move(request)](Book& book) {
      Answer answer;
      try {
        answer = book.Handle(request);
      } catch (const std::exception& e) {
        answer.blocks = OwnError(kErrStore);
        answer.outcome = "error " + std::string(kErrStore) + " (" + e.what() + ")";
      }
      asio::post(*io, [=, answer = std::move(answer)]() mutable {
        if (auto self = weak.lock()) {
          self->OnStoreAnswer(std::move(answer), fault);
        } else if (log != nullptr) {
          auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
          log->Request(id, function, answer.outcome + " (not delivered: connection closed)",
                       us.count());
        }
      });
    });
  }

  void HandleKeyExchange(const peer::Request& request) {
    if (!request.checksum_ok) {
      // Under a key other than ours nothing we send could be read.
      LogRequest("key exchange does not decrypt under the first key (another base key?)");
      Close("key exchange failed");
      return;
    }
    if (refused_) {
      SendAnswer(OwnError(kErrBusy), nullptr,
                 "error " + std::string(kErrBusy) + " (connection limit " +
                     std::to_string(server_.options.max_connections) + " reached)",
                 true);
      return;
    }
    if (function_ != peer::kKeyExchangeFunction) {
      SendAnswer(OwnError(kErrNotKeyExchange), nullptr,
                 "error " + std::string(kErrNotKeyExchange) + " (first request not the key exchange)",
                 true);
      return;
    }
    const Fault* fault = server_.options.faults.Find(function_);
    if (fault != nullptr && fault->kind == FaultKind::kSilence) {
      LogRequest("silence [fault " + fault->spec + "]");
      return;
    }
    if (fault != nullptr && fault->kind == FaultKind::kError) {
      SendAnswer(peer::ErrorAnswer(fault->code, fault->message_gbk), fault,
                 "error " + fault->code, true);
      return;
    }
    next_key_ = FreshSessionKey();
    SendAnswer(peer::KeyExchangeAnswer(*next_key_), fault, "key exchange", false);
  }

  // Encodes the answer under the current key and sends it, as the fault
  // (if any) says.  The connection takes no further block until it is out.
  void SendAnswer(std::vector<peer::AnswerBlock> blocks, const Fault* fault, std::string outcome,
                  bool close_after) {
    busy_ = true;
    // The request is in: the deadline of its input (the key exchange's,
    // the block's) is over; a delay fault waits without one, as a store
    // request does.
    Disarm();
    outcome_ = std::move(outcome);
    close_after_ = close_after;
    FaultKind kind = fault != nullptr ? fault->kind : FaultKind::kSilence;
    if (fault != nullptr) {
      outcome_ += " [fault " + fault->spec + "]";
      if (kind == FaultKind::kBadChecksum) {
        for (auto& b : blocks) b.corrupt_checksum = true;
      }
    }
    out_.resize(blocks.size() * peer::kBlockSize);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      peer::Block wire = peer::EncodeAnswer(blocks[i], key_);
      std::memcpy(out_.data() + i * peer::kBlockSize, wire.data(), peer::kBlockSize);
    }
    out_position_ = 0;
    if (fault == nullptr) {
      WriteAll();
      return;
    }
    switch (fault->kind) {
      case FaultKind::kDelay:
        holding_ = true;
        pace_.expires_after(std::chrono::milliseconds(fault->arg));
        pace_.async_wait([self = shared_from_this()](std::error_code ec) {
          self->holding_ = false;
          if (self->state_ == State::kClosed) {
            // The client went away (or the server stopped) during the delay.
            self->LogRequest(self->outcome_ + " (not delivered: connection closed)");
            return;
          }
          if (!ec) self->WriteAll();
        });
        Pump();
        return;
      case FaultKind::kClose:
        if (out_.size() > fault->arg) out_.resize(fault->arg);
        close_after_ = true;
        WriteAll();
        return;
      case FaultKind::kTrickle:
        trickle_gap_ = std::chrono::milliseconds(fault->arg);
        WriteByte();
        return;
      default:
        WriteAll();
        return;
    }
  }

  void WriteAll() {
    ArmAfter(Clock::now(), server_.options.write_timeout, "the client did not take its answer");
    asio::async_write(socket_, asio::buffer(out_.data(), out_.size()),
                      [self = shared_from_this()](std::error_code ec, std::size_t) {
                        if (self->state_ == State::kClosed) {
                          // The answer went out whole just before the
                          // connection was closed (the server stopping):
                          // the request was served and gets its line.
                          if (!ec) {
                            self->LogRequest(self->outcome_);
                          } else {
                            self->LogUndelivered();
                          }
                          return;
                        }
                        if (ec) {
                          self->LogUndelivered();
                          self->Close("write failed: " + ec.message());
                          return;
                        }
                        self->Written();
                      });
  }

  void WriteByte() {
    if (out_position_ >= out_.size()) {
      Written();
      return;
    }
    ArmAfter(Clock::now(), server_.options.write_timeout, "the client did not take its answer");
    asio::async_write(socket_, asio::buffer(out_.data() + out_position_, 1),
                      [self = shared_from_this()](std::error_code ec, std::size_t) {
                        if (self->state_ == State::kClosed) {
                          if (!ec && self->out_position_ + 1 >= self->out_.size()) {
                            self->LogRequest(self->outcome_);
                          } else {
                            self->LogUndelivered();
                          }
                          return;
                        }
                        if (ec) {
                          self->LogUndelivered();
                          self->Close("write failed: " + ec.message());
                          return;
                        }
                        if (++self->out_position_ >= self->out_.size()) {
                          self->Written();
                          return;
                        }
                        // The byte is out: the gap to the next one is the
                        // fault's, not a client that does not read.
                        self->Disarm();
                        self->pace_.expires_after(self->trickle_gap_);
                        self->pace_.async_wait([self](std::error_code e) {
                          if (self->state_ == State::kClosed) {
                            // Closed between two bytes (the server stopping).
                            self->LogUndelivered();
                          } else if (!e) {
                            self->WriteByte();
                          }
                        });
                      });
  }

  void Written() {
    Disarm();
    LogRequest(outcome_);
    if (next_key_) {
      key_ = *next_key_;
      next_key_.reset();
      state_ = State::kServing;
    }
    if (close_after_) {
      Close("after " + outcome_);
      return;
    }
    busy_ = false;
    waiting_since_ = Clock::now();
    Pump();
  }

  Server::Impl& server_;
  tcp::socket socket_;
  asio::steady_timer deadline_;  // idle, half-sent block, answer not taken
  asio::steady_timer pace_;      // delay and trickle faults
  std::uint64_t deadline_generation_ = 0;
  const std::uint64_t id_;
  const bool refused_;  // over the limit: the key exchange is refused
  State state_ = State::kKeyExchange;
  peer::Key key_{};                  // the first key, then the session key
  std::optional<peer::Key> next_key_;  // switched to once the key exchange answer is out

  std::array<std::uint8_t, kReadBufferBlocks * peer::kBlockSize> in_{};
  std::array<std::uint8_t, kReadBufferBlocks * peer::kBlockSize> incoming_{};  // of the read under way
  std::size_t in_length_ = 0;
  Clock::time_point waiting_since_;  // since when the deadline of the input counts
  bool reading_ = false;

  bool busy_ = false;  // a request is in the store or its answer on the way
  bool holding_ = false;  // a delay fault holds the answer back
  int bad_in_a_row_ = 0;
  std::uint32_t function_ = 0;
  Clock::time_point started_;
  std::string outcome_;
  bool close_after_ = false;
  std::vector<std::uint8_t> out_;
  std::size_t out_position_ = 0;
  std::chrono::milliseconds trickle_gap_{1};
};

}  // namespace

void Server::Impl::Accept() {
  acceptor.async_accept([this](std::error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (ec) {
      bool exhausted = ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
                       ec == asio::error::no_memory || ec.value() == ENFILE;
      if (options.log != nullptr) options.log->Notice("accept failed: " + ec.message());
      if (exhausted) {
        accept_pause.expires_after(kAcceptPause);
        accept_pause.async_wait([this](std::error_code e) {
          if (!e) Accept();
        });
      } else {
        Accept();
      }
      return;
    }
    bool refuse = serving >= options.max_connections;
    if (refuse && refusing >= kMaxRefusing) {
      std::error_code ignored;
      socket.close(ignored);
      if (options.log != nullptr) options.log->Notice("connection flood: closed a connection at once");
    } else {
      auto connection = std::make_shared<Connection>(*this, std::move(socket), next_id++, refuse);
      live.insert(connection);
      if (refuse) {
        ++refusing;
      } else {
        serving_count = ++serving;
      }
      connection->Start();
    }
    Accept();
  });
}

void Server::Impl::Forget(const std::shared_ptr<Connection>& connection, bool refused) {
  if (live.erase(connection) == 0) return;
  if (refused) {
    --refusing;
  } else {
    serving_count = --serving;
  }
}

void Server::Impl::ScheduleSettle() {
  settle_timer.expires_after(options.settle_every);
  settle_timer.async_wait([this](std::error_code ec) {
    if (ec) return;
    RequestLog* log = options.log;
    pool->Post([log](Book& book) {
      std::string error;
      int settled = book.Settle(&error);
      if (log == nullptr) return;
      if (settled < 0) {
        log->Notice("settling failed: " + error);
      } else if (settled > 0) {
        log->Notice("settled " + std::to_string(settled) + (settled == 1 ? " order" : " orders"));
      }
    });
    ScheduleSettle();
  });
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Stop(); }

std::unique_ptr<Server> Server::Start(const ServerOptions& options, BookFactory make_book,
                                      std::string* error) {
  if (!ValidBaseKey(options.base_key)) {
    *error = "the base key is not 8 printable ASCII characters";
    return nullptr;
  }
  if (options.store_threads < 1 || options.max_connections < 1) {
    *error = "at least one store thread and one connection are needed";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>(options);

  std::error_code ec;
  asio::ip::address_v4 address = asio::ip::make_address_v4(options.host, ec);
  const std::string where = options.host + ":" + std::to_string(options.port);
  if (ec) {
    *error = "cannot listen on " + where + ": not an IPv4 address";
    return nullptr;
  }
  tcp::endpoint endpoint(address, options.port);
  tcp::acceptor& acceptor = impl->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + where + ": " + ec.message();
    return nullptr;
  }
  impl->host = address.to_string();
  impl->port = acceptor.local_endpoint().port();

  std::vector<std::unique_ptr<Book>> books;
  for (int i = 0; i < options.store_threads; ++i) {
    std::string why;
    std::unique_ptr<Book> book = make_book(&why);
    if (!book) {
      *error = why.empty() ? "the book cannot be opened" : why;
      return nullptr;
    }
    books.push_back(std::move(book));
  }
  impl->pool = std::make_unique<StorePool>(std::move(books));

  impl->Accept();
  if (options.settle_every.count() > 0) impl->ScheduleSettle();
  Impl* p = impl.get();
  impl->loop = std::thread([p] { p->io.run(); });
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::string Server::host() const { return impl_->host; }
std::uint16_t Server::port() const { return impl_->port; }
std::size_t Server::connections() const { return impl_->serving_count; }

void Server::Stop() {
  Impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.stop_mutex);
  if (s.stopped) return;
  s.stopped = true;
  std::promise<void> closed;
  asio::post(s.io, [&s, &closed] {
    std::error_code ignored;
    s.acceptor.close(ignored);
    s.accept_pause.cancel();
    s.settle_timer.cancel();
    auto connections = s.live;
    for (auto& c : connections) c->Close("the server is stopping");
    closed.set_value();
  });
  closed.get_future().wait();
  s.pool->Stop();  // the request under way in each store thread is finished
  // Handlers already due (a write that completed, a store answer posted
  // back) run before the loop stops, so their log lines are not lost.
  std::promise<void> drained;
  asio::post(s.io, [&drained] { drained.set_value(); });
  drained.get_future().wait();
  s.guard.reset();
  s.io.stop();
  s.loop.join();
}

}  // namespace verez::sim
