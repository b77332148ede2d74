// The connection object: one connection to the trading server and every
// buffer that belongs to it.  A handle given to the host is the address of
// an XSocket.  The result table's 1 MiB row area is mapped through the
// platform layer when the object is made and given back when it ends, so
// that only a connection's rows in use cost memory; nothing is allocated per
// request or per answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "verez/core/bytes.h"
#include "verez/core/record_set.h"
#include "verez/limits.h"
#include "verez/verez.h"
#include "verez/xsocket/activity_log.h"

namespace verez {

// Byte offsets of the BlockHeader, the first 48 bytes of a plain block.
namespace hdr {
inline constexpr size_t kChecksum = 0;       // 8 bytes, sent in the clear
inline constexpr size_t kMarker = 8;         // request: 0x15
inline constexpr size_t kFlags = 9;          // request: 0xF1; answer: answer flags
inline constexpr size_t kPayloadLength = 10; // u16
inline constexpr size_t kSecondBranch = 14;  // 4 characters, no NUL
inline constexpr size_t kFirstBranch = 18;   // 4 characters, no NUL
inline constexpr size_t kFunction = 22;      // u32 function number
inline constexpr size_t kHeaderText1 = 26;   // 4 bytes of GyInfo.header1
inline constexpr size_t kHeaderText2 = 30;   // 10 bytes of GyInfo.header2
inline constexpr size_t kOperationMode = 40; // u8
inline constexpr size_t kErrorFlag = 46;     // u16, answer: non-zero for an error answer
inline constexpr size_t kPayload = 48;       // payload area, 464 bytes
}  // namespace hdr

// Function number of a function code, as the server sees it.
uint32_t FunctionNumber(uint32_t function_code);

// Byte i of dest = 16 * value(text[2i]) + value(text[2i+1]) for i < count;
// any character but a hexadecimal digit, and a NUL met early, counts as 0.
void HexToBytes(uint8_t *dest, const char *text, int count);

class XSocket;
// Files the encrypted block now in x.in_block into the current answer:
// 0 not complete, 1 text answer or failure, 2 table answer.
int FileAnswerBlock(XSocket &x);

// Answer flags (byte 9 of an answer block).
namespace flags {
inline constexpr uint8_t kFirstBlock = 0x80;
inline constexpr uint8_t kLastRun = 0x20;
inline constexpr uint8_t kEndOfRun = 0x10;
inline constexpr uint8_t kKindMask = 0x0F;
inline constexpr uint8_t kKindText = 4;
inline constexpr uint8_t kKindFields = 5;
inline constexpr uint8_t kKindRows = 6;
}  // namespace flags

// Why the last Connect failed; its log line says it in words.
enum class ConnectFailure : uint8_t {
  kNone,
  kNotIpv4,      // the address text is not one that inet_addr reads
  kNoSocket,     // the socket could not be created
  kRefused,      // the server refused the connection
  kNoAnswer,     // no answer within the time limit
  kUnreachable,  // no route to the server
  kOther,        // connecting failed otherwise
  kLocalEnd,     // the local end of the socket could not be read
  kKeyExchange,  // connected, but the key exchange failed
};

class XSocket {
 public:
  explicit XSocket(uint32_t answer_timeout);
  virtual ~XSocket();
  XSocket(const XSocket &) = delete;
  XSocket &operator=(const XSocket &) = delete;

  // ---- Transport (transport.cpp) ------------------------------------------
  // 1 connected and key exchanged; 0 failed.
  int Connect(uint16_t port, const char *network, const char *address, const char *protocol);
  int Reconnect();
  // Tries the stored server entries 0, 1 and 2 in this order with Connect,
  // reading each entry's texts within their fields; true at the first that
  // connects.
  bool ConnectToServers();
  void Close();
  // The length when all was sent; 0 on failure (socket closed).
  long Send(const void *buffer, size_t length);
  // 512 sent; 0 not sent but the connection was re-established; -1 lost.
  long SendBlock(const uint8_t *block);
  // The length when all arrived; 0 nothing within the answer timeout (or
  // before the answer deadline); -1 failure, also the rest of a block not
  // arriving within its bound (socket closed); 1 the connection has no
  // socket.
  // Blocks are handed out of the receive buffer; the socket is waited on
  // only when the buffer holds less than is asked for.  length is at most
  // kReceiveBufferSize.
  long Receive(void *buffer, size_t length);
  // Receive without the copy: on success *at points at the length bytes in
  // the receive buffer, valid until the next receive or Close.
  long ReceiveInPlace(size_t length, const uint8_t **at);
  // Receives behind what the buffer holds, as platform::ReceiveWaiting does
  // (waiting by the socket's receive limit when `wait`): bytes received are
  // added to `held`; an error or a closed peer (-1) closes the connection.
  long ReceiveHeld(bool wait, size_t &held);
  long ReceiveBlock(uint8_t *block);

  // ---- Wire protocol (request_block.cpp, answer_block.cpp, exchange.cpp) ----
  // 0 sent; 1 not sent, the error answer text is in AnswerText.
  // code_from_digit: the function code was chosen by a digit of the record
  // (types 16 and 18), so it says nothing about where passwords stand.
  int SendRequest(uint32_t function_code, const char *payload, bool code_from_digit = false);
  // 0 not complete; 1 text answer or failure; 2 table answer.
  int ReceiveAnswerBlock();
  // 0 success; otherwise the error code as a positive number.
  uint32_t Exchange(uint32_t function_code, const char *payload, bool code_from_digit = false);
  // The end of an exchange, given the last ReceiveAnswerBlock result (or 1
  // after a failed send): the answer row count, the error code and message.
  uint32_t FinishExchange(int receive_result);
  // Field n (from 1) of the text answer; into dest (>= 256 bytes, trimmed)
  // or, without dest, into the field buffer as received.
  char *AnswerField(int32_t n, char *dest);

  // ---- Error state carried in the incoming block -----------------------------
  uint16_t ErrorFlag() const { return LoadU16(in_block + hdr::kErrorFlag); }
  void SetErrorFlag(uint16_t v) { StoreU16(in_block + hdr::kErrorFlag, v); }
  // The error message of the last failed exchange, in the payload area of
  // the incoming block (room for a whole trimmed field and its NUL).
  char *ErrorMessage() { return reinterpret_cast<char *>(in_block + hdr::kPayload); }
  // Writes an error answer text ("code\x01message") as the whole AnswerText.
  void SetErrorAnswer(const char *text);

  // ---- Fields, in the order of the connection object ---------------------------
  int32_t state = -1;
  char error_text[kErrorTextSize];
  ServerAddr servers[kServerCount];
  uint32_t last_request_type = 0;
  GyInfo gy_info;
  platform::Socket socket = platform::kNoSocket;
  char protocol[4];
  uint8_t ipx_address[platform::kIpxAddressSize];
  uint32_t ipv4_address_be = 0;  // server address of the last TCP/IP connect
  uint16_t ipv4_port = 0;        // its port, host order
  uint8_t out_block[kBlockSize];
  uint8_t in_block[kBlockSize];
  uint8_t send_buffer[kBlockSize];
  // The plain request block kept for its second attempt: the key exchange
  // of a reconnection rebuilds out_block in between.
  uint8_t resend_block[kBlockSize];
  uint8_t session_key[kSessionKeySize];
  char local_node[13];
  uint32_t local_port = 0;
  int64_t last_activity = 0;  // seconds, NowSeconds()
  // MonotonicMilliseconds() when last_activity was stamped; 0 when it never
  // was (a test or fuzzer that sets last_activity by hand).
  int64_t last_activity_ms = 0;
  void StampActivity() {
    last_activity = platform::NowSeconds();
    last_activity_ms = platform::MonotonicMilliseconds();
  }
  uint32_t answer_timeout = 0;
  // One spare byte after the 4096 keeps a NUL behind the longest run.
  char answer_text[kAnswerTextSize + 1];
  uint16_t answer_length = 0;
  char field_buffer[kFieldBufferSize];
  uint8_t operation_mode = 0;
  char first_branch[5];
  char second_branch[5];
  RecordSet records;
  // The columns of the answer layout last filled from records.
  ColumnMemo layout_columns;
  uint32_t answer_cursor = 0;
  uint16_t table_answer = 0;
  uint32_t answer_rows = 0;

  // ---- Bookkeeping of this implementation ---------------------------------------
  // Set while Reconnect runs: the key exchange inside a reconnection never
  // starts another reconnection when its own block cannot be sent.
  bool reconnecting = false;
  // Function code of the request last sent; 0 is the key exchange, whose
  // answer carries the session key and is logged masked.
  uint32_t request_function = 0;
  // The base key read when the connection was made; reconnections derive
  // their first key from it.  Never logged.
  uint8_t base_key[kBaseKeySize];
  // Deadlines on the monotonic clock (MonotonicMilliseconds), 0 when none
  // runs.  The answer deadline bounds the whole answer of the exchange now
  // running; the entry deadline, set while Connect or Reconnect runs,
  // bounds the connect and key exchange of one server entry together.
  int64_t answer_deadline_ms = 0;
  // Bytes received and not yet handed out: receive_buffer[receive_begin,
  // receive_end).  Whatever of a stream is read past the block asked for
  // waits here as it would in the socket; closing the socket empties it.
  // Never zeroed: pages of it that no recv has touched cost no memory.
  size_t receive_begin = 0;
  size_t receive_end = 0;
  uint8_t receive_buffer[kReceiveBufferSize];
  int64_t entry_deadline_ms = 0;
  // The receive limit set on the socket (milliseconds), 0 while none is.
  int64_t receive_limit_ms = 0;
  // Whether the last ReceiveInPlace went to the socket (bytes came in, or
  // it waited), rather than handing out bytes already held.
  bool socket_read = false;
  // Blocks filed since the answer deadline was last compared with the clock.
  static constexpr uint32_t kBlocksPerDeadlineCheck = 64;
  uint32_t blocks_unchecked = 0;
  // The answer timeout in milliseconds, or the fixed limit that stands in
  // for a timeout of 0, for the bounds that count it.
  int64_t BoundMilliseconds() const {
    return static_cast<int64_t>(answer_timeout != 0 ? answer_timeout : kWaitWithoutTimeoutSeconds) *
           1000;
  }
  // Why the last Connect failed, for the log line of its server entry.
  ConnectFailure connect_failure = ConnectFailure::kNone;
  // Room for the longest activity log line: prefix, a whole run of line
  // feeds each written as CR LF, CR LF.
  char log_line[2 * kAnswerTextSize + 64];
  // The request line composed before its block is sent; written once the
  // first attempt to send it is over (0: none waiting).  The server works
  // on the request while its line is written.
  size_t request_line_length = 0;
  // Answer lines of the activity log not yet written.  Each run being
  // logged is composed a block at a time into log_area from log_run_start
  // (head and the run so far, answer_text[0, log_consumed) of it): the line
  // of each of its blocks is a beginning of that, held in log_held.  Held
  // lines are written together before the library waits on the socket
  // (bytes that it holds already are read on first), when kLogHeld are held
  // or log_area has no room for another run, and when the exchange ends, so
  // the log is written up whenever the library waits.
  // Outside an exchange (log_holding false) each line is written at once.
  static constexpr size_t kLogHeld = 128;
  static constexpr size_t kLogAreaSize = 64 * 1024;
  activity_log::HeldLine log_held[kLogHeld];
  uint32_t log_held_count = 0;
  bool log_holding = false;
  bool log_run_open = false;  // the current run's composition has begun
  bool log_run_whole = true;  // nothing of it was cut for room
  uint32_t log_run_start = 0;
  uint32_t log_run_length = 0;  // bytes composed from log_run_start
  uint32_t log_consumed = 0;
  // Writes the held answer lines.
  void FlushLog();
  // Never zeroed: pages no run has reached cost no memory.
  char log_area[kLogAreaSize];
  // The result table's row area (kRowAreaSize bytes); null when it could
  // not be mapped, and then the object is not used for a connection.
  unsigned char *row_area = nullptr;
};

}  // namespace verez
