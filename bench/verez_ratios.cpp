// Each figure of the library against its baseline, both measured side by
// side in one run on this machine, and the ratio between them:
//
//   text exchange round trip     library / raw 512-byte ping-pong      goal <= 1.15
//   table answer read to its end baseline / library, log blocks / off  goal >= 0.5 / >= 0.8
//   VQAPI_Answer per row         library / bare memcpy + trim          goal <= 2
//   15 connections, 15 threads   library scaling / raw scaling         goal >= 0.9
//   first-key derivation         OpenSSL DES with key schedule / ours  goal >= 1
//   heap allocations per exchange                                      goal 0
//
// The server is a fast loopback one: after the key exchange it answers
// every 512-byte request with pre-built, pre-encrypted blocks, so both
// sides measure the client.  The raw client does the same socket work
// (TCP_NODELAY, one send of 512 bytes, receives of up to 64 KiB).  Times
// are medians of interleaved repetitions; a ratio is the median of the
// ratios of the pairs run one after the other.  The single-connection
// figures run the client and the server threads on one processor, for both
// sides: on a virtual machine a wake-up on another processor costs ten
// times a switch between two threads of one, and far less evenly.
//
//   build/bench/verez_ratios            (about ten seconds)
//   build/bench/verez_ratios --quick    (about a second, rougher)
//   build/bench/verez_ratios --only WORD  (only the figures whose name holds
//                                          WORD, for a profiler)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <openssl/des.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codec/codec.h"
#include "support/counting_allocator.h"
#include "verez/registry.h"
#include "verez/verez.h"
#include "verez/xsocket/cipher.h"
#include "verez/xsocket/xsocket.h"

namespace {

using namespace verez;
using Clock = std::chrono::steady_clock;

const peer::Key kSessionKey{0x3C, 0xA5, 0x01, 0x7E, 0x80, 0x19, 0xF0, 0x42};
constexpr char kBaseKey[] = "PX41LUMO";

bool g_quick = false;
const char *g_only = nullptr;

bool Wanted(const char *name) { return g_only == nullptr || std::strstr(name, g_only) != nullptr; }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The processors the benchmark may run on, read before any thread is
// pinned (a pinned thread's own set is its one processor, and the threads
// it starts inherit that).
cpu_set_t g_allowed;
int g_allowed_count = 0;

void ReadAllowedProcessors() {
  if (::sched_getaffinity(0, sizeof g_allowed, &g_allowed) == 0) {
    g_allowed_count = CPU_COUNT(&g_allowed);
  }
}

// Pins the calling thread to the k-th processor the benchmark may run on.
void PinToProcessor(int k) {
  if (g_allowed_count == 0) return;
  int want = k % g_allowed_count;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &g_allowed)) continue;
    if (want-- == 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
      return;
    }
  }
}

// Lets the calling thread run on any processor the benchmark may run on.
void Unpin() {
  if (g_allowed_count == 0) return;
  ::pthread_setaffinity_np(::pthread_self(), sizeof g_allowed, &g_allowed);
}

// ---- Sockets of the benchmark's own ------------------------------------------------

void NoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool SendAll(int fd, const void *data, size_t n) {
  const char *p = static_cast<const char *>(data);
  while (n > 0) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool ReceiveAll(int fd, void *data, size_t n) {
  char *p = static_cast<char *>(data);
  while (n > 0) {
    const ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

std::vector<uint8_t> Encode(const std::vector<peer::AnswerBlock> &blocks, const peer::Key &key) {
  std::vector<uint8_t> bytes;
  for (const peer::AnswerBlock &b : blocks) {
    const peer::Block wire = peer::EncodeAnswer(b, key);
    bytes.insert(bytes.end(), wire.begin(), wire.end());
  }
  return bytes;
}

// Where a FastServer's serving threads run: anywhere, all on processor 0
// with a client pinned there, or the first connection's on processor 0 and
// the others anywhere.
enum class Placement { kAnywhere, kWithClient, kFirstWithClient };

// Answers every 512-byte request of a connection with the same pre-built
// bytes; with the key exchange on, the first request of a connection gets
// the key exchange answer under the connection's first key.
class FastServer {
 public:
  FastServer(std::vector<uint8_t> answer, bool key_exchange,
             Placement placement = Placement::kAnywhere)
      : answer_(std::move(answer)), key_exchange_(key_exchange), placement_(placement) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(listener_, 64);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~FastServer() {
    stop_ = true;
    acceptor_.join();
    ::close(listener_);
    for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    for (std::thread &t : serving_) t.join();
    for (int fd : clients_) ::close(fd);
  }
  uint16_t port() const { return port_; }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      NoDelay(fd);
      const bool first = clients_.empty();
      clients_.push_back(fd);
      serving_.emplace_back([this, fd, first] { Serve(fd, first); });
    }
  }
  void Serve(int fd, bool first) {
    if (placement_ == Placement::kWithClient ||
        (placement_ == Placement::kFirstWithClient && first)) {
      PinToProcessor(0);
    } else {
      Unpin();
    }
    uint8_t request[kBlockSize];
    if (key_exchange_) {
      if (!ReceiveAll(fd, request, sizeof request)) return;
      sockaddr_in peer_address{};
      socklen_t len = sizeof peer_address;
      ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer_address), &len);
      const peer::Key first =
          peer::DeriveFirstKey({127, 0, 0, 1}, ntohs(peer_address.sin_port), kBaseKey);
      const std::vector<uint8_t> reply = Encode(peer::KeyExchangeAnswer(kSessionKey), first);
      if (!SendAll(fd, reply.data(), reply.size())) return;
    }
    while (ReceiveAll(fd, request, sizeof request)) {
      if (!SendAll(fd, answer_.data(), answer_.size())) return;
    }
  }

  std::vector<uint8_t> answer_;
  bool key_exchange_;
  Placement placement_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<int> clients_;
  std::vector<std::thread> serving_;
};

// The raw client: the same socket work as the library's, nothing else.
class RawClient {
 public:
  explicit RawClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    NoDelay(fd_);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
  }
  ~RawClient() { ::close(fd_); }
  // Sends one request block and receives `bytes` of answer, up to 64 KiB a
  // call, handing each receive to `each`.
  // Writes, as the library's log does, a line of request_line bytes after
  // each request is sent and one of answer_line bytes after each answer,
  // each with one write to log_fd (opened for appending); -1: none.
  void WriteLogLines(int log_fd, size_t request_line, size_t answer_line) {
    log_fd_ = log_fd;
    request_line_ = std::min(request_line, sizeof line_);
    answer_line_ = std::min(answer_line, sizeof line_);
    std::memset(line_, 'x', sizeof line_);
  }
  bool Exchange(size_t bytes, const std::function<void(const uint8_t *, size_t)> &each = {}) {
    std::memset(request_, 0x15, sizeof request_);
    if (!SendAll(fd_, request_, sizeof request_)) return false;
    if (log_fd_ >= 0 && ::write(log_fd_, line_, request_line_) < 0) return false;
    size_t got = 0;
    while (got < bytes) {
      const size_t want = std::min(sizeof buffer_, bytes - got);
      const ssize_t k = ::recv(fd_, buffer_, want, 0);
      if (k <= 0) return false;
      if (each) each(buffer_, static_cast<size_t>(k));
      got += static_cast<size_t>(k);
    }
    if (log_fd_ >= 0 && ::write(log_fd_, line_, answer_line_) < 0) return false;
    return true;
  }

 private:
  int log_fd_ = -1;
  size_t request_line_ = 0;
  size_t answer_line_ = 0;
  char line_[256];
  int fd_ = -1;
  uint8_t request_[kBlockSize];
  uint8_t buffer_[64 * 1024];
};

// A library connection to the fast server.
class Connection {
 public:
  Connection(uint16_t port, int32_t slot) {
    ServerAddr e[3];
    std::memset(e, 0, sizeof e);
    std::strcpy(e[0].address, "127.0.0.1");
    std::memcpy(e[0].protocol, "tcp", 3);
    e[0].port[0] = static_cast<uint8_t>(port);
    e[0].port[1] = static_cast<uint8_t>(port >> 8);
    e[1] = e[2] = e[0];
    if (VQAPI_Connect_MT(e, &handle_, &slot) != 0) {
      std::fprintf(stderr, "cannot connect to the fast server\n");
      std::exit(1);
    }
    x_ = LiveConnection(handle_);
  }
  ~Connection() { VQ_Release(handle_); }
  XSocket &x() { return *x_; }
  VQHandle handle() const { return handle_; }

 private:
  VQHandle handle_ = 0;
  XSocket *x_ = nullptr;
};

// ---- The answers ------------------------------------------------------------------

const std::vector<peer::AnswerBlock> &TextAnswer() {
  static const auto blocks = peer::TextAnswer({"0", "OK", "1234.56"});
  return blocks;
}

// The table of the per-row figure: twelve text columns of answer layout 200,
// 14 or 15 bytes wide on the wire, values padded with blanks: rows of 178
// bytes, so that 5,890 of them fill the 1 MiB row area.
constexpr uint32_t kTableType = 200;
constexpr int kTableRows = 5890;
const char *const kColumns[12] = {"TADM", "JYZH", "ZJZH", "JJMC", "JJDM", "WTRQ",
                                  "WTSL", "WTJE", "CJRQ", "CJSL", "CJJE", "CJJG"};
constexpr int kWidths[12] = {15, 15, 15, 15, 14, 14, 15, 15, 14, 15, 15, 15};
constexpr int kColumnWidth = 15;  // the widest
constexpr size_t kRowSize = 178;
// Whole rows per run, below the 4096 bytes of a run.
constexpr size_t kRowsPerRun = 4095 / kRowSize;
static_assert(1 + 14 * 3 + 15 * 9 == kRowSize);

std::vector<peer::FieldSpec> TableSpecs() {
  std::vector<peer::FieldSpec> specs;
  for (int i = 0; i < 12; ++i) specs.push_back({kColumns[i], kWidths[i]});
  return specs;
}

std::vector<peer::Row> TableRows() {
  std::vector<peer::Row> rows;
  for (int i = 0; i < kTableRows; ++i) {
    const std::string n = std::to_string(100000 + i);
    rows.push_back({"98", "A" + n, "Z" + n, "FUND " + n.substr(3), n.substr(0, 6), "20240131",
                    "1000.00", "1234.56", "20240201", "999.5", "1233.1", "1.2345"});
  }
  return rows;
}

const std::vector<peer::AnswerBlock> &TableAnswer() {
  static const auto blocks = [] {
    peer::TableSplit split;
    for (size_t left = kTableRows; left > 0; left -= std::min(left, kRowsPerRun)) {
      split.run_rows.push_back(std::min(left, kRowsPerRun));
    }
    return peer::TableAnswer(TableSpecs(), TableRows(), split);
  }();
  return blocks;
}

// The rows as they stand in the answer's row runs, one after the other.
std::vector<char> PlainRows() {
  std::vector<char> rows;
  const auto specs = TableSpecs();
  for (const peer::Row &r : TableRows()) {
    const std::string raw = peer::EncodeRow(specs, r);
    rows.insert(rows.end(), raw.begin(), raw.end());
  }
  return rows;
}

// The bare work of one row: each field copied into a slot of its record
// and its trailing blanks cut.
struct BareRecord {
  char slot[12][kColumnWidth + 1];
};

// Out of line and on a 64-byte boundary, so that where the rest of the
// program puts it does not change its speed.
__attribute__((noinline, aligned(64))) void BareCopyAndTrim(const char *row, BareRecord &r) {
  const char *p = row + 1;
  for (int f = 0; f < 12; ++f) {
    char *s = r.slot[f];
    const size_t w = static_cast<size_t>(kWidths[f]);
    std::memcpy(s, p, w);
    p += w;
    size_t n = w;
    while (n > 0 && s[n - 1] == ' ') --n;
    s[n] = '\0';
  }
}

// ---- The figures ---------------------------------------------------------------------

struct Figure {
  std::string name;
  double library;
  double baseline;
  std::string unit;
  double ratio;
  std::string goal;
  bool met;
  // A floor: the raw client with the log's own writes against the raw
  // client without them, the best any client that writes the same log can
  // reach against the plain baseline.  It has no goal of its own.
  bool floor = false;
};
std::vector<Figure> g_figures;

// Runs a and b alternately, reps times each: the median seconds of each, and
// the median of the ratios a / b of the pairs run one after the other.  A
// pair shares the machine's state of the moment (other load, frequency), so
// the ratio of pairs is steadier than the ratio of the two medians.
struct Timed {
  double a;
  double b;
  double ratio;  // a / b
};
Timed Interleaved(int reps, const std::function<void()> &a, const std::function<void()> &b) {
  std::vector<double> ta, tb, r;
  for (int i = 0; i < reps; ++i) {
    // The order within a pair alternates too, so neither side always runs
    // on a cache the other has just warmed or cooled.
    const bool a_first = i % 2 == 0;
    auto t0 = Clock::now();
    a_first ? a() : b();
    auto t1 = Clock::now();
    a_first ? b() : a();
    auto t2 = Clock::now();
    const double first = Seconds(t1 - t0), second = Seconds(t2 - t1);
    ta.push_back(a_first ? first : second);
    tb.push_back(a_first ? second : first);
    r.push_back(ta.back() / tb.back());
  }
  return {Median(ta), Median(tb), Median(r)};
}

void SetLogDetail(const char *detail) { ::setenv("VEREZ_LOG", detail, 1); }

// The client and the server threads on one processor, for both sides: a
// ping-pong's time depends on where its two threads wake up.
void TextRoundTrip() {
  PinToProcessor(0);
  FastServer lib_server(Encode(TextAnswer(), kSessionKey), true, Placement::kWithClient);
  FastServer raw_server(Encode(TextAnswer(), kSessionKey), false, Placement::kWithClient);
  RawClient raw(raw_server.port());
  const int n = g_quick ? 100 : 250;
  for (const char *detail : {"blocks", "off"}) {
    SetLogDetail(detail);
    Connection c(lib_server.port(), 0);
    const Timed t = Interleaved(
        g_quick ? 9 : 61,
        [&] {
          for (int i = 0; i < n; ++i) c.x().Exchange(2900, "Q\x01");
        },
        [&] {
          for (int i = 0; i < n; ++i) raw.Exchange(kBlockSize);
        });
    g_figures.push_back({std::string("text exchange round trip (log ") + detail + ")",
                         t.a / n * 1e6, t.b / n * 1e6, "us", t.ratio, "<= 1.15",
                         t.ratio <= 1.15});
  }
  // The log's own cost: the raw client writing lines of the same lengths
  // as the library's two lines per exchange, each with its own write.
  {
    SetLogDetail("blocks");
    Connection c(lib_server.port(), 0);
    char request_line[64], answer_line[64];
    const int socket = static_cast<int>(c.x().socket);
    const size_t request_length =
        static_cast<size_t>(std::snprintf(request_line, sizeof request_line, "REQSOCKET:%d  Q\x01\r\n", socket));
    const size_t answer_length = static_cast<size_t>(std::snprintf(
        answer_line, sizeof answer_line, "ANSSOCKET:%d  0\x01OK\x01" "1234.56\r\n", socket));
    const int log_fd = ::open("raw-client.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    RawClient logging(raw_server.port());
    logging.WriteLogLines(log_fd, request_length, answer_length);
    const Timed t = Interleaved(
        g_quick ? 9 : 61,
        [&] {
          for (int i = 0; i < n; ++i) c.x().Exchange(2900, "Q\x01");
        },
        [&] {
          for (int i = 0; i < n; ++i) logging.Exchange(kBlockSize);
        });
    const Timed floor = Interleaved(
        g_quick ? 9 : 61,
        [&] {
          for (int i = 0; i < n; ++i) logging.Exchange(kBlockSize);
        },
        [&] {
          for (int i = 0; i < n; ++i) raw.Exchange(kBlockSize);
        });
    ::close(log_fd);
    g_figures.push_back({"text exchange round trip (log blocks) vs raw writing the same lines",
                         t.a / n * 1e6, t.b / n * 1e6, "us", t.ratio, "<= 1.15",
                         t.ratio <= 1.15});
    g_figures.push_back({"floor: raw writing the same two lines, against raw", floor.a / n * 1e6,
                         floor.b / n * 1e6, "us", floor.ratio, "", true, true});
  }
  Unpin();
}

// Reads the whole table answer to its last row through VQAPI_Answer.
void ReadTable(Connection &c) {
  c.x().Exchange(110, "Q\x01");
  c.x().last_request_type = kTableType;
  c.x().answer_cursor = 1;
  AnswerRecord record;
  while (VQAPI_Answer(&record, c.handle()) > 0) {
  }
}

void TableAnswerFigure() {
  const std::vector<uint8_t> wire = Encode(TableAnswer(), kSessionKey);
  const std::vector<char> plain = PlainRows();
  std::printf("table answer: %d rows of %zu bytes, %zu blocks, %.2f MB\n", kTableRows, kRowSize,
              TableAnswer().size(), static_cast<double>(wire.size()) / 1e6);
  std::fflush(stdout);
  PinToProcessor(0);
  FastServer lib_server(wire, true, Placement::kWithClient);
  FastServer raw_server(wire, false, Placement::kWithClient);
  RawClient raw(raw_server.port());
  BareRecord bare;
  auto baseline = [&] {
    raw.Exchange(wire.size());
    for (size_t at = 0; at + kRowSize <= plain.size(); at += kRowSize) {
      BareCopyAndTrim(plain.data() + at, bare);
    }
  };
  for (const char *detail : {"blocks", "off"}) {
    SetLogDetail(detail);
    Connection c(lib_server.port(), 1);
    ReadTable(c);
    if (c.x().answer_rows != static_cast<uint32_t>(kTableRows)) {
      std::fprintf(stderr, "the table answer gave %u rows\n", c.x().answer_rows);
      std::exit(1);
    }
    const Timed t = Interleaved(g_quick ? 3 : 21, [&] { ReadTable(c); }, baseline);
    const bool off = std::strcmp(detail, "off") == 0;
    const double goal = off ? 0.8 : 0.5;
    char goal_text[16];
    std::snprintf(goal_text, sizeof goal_text, ">= %.1f", goal);
    g_figures.push_back({std::string("table answer read to the last row (log ") + detail + ")",
                         t.a * 1e3, t.b * 1e3, "ms", 1 / t.ratio, goal_text,
                         1 / t.ratio >= goal});
    if (off) continue;
    // The log's own cost: the raw baseline also writes the bytes the log
    // holds for this answer (the request's line, then per block the head
    // and the run so far), 64 lines a writev as the library gathers them.
    const size_t head = std::strlen("ANSSOCKET:") +
                        std::to_string(static_cast<long>(c.x().socket)).size() + 2;
    std::vector<size_t> lines{head + 3 + 2};  // "REQSOCKET:<fd>  Q\x01" CR LF
    size_t run = 0;
    for (const peer::AnswerBlock &b : TableAnswer()) {
      run += b.payload.size();
      lines.push_back(head + run + 2);
      if ((b.flags & flags::kEndOfRun) != 0) run = 0;
    }
    const int log_fd = ::open("raw-client.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    static char filler[2 * kAnswerTextSize + 64];
    std::memset(filler, 'x', sizeof filler);
    auto logging_baseline = [&] {
      baseline();
      iovec io[64];
      size_t k = 0;
      for (size_t n : lines) {
        io[k++] = {filler, std::min(n, sizeof filler)};
        if (k == 64) {
          if (::writev(log_fd, io, static_cast<int>(k)) < 0) std::exit(1);
          k = 0;
        }
      }
      if (k > 0 && ::writev(log_fd, io, static_cast<int>(k)) < 0) std::exit(1);
    };
    const Timed f = Interleaved(g_quick ? 3 : 21, [&] { ReadTable(c); }, logging_baseline);
    const Timed floor = Interleaved(g_quick ? 3 : 21, logging_baseline, baseline);
    ::close(log_fd);
    g_figures.push_back({"table answer (log blocks) vs raw also writing the same log bytes",
                         f.a * 1e3, f.b * 1e3, "ms", 1 / f.ratio, ">= 0.8", 1 / f.ratio >= 0.8});
    g_figures.push_back({"floor: raw also writing the same log bytes, against raw", floor.a * 1e3,
                         floor.b * 1e3, "ms", 1 / floor.ratio, "", true, true});
  }
  Unpin();
}

void PerRowFigure() {
  SetLogDetail("off");
  FastServer lib_server(Encode(TableAnswer(), kSessionKey), true);
  Connection c(lib_server.port(), 2);
  c.x().Exchange(110, "Q\x01");
  c.x().last_request_type = kTableType;
  const std::vector<char> plain = PlainRows();
  BareRecord bare;
  AnswerRecord record;
  const Timed t = Interleaved(
      g_quick ? 5 : 31,
      [&] {
        c.x().answer_cursor = 1;
        while (VQAPI_Answer(&record, c.handle()) > 0) {
        }
      },
      [&] {
        for (size_t at = 0; at + kRowSize <= plain.size(); at += kRowSize) {
          BareCopyAndTrim(plain.data() + at, bare);
          asm volatile("" : : "r"(&bare) : "memory");
        }
      });
  g_figures.push_back({"VQAPI_Answer per row (12 text fields)", t.a / kTableRows * 1e9,
                       t.b / kTableRows * 1e9, "ns", t.ratio, "<= 2", t.ratio <= 2});
}

// The time of `threads` threads, each on its own connection, for a fixed
// number of exchanges each.  One thread runs on processor 0 with the server
// thread of the first connection, as the single-connection figures do.
// Many threads run anywhere: pinned, the machine could not move them off a
// processor that is busy.
double Throughput(int threads, const std::function<void(int)> &work) {
  std::vector<std::thread> pool;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      if (threads == 1) {
        PinToProcessor(0);
      } else {
        Unpin();
      }
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      work(t);
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  const auto t0 = Clock::now();
  go = true;
  for (std::thread &t : pool) t.join();
  return Seconds(Clock::now() - t0);
}

// One repetition of the scaling comparison: the library and the raw client,
// each with 1 thread and with `threads` threads, one after the other in an
// order that alternates between repetitions.  The scaling of each is the
// throughput of the many threads over that many times the one thread's.
struct Scaling {
  double lib;
  double raw;
};
Scaling ScalingOnce(int rep, int threads, int n, const std::function<void(int)> &lib_work,
                    const std::function<void(int)> &raw_work) {
  double lib1 = 0, libn = 0, raw1 = 0, rawn = 0;
  if (rep % 2 == 0) {
    lib1 = Throughput(1, lib_work);
    raw1 = Throughput(1, raw_work);
    libn = Throughput(threads, lib_work);
    rawn = Throughput(threads, raw_work);
  } else {
    rawn = Throughput(threads, raw_work);
    libn = Throughput(threads, lib_work);
    raw1 = Throughput(1, raw_work);
    lib1 = Throughput(1, lib_work);
  }
  return {(threads * n / libn) / (threads * (n / lib1)),
          (threads * n / rawn) / (threads * (n / raw1))};
}

// The medians of the library's and the raw client's scaling, and the
// median of their ratio within each repetition.
Timed ScalingOf(int reps, int threads, int n, const std::function<void(int)> &lib_work,
                const std::function<void(int)> &raw_work) {
  std::vector<double> lib, raw, ratio;
  for (int i = 0; i < reps; ++i) {
    const Scaling s = ScalingOnce(i, threads, n, lib_work, raw_work);
    lib.push_back(s.lib);
    raw.push_back(s.raw);
    ratio.push_back(s.lib / s.raw);
  }
  return {Median(lib), Median(raw), Median(ratio)};
}

void ScalingFigure(const char *detail) {
  SetLogDetail(detail);
  constexpr int kThreads = 15;
  const int n = g_quick ? 200 : 1000;
  FastServer lib_server(Encode(TextAnswer(), kSessionKey), true, Placement::kFirstWithClient);
  FastServer raw_server(Encode(TextAnswer(), kSessionKey), false, Placement::kFirstWithClient);
  std::vector<std::unique_ptr<Connection>> conns;
  std::vector<std::unique_ptr<RawClient>> raws;
  for (int t = 0; t < kThreads; ++t) {
    conns.push_back(std::make_unique<Connection>(lib_server.port(), 10 + t));
    raws.push_back(std::make_unique<RawClient>(raw_server.port()));
  }
  auto lib_work = [&](int t) {
    for (int i = 0; i < n; ++i) conns[t]->x().Exchange(2900, "Q\x01");
  };
  auto raw_work = [&](int t) {
    for (int i = 0; i < n; ++i) raws[t]->Exchange(kBlockSize);
  };
  const int reps = g_quick ? 3 : 11;
  const Timed plain = ScalingOf(reps, kThreads, n, lib_work, raw_work);
  g_figures.push_back({std::string("15 connections on 15 threads: scaling (log ") + detail + ")",
                       plain.a, plain.b, "of linear", plain.ratio, ">= 0.9", plain.ratio >= 0.9});
  if (std::strcmp(detail, "off") == 0) return;
  // The log's own cost: raw clients that each write lines of the library's
  // lengths to one shared file, one write per line.
  const int log_fd = ::open("raw-client.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  for (int t = 0; t < kThreads; ++t) {
    const size_t digits = std::to_string(static_cast<long>(conns[t]->x().socket)).size();
    raws[t]->WriteLogLines(log_fd, 10 + digits + 2 + 2 + 2,
                           10 + digits + 2 + std::strlen("0\x01OK\x01" "1234.56") + 2);
  }
  const Timed logged = ScalingOf(reps, kThreads, n, lib_work, raw_work);
  ::close(log_fd);
  g_figures.push_back(
      {"15 connections on 15 threads: scaling (log blocks) vs raw writing the same lines",
       logged.a, logged.b, "of linear", logged.ratio, ">= 0.9", logged.ratio >= 0.9});
}

void DesFigure() {
  const uint8_t base[8] = {'P', 'X', '4', '1', 'L', 'U', 'M', 'O'};
  const int n = g_quick ? 20000 : 200000;
  uint8_t key[8];
  uint32_t port = 40000;
  DES_cblock k;
  std::memcpy(k, base, 8);
  DES_cblock in{}, out{};
  uint64_t sink = 0;
  const Timed t = Interleaved(
      g_quick ? 5 : 15,
      [&] {
        for (int i = 0; i < n; ++i) {
          DeriveSessionKey("127000000001", port++, base, key);
          sink += key[0];
        }
      },
      [&] {
        for (int i = 0; i < n; ++i) {
          in[0] = static_cast<uint8_t>(port++);
          DES_key_schedule schedule;
          DES_set_key_unchecked(&k, &schedule);
          DES_ecb_encrypt(&in, &out, &schedule, DES_DECRYPT);
          sink += out[0];
        }
      });
  asm volatile("" : : "r"(sink));
  g_figures.push_back({"first-key derivation vs OpenSSL DES with key schedule", t.a / n * 1e9,
                       t.b / n * 1e9, "ns", 1 / t.ratio, ">= 1", 1 / t.ratio >= 1});
}

void AllocationFigure() {
  SetLogDetail("blocks");
  FastServer text_server(Encode(TextAnswer(), kSessionKey), true);
  FastServer table_server(Encode(TableAnswer(), kSessionKey), true);
  Connection text(text_server.port(), 3);
  Connection table(table_server.port(), 4);
  text.x().Exchange(2900, "Q\x01");  // anything done once is done before counting
  ReadTable(table);
  constexpr int kExchanges = 100;
  const long counted = test::AllocationsDuring([&] {
    for (int i = 0; i < kExchanges; ++i) text.x().Exchange(2900, "Q\x01");
    for (int i = 0; i < 3; ++i) ReadTable(table);
  });
  const double per = static_cast<double>(counted) / (kExchanges + 3);
  g_figures.push_back({"heap allocations per exchange", per, 0, "", 0, "0", per == 0});
}

}  // namespace

int main(int argc, char **argv) {
  ReadAllowedProcessors();
  for (int i = 1; i < argc; ++i) {
    g_quick = g_quick || std::strcmp(argv[i], "--quick") == 0;
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) g_only = argv[++i];
  }
  ::setenv("VEREZ_BASE_KEY", kBaseKey, 0);
  ::setenv("VEREZ_CONFIG", "", 0);
  // The activity log goes to the current directory: a directory of the
  // run's own, removed at the end.
  if (VQAPI_InitSystem(5) != 1) {
    std::fprintf(stderr, "VQAPI_InitSystem failed: the companion library is not found\n");
    return 1;
  }
  const std::filesystem::path home = std::filesystem::current_path();
  char dir[] = "/tmp/verez-ratios-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 1;
  std::filesystem::current_path(dir);

  if (Wanted("round trip")) TextRoundTrip();
  if (Wanted("table answer")) TableAnswerFigure();
  if (Wanted("per row")) PerRowFigure();
  if (Wanted("scaling")) {
    ScalingFigure("off");
    ScalingFigure("blocks");
  }
  if (Wanted("derivation")) DesFigure();
  if (Wanted("allocations")) AllocationFigure();

  std::filesystem::current_path(home);
  std::filesystem::remove_all(dir);

  std::printf("\n| figure | library | baseline | ratio | goal | |\n|---|---|---|---|---|---|\n");
  bool all = true;
  for (const Figure &f : g_figures) {
    if (f.floor) {
      std::printf("| %s | %.3g %s | %.3g %s | %.2f | | floor |\n", f.name.c_str(), f.library,
                  f.unit.c_str(), f.baseline, f.unit.c_str(), f.ratio);
      continue;
    }
    if (f.unit.empty()) {
      std::printf("| %s | %.2f | | | %s | %s |\n", f.name.c_str(), f.library, f.goal.c_str(),
                  f.met ? "met" : "MISSED");
    } else {
      std::printf("| %s | %.3g %s | %.3g %s | %.2f | %s | %s |\n", f.name.c_str(), f.library,
                  f.unit.c_str(), f.baseline, f.unit.c_str(), f.ratio, f.goal.c_str(),
                  f.met ? "met" : "MISSED");
    }
    all = all && f.met;
  }
  return all ? 0 : 2;
}
