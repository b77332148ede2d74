/*
 * Runs a real server in this process and drives it over loopback TCP with a script read from the
 * fuzz input. Seven leading bytes become a Plan (fault, time-outs, limits), and each later pair of
 * bytes is one step for one of up to three raw clients. Run queues and sends their bytes, notes
 * where intact requests lie in each stream, and matches session answers to the frames they must
 * belong to. Unless the plan stops the server early, the clients are then closed, the connection
 * count must fall to zero and a fresh client is tried. A broken expectation ends in Fail, which
 * aborts.
 */
#include "fuzz/net/net_target.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/codec.h"
#include "sim/book.h"
#include "sim/net/server.h"

namespace verez::netfuzz {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char *kBaseKey = "PX41LUMO";
constexpr std::uint32_t kEchoFunction = 30000111;  // type 111
constexpr const char *kEchoCode = "4242";
constexpr std::size_t kBlock = peer::kBlockSize;
// Bounds the whole stream of a client, sent bytes included, so a long script cannot grow it
// without end.
constexpr std::size_t kMaxQueued = 24 * kBlock;  // per client
constexpr int kFreshClient = 9;

// The environment is read once, on the first call; a later change of the variable has no effect.
bool Tracing() {
  static const bool on = [] {
    const char *v = std::getenv("VEREZ_NET_FUZZ_TRACE");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return on;
}

template <typename... A>
void Trace(const char *format, A... args) {
  if (!Tracing()) return;
  std::fprintf(stderr, format, args...);
  std::fputc('\n', stderr);
}

// The current input's server log (a temporary file), shown with a finding
// and, when tracing, after every input.
int log_fd = -1;

void ShowLog() {
  if (log_fd < 0) return;
  std::this_thread::sleep_for(100ms);  // the log's writer thread catches up
  char buffer[4096];
  off_t at = 0;
  // pread keeps its own offset, so showing the log does not move the file position that the log's
  // writer depends on.
  for (ssize_t n; (n = ::pread(log_fd, buffer, sizeof buffer, at)) > 0; at += n) {
    std::fwrite(buffer, 1, static_cast<size_t>(n), stderr);
  }
}

// Aborting is what makes libFuzzer report the input as a crash and keep it.
[[noreturn]] void Fail(const std::string &what) {
  std::fprintf(stderr, "fuzz_SimulatorNet: %s\nthe server's log:\n", what.c_str());
  ShowLog();
  std::abort();
}

// Answers every request with the error answer 4242 carrying its first
// field, followed by as many filler bytes as its second field says (an
// answer of many blocks).
class EchoBook : public sim::Book {
 public:
  sim::Answer Handle(const peer::Request &request) override {
    std::string message = request.fields.empty() ? std::string() : request.fields[0];
    if (request.fields.size() > 1) {
      message += peer::kSeparator;
      // The modulo bounds the answer's size. The filler a client asks for has to stay below 65536,
      // or the echo would be shorter than the one Run::Check expects. Fields "t5" and "3" give the
      // message "t5", a separator and "fff".
      message.append(std::strtoul(request.fields[1].c_str(), nullptr, 10) % 65536, 'f');
    }
    return {peer::ErrorAnswer(kEchoCode, message), "echo"};
  }
  int Settle(std::string *) override { return 0; }
  std::string DemoAccountsJson() override { return "[]"; }
};

// ReadPlan casts an input byte to this enum, so the order of the values is part of the corpus
// format: moving one changes what existing seeds do.
enum Kind { kNone, kFaultDelay, kFaultSilence, kFaultError, kFaultClose, kFaultChecksum, kFaultTrickle };

struct Plan {
  Kind kind = kNone;
  bool on_echo = false;  // the fault applies to the echo requests
  bool on_key = false;   // to the key exchange
  std::string code;      // of an error fault
  bool idle_long = false;
  bool stop_early = false;     // the server is stopped with the clients still there
  bool small_buffers = false;  // the clients' receive buffers are kept small
  int clients = 1;
  std::uint8_t drains = 0;
  sim::ServerOptions options;

  // The checks ask these two instead of reading kind, so that a fault aimed at the other sort of
  // request counts as no fault.
  Kind EchoFault() const { return on_echo ? kind : kNone; }
  Kind KeyFault() const { return on_key ? kind : kNone; }
};

struct Reader {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  // Past the end every read gives 0, so a short or empty input still yields a full plan: no fault,
  // the shortest time-outs, one connection and one client.
  uint8_t Next() { return at < size ? data[at++] : 0; }
};

Plan ReadPlan(Reader &in) {
  Plan p;
  // Declarators are evaluated left to right, which fixes the byte order of the header: kind,
  // target, arg, times, idle, pool, clients.
  const uint8_t kind = in.Next() % 8, target = in.Next() % 3, arg = in.Next();
  const uint8_t times = in.Next(), idle = in.Next(), pool = in.Next(), clients = in.Next();
  // Kinds 0 to 6 map straight onto the enum and 7 falls back to kNone, so the cast never makes a
  // value outside it.
  p.kind = kind == 7 ? kNone : static_cast<Kind>(kind);
  const char *function = target == 0 ? "111" : target == 1 ? "0" : "*";
  std::string spec;
  switch (p.kind) {
    case kNone: break;
    case kFaultDelay: spec = "delay:" + std::to_string(arg % 64); break;
    case kFaultSilence: spec = "silence"; break;
    // Gives codes 1000 to 1255, which cannot be mistaken for the echo code 4242.
    case kFaultError: p.code = std::to_string(1000 + arg); spec = "error:" + p.code; break;
    case kFaultClose: spec = "close:" + std::to_string(arg * 4); break;
    case kFaultChecksum: spec = "checksum"; break;
    case kFaultTrickle: spec = "trickle:0"; break;
  }
  if (p.kind != kNone) {
    spec = std::string(function) + ":" + spec;
    std::string error;
    if (!p.options.faults.Add(spec, &error)) Fail("fault spec " + spec + " refused: " + error);
    // A "*" fault is counted for the echo requests only; the checks then expect the key exchange
    // to go through untouched.
    p.on_echo = target != 1;
    p.on_key = target == 1;
  }
  // The low four bits set the block time-out (20 to 170 ms) and the next three the write time-out
  // (20 to 160 ms). With times 0x35 they are 20 + 10 * 5 = 70 ms and 20 + 20 * 3 = 80 ms.
  p.options.block_timeout = std::chrono::milliseconds(20 + 10 * (times & 0x0F));
  p.options.write_timeout = std::chrono::milliseconds(20 + 20 * ((times >> 4) & 7));
  p.idle_long = (idle & 0x80) != 0;
  p.options.idle_timeout = p.idle_long ? std::chrono::milliseconds(10s)
                                       : std::chrono::milliseconds(20 + 2 * (idle & 0x7F));
  p.options.store_threads = 1 + (pool & 1);
  // A limit of 1 to 4 against up to three clients, so some scripts run into the busy refusal.
  p.options.max_connections = 1 + ((pool >> 1) & 3);
  p.stop_early = (pool & 0x08) != 0;
  p.small_buffers = (clients & 0x40) != 0;
  // The fields of this byte overlap. 0x4A (74) gives 1 + 74 % 3 = 3 clients, small buffers from
  // bit 6, and drains 9, whose bit 0 makes client 0 read to the end while clients 1 and 2 do not.
  // Bit 6 also lands in drains, as bit 3, where no client index reaches it.
  p.clients = 1 + clients % 3;
  p.drains = static_cast<uint8_t>(clients >> 3);
  Trace("plan: fault %s, block %lld ms, write %lld ms, idle %lld ms, %d store threads, "
        "limit %zu, %d clients, drains %x%s%s",
        spec.empty() ? "none" : spec.c_str(),
        static_cast<long long>(p.options.block_timeout.count()),
        static_cast<long long>(p.options.write_timeout.count()),
        static_cast<long long>(p.options.idle_timeout.count()), p.options.store_threads,
        p.options.max_connections, p.clients, p.drains, p.stop_early ? ", stop early" : "",
        p.small_buffers ? ", small buffers" : "");
  return p;
}

// Joins the payloads before splitting, as an answer may span blocks. Only the first separator
// splits: "4242", "t0" and "ff" joined by separators give the code "4242" and a message that still
// holds the separator between "t0" and "ff". Without a separator the whole text is the code.
std::pair<std::string, std::string> Fields(const std::vector<peer::AnswerBlock> &blocks) {
  std::string text;
  for (const auto &b : blocks) text += b.payload;
  const size_t sep = text.find(peer::kSeparator);
  if (sep == std::string::npos) return {text, ""};
  return {text.substr(0, sep), text.substr(sep + 1)};
}

bool IsOwnError(const std::string &code) {
  return code == sim::kErrChecksum || code == sim::kErrHeader || code == sim::kErrLength;
}

// A text answer ends with its run, a rows answer only with its last run. A block of another kind
// never completes an answer, so the reader goes on collecting.
bool AnswerComplete(const peer::AnswerBlock &b) {
  const uint8_t kind = b.flags & peer::kKindMask;
  return (b.flags & peer::kEndOfRun) &&
         (kind == peer::kKindText || (kind == peer::kKindRows && (b.flags & peer::kLastRun)));
}

peer::Block Encode(std::uint32_t function, const std::string &payload, const peer::Key &key,
                   uint8_t tag = 0x15) {
  peer::Request r;
  r.tag = tag;
  r.function_number = function;
  r.first_branch = r.second_branch = "____";
  r.payload = payload;
  return peer::EncodeRequest(r, key);
}

// One raw client and what it knows of its own stream.
struct Client {
  int index = 0;
  int fd = -1;
  bool dead = false;  // closed or reset by the script
  bool half = false;  // its sending side shut
  bool gone = false;  // the server ended the connection (or a send failed)
  bool session = false;
  bool unchecked = false;  // the key exchange's outcome is unknown: no checks
  // Both hold the first key after Connect; key changes to the session key once the exchange
  // succeeds, while first stays for reading the exchange's answer.
  peer::Key first{}, key{};
  long session_from = 0;  // the first frame under the session key
  std::vector<uint8_t> stream;  // every byte queued, sent or not
  size_t sent = 0;
  struct Sent {
    int tag;
    size_t filler;  // bytes the echo carries after the tag
  };
  std::map<size_t, Sent> requests;  // offset of an intact request block -> what it asks
  // Broken and malformed blocks take numbers from here too, so a tag is not used twice in one
  // client's stream.
  int next_tag = 0;
  std::vector<uint8_t> in;  // answer bytes not yet taken as blocks
  std::vector<peer::AnswerBlock> answer;  // blocks of the answer being read
  long answers = 0;  // answers read under the session key
};

// Holds references to the plan and the outcome, which must outlive it. It works on one thread, and
// each client's socket is closed by the method that marks the client dead, or by Fresh for its
// own.
class Run {
 public:
  Run(const Plan &plan, std::uint16_t port, Outcome &outcome)
      : plan_(plan), port_(port), outcome_(outcome) {}

  bool Connect(Client &c) {
    c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (c.fd < 0) Fail("no socket: " + std::string(std::strerror(errno)));
    // Set before connect, since the receive window is first announced in the handshake. With
    // little room on this side, long echoes can block the server's writes. The fresh client is
    // left out because it has to be served normally.
    if (plan_.small_buffers && c.index != kFreshClient) {
      int bytes = 2048;
      ::setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(c.fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
      // Interrupted (libFuzzer's timer), the connect goes on: wait for it.
      int failure = errno;
      if (failure == EINTR) {
        pollfd p{c.fd, POLLOUT, 0};
        while (::poll(&p, 1, 5000) < 0 && errno == EINTR) {
        }
        // SO_ERROR holds the result of a connect that finished in the background; 0 means it
        // succeeded.
        socklen_t length = sizeof failure;
        ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &failure, &length);
      }
      if (failure != 0) Fail("connect failed: " + std::string(std::strerror(failure)));
    }
    int one = 1;
    ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(c.fd, reinterpret_cast<sockaddr *>(&local), &length);
    // The first key depends on the client's own address and port, and the port is known only once
    // the socket is connected. The address bytes stay in network order, while the port is turned
    // into host order.
    std::array<std::uint8_t, 4> address;
    std::memcpy(address.data(), &local.sin_addr.s_addr, 4);
    c.first = c.key = peer::DeriveFirstKey(address, ntohs(local.sin_port), kBaseKey);
    return true;
  }

  void Queue(Client &c, const uint8_t *bytes, size_t n,
             std::optional<Client::Sent> request = std::nullopt) {
    // A piece that does not fit is dropped whole, never cut, so the stream keeps its known layout.
    // KeyExchange recognises the drop by the unchanged size.
    if (c.stream.size() + n > kMaxQueued) return;
    // Requests are noted only inside a session, at their real offset, which need not be a multiple
    // of kBlock. After 7 stray bytes at 2 * kBlock the next request is filed at 2 * kBlock + 7;
    // Check finds no request at frame 2 and expects an error of the server's own.
    if (request && c.session) c.requests[c.stream.size()] = *request;
    c.stream.insert(c.stream.end(), bytes, bytes + n);
  }
  void Queue(Client &c, const peer::Block &b,
             std::optional<Client::Sent> request = std::nullopt) {
    Queue(c, b.data(), b.size(), request);
  }
  // A well-formed echo request under the key held, for `filler` bytes more.
  void QueueRequest(Client &c, size_t filler) {
    const int tag = c.next_tag++;
    const std::string payload = "t" + std::to_string(tag) + peer::kSeparator +
                                std::to_string(filler) + peer::kSeparator;
    Queue(c, Encode(kEchoFunction, payload, c.key), Client::Sent{tag, filler});
  }

  void Send(Client &c, size_t n) {
    if (c.dead || c.half || c.gone) return;
    n = std::min(n, c.stream.size() - c.sent);
    while (n > 0) {
      // MSG_NOSIGNAL turns a send on a closed connection into an error return; otherwise SIGPIPE
      // could end the fuzzing process.
      ssize_t w = ::send(c.fd, c.stream.data() + c.sent, n, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        c.gone = true;
        return;
      }
      c.sent += static_cast<size_t>(w);
      n -= static_cast<size_t>(w);
    }
  }
  void SendAll(Client &c) { Send(c, c.stream.size()); }

  // Takes what has come within `wait` (without waiting once something came).
  void Pull(Client &c, std::chrono::milliseconds wait) {
    if (c.dead || c.fd < 0) return;
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;  // nothing, or interrupted
    uint8_t buffer[4096];
    for (;;) {
      ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        c.in.insert(c.in.end(), buffer, buffer + n);
        continue;
      }
      // The end of the stream or a hard error marks the connection gone. An empty socket or a
      // signal only ends this round.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) c.gone = true;
      break;
    }
    // Runs even when the connection has just ended, so answers that arrived before the end are
    // still checked.
    Take(c);
  }

  // Whole blocks of the session, answer by answer.  Before the session
  // (and when the key exchange went unseen) the bytes are dropped.
  void Take(Client &c) {
    while (c.in.size() >= kBlock) {
      peer::Block wire;
      std::memcpy(wire.data(), c.in.data(), kBlock);
      c.in.erase(c.in.begin(), c.in.begin() + kBlock);
      // The block has already been removed from the buffer, which keeps block boundaries in step
      // even for bytes that are not examined.
      if (!c.session || c.unchecked) continue;
      // The blocks of an unfinished answer stay in c.answer between calls, so a long answer may
      // arrive over several pulls.
      c.answer.push_back(peer::ParseAnswer(wire, c.key));
      if (AnswerComplete(c.answer.back())) {
        Check(c, c.answer);
        c.answer.clear();
      }
    }
  }

  // The n-th answer of the session belongs to frame session_from + n.
  void Check(Client &c, const std::vector<peer::AnswerBlock> &blocks) {
    const long n = c.answers++;
    const long frame = c.session_from + n;
    const auto fields = Fields(blocks);
    const std::string &code = fields.first, &message = fields.second;
    bool checksum_ok = true;
    for (const auto &b : blocks) checksum_ok = checksum_ok && !b.corrupt_checksum;
    Trace("client %d: answer %ld (frame %ld): %s %s%s", c.index, n, frame, code.c_str(),
          message.c_str(), checksum_ok ? "" : " (checksum wrong)");
    auto where = [&] {
      return "client " + std::to_string(c.index) + ", answer " + std::to_string(n) + " (" + code +
             " " + message + "): ";
    };
    if (code == kEchoCode) ++outcome_.echoes;
    if (IsOwnError(code)) ++outcome_.own_errors;
    // A frame can be answered only after all of it was sent. With session_from 1, the third answer
    // (n = 2) belongs to frame 3 and needs 4 * kBlock bytes sent.
    if (static_cast<size_t>(frame + 1) * kBlock > c.sent) {
      Fail(where() + "more answers than frames sent (" + std::to_string(c.sent) + " bytes)");
    }
    if (plan_.EchoFault() == kFaultSilence) {
      // Silenced requests take no answer: the answers no longer line up
      // with the frames, but none may be an echo.
      if (!IsOwnError(code)) Fail(where() + "not an own error under a silence fault");
      return;
    }
    auto request = c.requests.find(static_cast<size_t>(frame) * kBlock);
    if (request == c.requests.end()) {
      // No intact request starts at this frame: it holds broken, malformed or shifted bytes, for
      // which one of the three own error codes is the only accepted answer.
      if (!IsOwnError(code)) Fail(where() + "frame " + std::to_string(frame) + " is no request");
      if (!checksum_ok) Fail(where() + "own error with a wrong checksum");
      return;
    }
    const std::string tag = "t" + std::to_string(request->second.tag);
    const std::string echo =
        tag + peer::kSeparator + std::string(request->second.filler, 'f');
    switch (plan_.EchoFault()) {
      case kFaultError:
        if (code != plan_.code) Fail(where() + "not the fault's error for " + tag);
        break;
      default:
        // Also covers the delay, close and trickle faults: they may hold up or cut off an answer,
        // but one that arrives complete must be the exact echo.
        if (code != kEchoCode || message != echo) Fail(where() + "not the echo of " + tag);
    }
    // Fails when the two disagree: under a checksum fault at least one block must be wrong,
    // otherwise every block must be right.
    if (checksum_ok != (plan_.EchoFault() != kFaultChecksum)) {
      Fail(where() + (checksum_ok ? "checksum right under a checksum fault" : "checksum wrong"));
    }
  }

  // Reads one answer under the first key, up to `wait`.
  std::optional<std::vector<peer::AnswerBlock>> FirstKeyAnswer(Client &c,
                                                               std::chrono::milliseconds wait) {
    // A fixed deadline, so that signals and partial blocks do not lengthen the wait.
    const auto until = Clock::now() + wait;
    std::vector<peer::AnswerBlock> blocks;
    while (!c.gone) {
      // Buffered blocks are taken before the next recv, so an answer followed at once by the end
      // of the connection is still returned. Bytes behind the answer stay in c.in.
      while (c.in.size() >= kBlock) {
        peer::Block wire;
        std::memcpy(wire.data(), c.in.data(), kBlock);
        c.in.erase(c.in.begin(), c.in.begin() + kBlock);
        blocks.push_back(peer::ParseAnswer(wire, c.first));
        if (AnswerComplete(blocks.back())) return blocks;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{c.fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;  // libFuzzer's timer
      if (ready <= 0) break;
      uint8_t buffer[4096];
      ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        c.in.insert(c.in.end(), buffer, buffer + n);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        c.gone = true;
      }
    }
    return std::nullopt;
  }

  // Tried until it gives a session or leaves the client unchecked. Whatever is queued goes out
  // first, and the offset of the exchange in the stream then tells which frame it is.
  void KeyExchange(Client &c) {
    if (c.session || c.unchecked || c.dead || c.half || c.gone) return;
    SendAll(c);
    const size_t offset = c.stream.size();
    Queue(c, Encode(peer::kKeyExchangeFunction, "", c.first));
    if (c.stream.size() == offset) return;
    SendAll(c);
    // A silenced exchange is not expected to be answered, so only a short wait is spent on it.
    const auto wait = plan_.KeyFault() == kFaultSilence ? 30ms : 3000ms;
    auto answer = FirstKeyAnswer(c, std::chrono::duration_cast<std::chrono::milliseconds>(wait));
    if (!answer) {
      // None within the wait: the connection ended, or the answer may
      // still come.  Without knowing which key the server holds nothing
      // further can be checked.
      c.unchecked = true;
      Trace("client %d: key exchange unanswered", c.index);
      return;
    }
    const auto &front = answer->front();
    const auto [code, message] = Fields(*answer);
    // Success has one shape: no error flag, a single block and a payload of exactly the 8 key
    // bytes. Anything else is read as a refusal.
    if (front.error_flag == 0 && answer->size() == 1 && front.payload.size() == 8) {
      if (offset % kBlock != 0) Fail("a key exchange not on a frame of its own was answered");
      if (plan_.KeyFault() == kFaultError) Fail("a key exchange answered in spite of its error fault");
      if (front.corrupt_checksum != (plan_.KeyFault() == kFaultChecksum)) {
        Fail("key exchange answer with the checksum " +
             std::string(front.corrupt_checksum ? "wrong" : "right"));
      }
      c.session = true;
      std::memcpy(c.key.data(), front.payload.data(), 8);
      // Answers are counted from the frame after the exchange: with the exchange at offset 2 *
      // kBlock, the first session frame is 3.
      c.session_from = static_cast<long>(offset / kBlock) + 1;
      ++outcome_.sessions;
      Trace("client %d: session from frame %ld", c.index, c.session_from);
      return;
    }
    Trace("client %d: key exchange refused: %s", c.index, code.c_str());
    if (code != sim::kErrBusy && code != sim::kErrNotKeyExchange &&
        !(plan_.KeyFault() == kFaultError && code == plan_.code)) {
      Fail("an answer before the session that is no refusal: " + code + " " + message);
    }
    // After a refusal the script may go on sending, but the answers are dropped unread and no
    // further exchange is tried.
    c.unchecked = true;
  }

  void Step(Client &c, uint8_t what, uint8_t arg) {
    // Clients connect at their first step, so one the script never names opens no connection. A
    // dead client stays dead for the rest of the input.
    if (c.fd < 0 && !c.dead) Connect(c);
    if (c.dead) return;
    Trace("client %d: step %d arg %d", c.index, what, arg);
    switch (what) {
      case kKeyExchange: KeyExchange(c); break;
      case kQueueRequest:
      case kSendRequest:
        // Arguments ending in binary 11 ask for long echoes: 7 gives two payload sizes of filler
        // (1 + 7 / 4), while 6 gives just 2 bytes.
        QueueRequest(c, arg % 4 == 3 ? peer::kPayloadSize * (1 + arg / 4 % 64) : arg % 4);
        if (what == kSendRequest) SendAll(c);
        break;
      // Sends 1 to 700 bytes whatever the block boundaries, so a frame may stay half sent and meet
      // the block time-out. Argument 10 sends up to 31 bytes.
      case kSendChunk: Send(c, 1 + arg * 3 % 700); break;
      case kQueueBroken: {
        peer::Block b = Encode(kEchoFunction, "t" + std::to_string(c.next_tag++), c.key);
        // The mask runs from 1 to 255, so the block always changes: argument 5 alters byte 10 by
        // 6. Queued without a Sent record, it must draw an own error.
        b[arg * 2 % kBlock] ^= static_cast<uint8_t>(1 + arg % 255);
        Queue(c, b);
        break;
      }
      case kQueueStray: {
        uint8_t bytes[40];
        const size_t n = 1 + arg % 40;
        // These 1 to 40 bytes shift every later block off its frame until further stray bytes make
        // up a whole block.
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(arg * 37 + i * 101);
        Queue(c, bytes, n);
        break;
      }
      case kQueueMalformed: {
        const std::string tag = "t" + std::to_string(c.next_tag++);
        // Three ways to spoil a request: a key differing in one byte, another tag byte, or a
        // payload longer than a block can carry. None is noted in requests.
        if (arg % 3 == 0) {
          peer::Key other = c.key;
          other[arg % 8] ^= static_cast<uint8_t>(1 + arg % 255);  // never 0
          Queue(c, Encode(kEchoFunction, tag, other));
        } else if (arg % 3 == 1) {
          Queue(c, Encode(kEchoFunction, tag, c.key, 0x16));
        } else {
          Queue(c, Encode(kEchoFunction, tag + std::string(peer::kPayloadSize, 'x'), c.key));
        }
        break;
      }
      case kPause: std::this_thread::sleep_for(std::chrono::milliseconds(arg % 20)); break;
      case kRead: Pull(c, std::chrono::milliseconds(arg % 20)); break;
      case kHalfClose:
        // Everything queued has to leave first, since Send does nothing once half is set. The
        // client can still read.
        SendAll(c);
        if (!c.half) ::shutdown(c.fd, SHUT_WR);
        c.half = true;
        break;
      case kReset:
      case kClose:
        if (what == kReset) {
          // Lingering for zero seconds makes close reset the connection and discard unsent data
          // instead of ending it in order.
          linger now{1, 0};
          ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        ::close(c.fd);
        c.fd = -1;
        c.dead = true;
        break;
    }
  }

  // At the end: a client that reads on gets an answer to every frame it
  // sent in the session, unless the server ends the connection.
  void Finish(Client &c, bool drain) {
    if (c.dead || c.fd < 0) return;
    SendAll(c);
    if (drain) {
      // Answers are demanded only when nothing else explains their absence: a short idle time-out,
      // a half-closed side, a partial last frame and a silence fault each lift the demand.
      const bool owed = c.session && !c.unchecked && !c.half && !c.gone && plan_.idle_long &&
                        c.sent == c.stream.size() && c.sent % kBlock == 0 &&
                        plan_.EchoFault() != kFaultSilence;
      const long frames = static_cast<long>(c.sent / kBlock) - c.session_from;
      // The allowance grows with the work: five blocks sent and session_from 1 leave 4 frames, so
      // 7 seconds.
      const auto until = Clock::now() + 5s + 500ms * frames;
      while (!c.gone && Clock::now() < until && (!owed || c.answers < frames)) {
        Pull(c, 20ms);
        // With nothing owed, reading stops as soon as no partial block is left in the buffer.
        if (!owed && c.in.empty()) break;
      }
      if (owed && !c.gone && c.answers < frames) {
        Fail("client " + std::to_string(c.index) + ": " + std::to_string(c.answers) + " of " +
             std::to_string(frames) + " frames answered while the connection stays open");
      }
    }
    ::close(c.fd);
    c.fd = -1;
    c.dead = true;
  }

  // Reads until the server has ended the connection.
  void AwaitEnd(Client &c) {
    if (c.fd < 0) return;
    // Pull goes on checking what arrives during this wait, so answers sent before the stop are
    // still held against their frames.
    const auto until = Clock::now() + 5s;
    while (!c.dead && !c.gone && Clock::now() < until) Pull(c, 20ms);
    if (!c.dead && !c.gone) Fail("client " + std::to_string(c.index) + " outlived the server");
    if (!c.dead) ::close(c.fd);
    c.fd = -1;
    c.dead = true;
  }

  // A well-behaved client served as the fault allows.
  bool Fresh(bool *refused) {
    Client c;
    c.index = kFreshClient;
    Connect(c);
    Queue(c, Encode(peer::kKeyExchangeFunction, "", c.first));
    SendAll(c);
    const Kind key_fault = plan_.KeyFault();
    const auto asked = Clock::now();
    auto answer = FirstKeyAnswer(c, key_fault == kFaultSilence ? 30ms : 3000ms);
    bool served = false;
    // Captures served by reference, so it must be set before the final call; the earlier exits
    // return false.
    auto end = [&] {
      ::close(c.fd);
      return served;
    };
    // Under these two faults a missing answer proves nothing, so the attempt ends without a
    // verdict.
    if (key_fault == kFaultSilence || key_fault == kFaultClose) return end();
    if (!answer) {
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
      Fail("a fresh client's key exchange went unanswered (" +
           std::string(c.gone ? "the connection ended" : "no answer") + " after " +
           std::to_string(waited) + " ms)");
    }
    const auto [code, message] = Fields(*answer);
    // Being busy is left to the caller, which can tell whether a leftover connection explains it.
    if (code == sim::kErrBusy) {
      *refused = true;
      return end();
    }
    if (key_fault == kFaultError) {
      if (code != plan_.code) Fail("a fresh client's key exchange: " + code + ", not the fault's");
      return end();
    }
    if (answer->front().error_flag != 0 || answer->front().payload.size() != 8) {
      Fail("a fresh client's key exchange: " + code + " " + message);
    }
    std::memcpy(c.key.data(), answer->front().payload.data(), 8);
    c.session = true;
    // The exchange was frame 0 of this new stream, so the echo request is frame 1.
    c.session_from = 1;
    QueueRequest(c, 0);
    SendAll(c);
    const Kind echo_fault = plan_.EchoFault();
    if (echo_fault == kFaultSilence || echo_fault == kFaultClose) return end();
    const auto until = Clock::now() + 3s;
    while (c.answers == 0 && !c.gone && Clock::now() < until) Pull(c, 20ms);
    if (c.answers == 0) Fail("a fresh client's request went unanswered");
    served = true;  // Check() has seen the echo (or the fault's error)
    return end();
  }

  const Plan &plan_;
  std::uint16_t port_;
  Outcome &outcome_;
};

// The server notices a client's close in its own time, so the count is polled for up to 5 seconds
// before it is taken as final.
bool NoConnections(const sim::Server &server) {
  const auto until = Clock::now() + 5s;
  while (server.connections() != 0) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

}  // namespace

// Everything but the log file is built anew for each input, so inputs do not share server state.
Outcome RunNet(const uint8_t *data, size_t size) {
  Reader in{data, size};
  Plan plan = ReadPlan(in);
  plan.options.host = "127.0.0.1";
  // Port 0 lets the system pick a free port; server->port() then tells the clients where to
  // connect.
  plan.options.port = 0;
  plan.options.base_key = kBaseKey;
  static std::FILE *const log_file = std::tmpfile();
  if (log_file == nullptr) Fail("no temporary file for the server's log");
  log_fd = fileno(log_file);
  // Both calls are needed: truncating does not move the file position, and writing on from the old
  // one would leave a gap of zero bytes at the start.
  if (::ftruncate(log_fd, 0) != 0 || ::lseek(log_fd, 0, SEEK_SET) != 0) {
    Fail("the server's log cannot be emptied");
  }
  // Declared before the server, so it is destroyed after it; the server holds a raw pointer to
  // this log.
  auto log = std::make_unique<sim::RequestLog>(log_file, false);
  plan.options.log = log.get();
  std::string error;
  auto server = sim::Server::Start(
      plan.options, [](std::string *) { return std::make_unique<EchoBook>(); }, &error);
  if (!server) Fail("the server did not start: " + error);

  Outcome outcome;
  Run run(plan, server->port(), outcome);
  std::vector<Client> clients(static_cast<size_t>(plan.clients));
  for (size_t i = 0; i < clients.size(); ++i) clients[i].index = static_cast<int>(i);
  for (int step = 0; step < kMaxSteps && in.at < in.size; ++step) {
    // The high half of op picks the client and the low half the step. With two clients, 0x25 is
    // step 5 for client 0 (2 % 2). Low values 12 to 15 wrap to steps 0 to 3, and a missing last
    // byte reads as 0.
    const uint8_t op = in.Next(), arg = in.Next();
    run.Step(clients[static_cast<size_t>((op >> 4) % plan.clients)],
             static_cast<uint8_t>((op & 0x0F) % 12), arg);
  }
  if (plan.stop_early) {
    // Stopping closes every connection, whatever it is doing; each client
    // sees its end, and what it read before must still fit its frames.
    server->Stop();
    if (server->connections() != 0) Fail("connections left after the server stopped");
    for (Client &c : clients) run.AwaitEnd(c);
    return outcome;
  }
  for (Client &c : clients) run.Finish(c, (plan.drains >> c.index) & 1);

  // Has to come before the fresh client: with a limit of 1, a single lingering connection would
  // get it refused.
  if (!NoConnections(*server)) {
    Fail(std::to_string(server->connections()) + " connections left after every client closed");
  }
  bool refused = false;
  outcome.fresh_served = run.Fresh(&refused);
  if (refused) {
    // A client closed at the end may have been taken in only after the
    // count above; once it is gone the fresh client must be served.
    if (!NoConnections(*server)) Fail("connections left after the fresh client was refused");
    // Fresh only ever sets this flag, so it is cleared before the second try.
    refused = false;
    outcome.fresh_served = run.Fresh(&refused);
    if (refused) Fail("a fresh client refused with no connection open");
  }
  if (!NoConnections(*server)) Fail("the fresh client's connection was left open");
  server->Stop();
  if (Tracing()) ShowLog();
  return outcome;
}

}  // namespace verez::netfuzz
