// Socket transport of a connection: connecting over TCP/IP or IPX/SPX,
// recording the local end for the first key, and moving whole blocks.
#include <cstdio>
#include <cstring>

#include "verez/number.h"
#include "verez/xsocket/activity_log.h"
#include "verez/xsocket/cipher.h"
#include "verez/xsocket/error_texts.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

bool IsTcp(const char *protocol) {
  // "tcp" in any mix of case, compared within the 4-byte field.
  char p[4];
  for (int i = 0; i < 4; ++i) {
    char c = protocol[i];
    p[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (c == '\0') break;
  }
  return p[0] == 't' && p[1] == 'c' && p[2] == 'p' && p[3] == '\0';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

// Byte i = 16 * value(text[2i]) + value(text[2i+1]); a NUL met early counts
// as 0 and nothing after it is read.
void HexToBytes(uint8_t *dest, const char *text, int count) {
  bool ended = false;
  for (int i = 0; i < count; ++i) {
    int v[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      char c = ended ? '\0' : text[2 * i + k];
      if (c == '\0') ended = true;
      v[k] = HexValue(c);
    }
    dest[i] = static_cast<uint8_t>(16 * v[0] + v[1]);
  }
}

// The local end of the new socket becomes the input of the first key:
// the IPv4 address as twelve decimal digits, the port in host order.
static bool RecordLocalEnd(XSocket &x, bool tcp) {
  if (tcp) {
    uint8_t a[4];
    uint16_t port = 0;
    if (!platform::LocalIpv4(x.socket, a, &port)) return false;
    std::snprintf(x.local_node, sizeof x.local_node, "%03d%03d%03d%03d", a[0], a[1], a[2], a[3]);
    x.local_port = port;
  } else {
    uint8_t node[6];
    uint16_t number = 0;
    if (!platform::LocalIpx(x.socket, node, &number)) return false;
    std::snprintf(x.local_node, sizeof x.local_node, "%02x%02x%02x%02x%02x%02x", node[0],
                  node[1], node[2], node[3], node[4], node[5]);
    x.local_port = number;
  }
  return true;
}

// Derives the first key from the local end and runs the key exchange; on
// success the server's 8 key bytes replace the derived key.
static int KeyExchange(XSocket &x) {
  DeriveSessionKey(x.local_node, x.local_port, x.base_key, x.session_key);
  const uint32_t r = x.Exchange(0, "");
  // The key exchange's answer is not one for the host to read.
  x.answer_rows = 0;
  // Any error answer fails the connect, whatever its code: a code of 0 or
  // no number would otherwise pass its message off as the key.
  if (r != 0 || x.ErrorFlag() != 0) {
    x.connect_failure = ConnectFailure::kKeyExchange;
    return 0;
  }
  std::memcpy(x.session_key, x.in_block + hdr::kPayload, kSessionKeySize);
  return 1;
}

// Creates and connects the socket for the stored server address, within
// what is left of the entry's time.  On failure the socket stays in the
// object until the next Close.
static bool OpenAndConnect(XSocket &x, bool tcp) {
  x.Close();
  x.socket = tcp ? platform::OpenTcpSocket() : platform::OpenSpxSocket();
  if (x.socket == platform::kNoSocket) {
    x.connect_failure = ConnectFailure::kNoSocket;
    return false;
  }
  const int64_t left = x.entry_deadline_ms - platform::MonotonicMilliseconds();
  platform::ConnectError why = platform::ConnectError::kNone;
  const bool ok = tcp ? platform::ConnectIpv4(x.socket, x.ipv4_address_be, x.ipv4_port, left, &why)
                      : platform::ConnectIpx(x.socket, x.ipx_address, left, &why);
  if (!ok) {
    switch (why) {
      case platform::ConnectError::kRefused: x.connect_failure = ConnectFailure::kRefused; break;
      case platform::ConnectError::kTimedOut: x.connect_failure = ConnectFailure::kNoAnswer; break;
      case platform::ConnectError::kUnreachable:
        x.connect_failure = ConnectFailure::kUnreachable;
        break;
      default: x.connect_failure = ConnectFailure::kOther; break;
    }
  }
  return ok;
}

// One log line for a server entry that did not connect: the entry, its
// address and why.
static void LogConnectFailure(XSocket &x, int entry, const char *protocol_text,
                              const char *network, const char *address, uint16_t port) {
  if (!activity_log::IsOpen()) return;
  const bool tcp = IsTcp(protocol_text);
  char within[32];
  std::snprintf(within, sizeof within, " in %lld s",
                static_cast<long long>(x.BoundMilliseconds() / 1000));
  char why[160];
  switch (x.connect_failure) {
    case ConnectFailure::kNotIpv4:
      std::snprintf(why, sizeof why, "not a dotted IPv4 address");
      break;
    case ConnectFailure::kNoSocket:
      std::snprintf(why, sizeof why, "the socket cannot be created");
      break;
    case ConnectFailure::kRefused: std::snprintf(why, sizeof why, "refused"); break;
    case ConnectFailure::kNoAnswer:
      std::snprintf(why, sizeof why, "no answer%s", within);
      break;
    case ConnectFailure::kUnreachable: std::snprintf(why, sizeof why, "unreachable"); break;
    case ConnectFailure::kLocalEnd:
      std::snprintf(why, sizeof why, "the local address cannot be read");
      break;
    case ConnectFailure::kKeyExchange: {
      // The exchange left its error answer: the code, and the message in
      // the incoming block.
      const long code = LeadingLong(x.answer_text, sizeof x.answer_text);
      if (code == static_cast<long>(errors::kTimeoutCode)) {
        std::snprintf(why, sizeof why, "no answer%s to the key exchange", within);
      } else {
        std::snprintf(why, sizeof why, "key exchange failed: %ld %.100s", code,
                      x.ErrorMessage());
      }
      break;
    }
    default: std::snprintf(why, sizeof why, "connecting failed"); break;
  }
  char line[320];
  if (tcp) {
    std::snprintf(line, sizeof line, "CONNECT server %d %s %s:%u: %s", entry, protocol_text,
                  address, static_cast<unsigned>(port), why);
  } else {
    std::snprintf(line, sizeof line, "CONNECT server %d %s %s/%s:%u: %s", entry, protocol_text,
                  network, address, static_cast<unsigned>(port), why);
  }
  activity_log::WriteNote(line);
}

namespace {

// One server entry's connect and key exchange share one deadline: the
// answer timeout (or the fixed limit for a timeout of 0) from the start of
// the connect.  A reconnection inside that entry's key exchange (its block
// could not be sent) runs within what is left of the entry's time, and the
// entry keeps its deadline once the reconnection is over.
class EntryDeadline {
 public:
  explicit EntryDeadline(XSocket &x) : x_(x), outer_(x.entry_deadline_ms) {
    const int64_t own = platform::MonotonicMilliseconds() + x_.BoundMilliseconds();
    x_.entry_deadline_ms = outer_ != 0 && outer_ < own ? outer_ : own;
  }
  ~EntryDeadline() { x_.entry_deadline_ms = outer_; }
  EntryDeadline(const EntryDeadline &) = delete;
  EntryDeadline &operator=(const EntryDeadline &) = delete;

 private:
  XSocket &x_;
  const int64_t outer_;
};

}  // namespace

int XSocket::Connect(uint16_t port, const char *network, const char *address,
                     const char *protocol_text) {
  std::memcpy(protocol, protocol_text, sizeof protocol);
  const bool tcp = IsTcp(protocol);
  connect_failure = ConnectFailure::kNone;
  if (tcp) {
    ipv4_address_be = platform::InetAddr(address);
    ipv4_port = port;
    // inet_addr's "no address": such an entry cannot connect, so no packet
    // goes to the broadcast address for it.
    if (ipv4_address_be == 0xFFFFFFFFu && std::strcmp(address, "255.255.255.255") != 0) {
      Close();
      connect_failure = ConnectFailure::kNotIpv4;
      return 0;
    }
  } else {
    // family, network number, node number, socket number in network order
    std::memset(ipx_address, 0, sizeof ipx_address);
    ipx_address[0] = 6;  // AF_IPX, little-endian as the platform lays it out
    HexToBytes(ipx_address + 2, network, 4);
    HexToBytes(ipx_address + 6, address, 6);
    ipx_address[12] = static_cast<uint8_t>(port >> 8);
    ipx_address[13] = static_cast<uint8_t>(port);
  }
  EntryDeadline deadline(*this);
  if (!OpenAndConnect(*this, tcp)) return 0;
  if (!RecordLocalEnd(*this, tcp)) {
    connect_failure = ConnectFailure::kLocalEnd;
    return 0;
  }
  return KeyExchange(*this);
}

bool XSocket::ConnectToServers() {
  int entry = 0;
  for (const ServerAddr &e : servers) {
    ++entry;
    // A host's entry need not hold its NULs: each text ends at its field.
    char network[sizeof e.network + 1];
    char address[sizeof e.address + 1];
    char protocol_text[sizeof e.protocol + 1];
    std::memcpy(network, e.network, sizeof e.network);
    network[sizeof e.network] = '\0';
    std::memcpy(address, e.address, sizeof e.address);
    address[sizeof e.address] = '\0';
    std::memcpy(protocol_text, e.protocol, sizeof e.protocol);
    protocol_text[sizeof e.protocol] = '\0';
    // The first two bytes of the port field, little-endian; the last two
    // are ignored.
    const uint16_t port = static_cast<uint16_t>(e.port[0] | (e.port[1] << 8));
    if (Connect(port, network, address, protocol_text) == 1) return true;
    LogConnectFailure(*this, entry, protocol_text, network, address, port);
  }
  return false;
}

int XSocket::Reconnect() {
  const bool tcp = IsTcp(protocol);
  EntryDeadline deadline(*this);
  if (!OpenAndConnect(*this, tcp)) return 0;
  // The server derives the first key from the address it sees on the new
  // connection, whose local port is a new one: read the local end again.
  if (!RecordLocalEnd(*this, tcp)) return 0;
  reconnecting = true;
  int r = KeyExchange(*this);
  reconnecting = false;
  return r;
}

void XSocket::Close() {
  FlushLog();
  receive_begin = receive_end = 0;
  receive_limit_ms = 0;
  if (socket == platform::kNoSocket) return;
  platform::CloseSocket(socket);
  socket = platform::kNoSocket;
}

long XSocket::Send(const void *buffer, size_t length) {
  if (socket == platform::kNoSocket) return 0;
  const char *p = static_cast<const char *>(buffer);
  size_t sent = 0;
  // The server must take the bytes within the answer timeout (the fixed
  // limit for a timeout of 0), and within the server entry's time while
  // connecting: a server that reads no more would otherwise hold the send
  // for good once the socket's buffers are full.  Not taken in time, the
  // send fails as one to a lost connection does.  The first try does not
  // wait (a request finds room at once), so the clock is read only when
  // the socket is full.
  int64_t deadline = 0;
  int64_t wait = 0;
  while (sent < length) {
    const long n = platform::SendWaiting(socket, p + sent, length - sent, wait);
    if (n > 0) sent += static_cast<size_t>(n);
    if (sent == length) break;
    if (n < 0) {
      Close();
      return 0;
    }
    const int64_t now = platform::MonotonicMilliseconds();
    if (deadline == 0) {
      deadline = now + BoundMilliseconds();
      if (entry_deadline_ms != 0 && entry_deadline_ms < deadline) deadline = entry_deadline_ms;
    }
    wait = deadline - now;
    if (wait <= 0) {
      Close();
      return 0;
    }
  }
  return static_cast<long>(length);
}

long XSocket::SendBlock(const uint8_t *block) {
  const bool sent = Send(block, kBlockSize) != 0;
  // The request's line, composed before the send, goes out once its first
  // attempt is over: before a reconnection's own lines when it failed.
  if (request_line_length != 0) {
    activity_log::WriteComposed(log_line, request_line_length);
    request_line_length = 0;
  }
  if (sent) return static_cast<long>(kBlockSize);
  Close();
  // The key exchange of a reconnection does not start another one: the
  // nesting ends here.
  if (reconnecting) return -1;
  return Reconnect() == 1 ? 0 : -1;
}

long XSocket::Receive(void *buffer, size_t length) {
  const uint8_t *at = nullptr;
  const long r = ReceiveInPlace(length, &at);
  if (r == static_cast<long>(length)) std::memcpy(buffer, at, length);
  return r;
}

long XSocket::ReceiveHeld(bool wait, size_t &held) {
  const long got = platform::ReceiveWaiting(socket, receive_buffer + receive_end,
                                            sizeof receive_buffer - receive_end, wait);
  if (got == -1) Close();
  if (got > 0) {
    receive_end += static_cast<size_t>(got);
    held += static_cast<size_t>(got);
  }
  return got;
}

long XSocket::ReceiveInPlace(size_t length, const uint8_t **at) {
  socket_read = false;
  if (socket == platform::kNoSocket) return 1;
  if (length > sizeof receive_buffer) {
    Close();
    return -1;
  }
  size_t held = receive_end - receive_begin;
  // Whether the socket is known to be readable, so that the next recv does
  // not block.
  bool readable = false;
  if (held < length) {
    socket_read = true;
    // Bytes the socket holds already are read without waiting while answer
    // lines are held, so that the lines of an answer that streams in go out
    // together in few writes rather than one write per socket read.
    if (platform::kReceiveLimits && held == 0 && log_held_count != 0) {
      if (ReceiveHeld(false, held) == -1) return -1;
    }
  }
  if (held < length) {
    // The socket may be waited on: what the log holds is written first.
    FlushLog();
    if (held == 0) {
      // The wait for a block to begin: the answer timeout (a timeout of 0
      // does not block), never past the answer deadline.
      const int64_t now = platform::MonotonicMilliseconds();
      const int64_t timeout_ms = static_cast<int64_t>(answer_timeout) * 1000;
      int64_t wait = timeout_ms;
      if (answer_deadline_ms != 0 && answer_deadline_ms - now < wait) {
        wait = answer_deadline_ms - now;
      }
      // Nor past the moment the silence has lasted more than the answer
      // timeout in whole seconds, when the request times out: a wait that
      // ended at the timeout itself leaves the rest of that second, not a
      // second wait of the whole timeout.
      if (answer_timeout != 0 && last_activity_ms != 0) {
        const int64_t silence_end = last_activity_ms + timeout_ms + 1000;
        if (silence_end - now < wait) wait = silence_end - now;
      }
      // A wait of the whole answer timeout, or none, is one recv where the
      // socket carries a receive limit: the wait and the read in one call.
      // The system may keep that limit late (Linux's timer wheel rounds a
      // long one up by as much as 8/63 of it), so the socket carries 7/8 of
      // the answer timeout, and what is left of the wait after a recv that
      // got nothing goes by poll, whose time is kept.  A shorter wait, and a
      // signal that cut the recv short, wait by poll too.
      const int64_t limit_ms = timeout_ms - timeout_ms / 8;
      long got = -2;
      if (platform::kReceiveLimits && (wait <= 0 || wait == timeout_ms)) {
        const bool blocking = wait > 0;
        if (blocking && receive_limit_ms != limit_ms) {
          receive_limit_ms = platform::SetReceiveLimit(socket, limit_ms) ? limit_ms : 0;
        }
        if (!blocking || receive_limit_ms == limit_ms) {
          got = ReceiveHeld(blocking, held);
          if (got == 0 && blocking) got = -2;
        }
      }
      if (got == 0 || got == -1) return got;
      if (got == -2) {
        // The wait by poll, for what is left of it (a recv whose limit ran
        // out, or that a signal cut short, has used some).
        const int64_t left = wait - (platform::MonotonicMilliseconds() - now);
        const int w = platform::WaitReadable(socket, left);
        if (w < 0) {
          Close();
          return -1;
        }
        if (w == 0) return 0;
        readable = true;
      }
    }
    // Once a block has begun, the rest of it must follow within the answer
    // timeout (or the fixed limit), and within the answer deadline: a
    // server that stalls or trickles inside a block loses the connection.
    int64_t rest_end = platform::MonotonicMilliseconds() + BoundMilliseconds();
    if (answer_deadline_ms != 0 && answer_deadline_ms < rest_end) rest_end = answer_deadline_ms;
    // Room for the rest behind what is held: move a partial block to the
    // front (at most one block's bytes, and only when the end is near).
    if (receive_begin > 0 && sizeof receive_buffer - receive_begin < length) {
      std::memmove(receive_buffer, receive_buffer + receive_begin, held);
      receive_begin = 0;
      receive_end = held;
    }
    while (held < length) {
      if (!readable &&
          platform::WaitReadable(socket, rest_end - platform::MonotonicMilliseconds()) != 1) {
        Close();
        return -1;
      }
      readable = false;
      // As much as the socket holds, up to the end of the buffer.
      const long n = platform::ReceiveSome(socket, receive_buffer + receive_end,
                                           sizeof receive_buffer - receive_end);
      if (n <= 0) {
        Close();
        return -1;
      }
      receive_end += static_cast<size_t>(n);
      held += static_cast<size_t>(n);
    }
  }
  *at = receive_buffer + receive_begin;
  receive_begin += length;
  if (receive_begin == receive_end) receive_begin = receive_end = 0;
  return static_cast<long>(length);
}

long XSocket::ReceiveBlock(uint8_t *block) { return Receive(block, kBlockSize); }

}  // namespace verez
