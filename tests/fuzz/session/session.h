// The socket-level fuzz target: an input is a script for the server side,
// played through a stand-in platform layer (session_platform.cpp) that the
// session binaries link in place of src/platform/posix.  The whole client
// path runs: connect and key exchange, requests and their answers, lost
// connections and reconnection, multi-step polling, and the fund operations
// with VQ_GetCxResult.  Time is virtual: a pause or a silent server costs no
// real time, and a call that would hold the host's thread too long (in
// virtual time) is a finding.
//
// Input layout:
//   byte 0      answer timeout: value % 4 seconds; value / 4 * 7 ms is the
//               start of the virtual clock inside its second
//   byte 1      number of client operations (value % 9)
//   4 bytes     per operation: kind, selector, a, b (see session_target.cpp)
//   the rest    the server's events, in order:
//     0 block    flags, control, length (u16): a 512-byte answer block whose
//                header claims length; min(length, 464) payload bytes follow.
//                control bits 0-1: the key (0 the connection's key, 1 the
//                first key, 2 a wrong key, 3 the connection's key with a
//                broken checksum); bit 2: the error flag.
//     1 raw      length (u16), then that many bytes (at most 2048) sent as
//                they are
//     2 split    value (u16): each recv returns at most value bytes (0: any)
//     3 pause    value (u16): no bytes for value milliseconds
//     4 close    the server closes the connection (after what was sent)
//     5 reset    the connection is reset
//     6 refuse   the next connect is refused
//     7 stall    the next connect never completes
//     8 sendfail the next send fails
//     9 trickle  value (u16): one byte per recv, value ms apart (0: off)
//   An event is played when the client reads past everything played before
//   it; a close or reset ends the connection, and later events belong to
//   the next connection.  After the last event the server is silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace verez::session {

enum EventKind : uint8_t {
  kBlock = 0,
  kRaw,
  kSplit,
  kPause,
  kClose,
  kReset,
  kRefuse,
  kStall,
  kSendFail,
  kTrickle,
  kEventKinds,
};

// control bits of a block event
inline constexpr uint8_t kKeyMask = 0x03;
inline constexpr uint8_t kKeyConnection = 0, kKeyFirst = 1, kKeyWrong = 2, kKeyBadSum = 3;
inline constexpr uint8_t kErrorBit = 0x04;

inline constexpr size_t kMaxRaw = 2048;
inline constexpr size_t kMaxOps = 8;

struct Op {
  uint8_t kind = 0, selector = 0, a = 0, b = 0;
};

struct Event {
  EventKind kind = kBlock;
  uint8_t flags = 0;    // block
  uint8_t control = 0;  // block
  uint16_t value = 0;   // block: claimed length; raw: length; others: their value
  std::string bytes;    // block payload (at most 464) or raw bytes
};

struct Script {
  uint8_t timeout_byte = 0;
  std::vector<Op> ops;
  std::vector<Event> events;
};

// Never fails: any bytes are a script (missing bytes read as zeros).
Script Parse(const uint8_t *data, size_t size);
std::vector<uint8_t> Serialize(const Script &script);

// Runs one input from a fresh library state and checks what the library
// must hold afterwards; a broken rule aborts (a finding).
void RunSession(const uint8_t *data, size_t size);

// A structure-aware mutation of a serialized script: events and operations
// are inserted, removed, copied and changed as units, so blocks keep their
// form (the stand-in server encrypts and checksums them as it plays them).
// mutate_bytes is libFuzzer's own byte mutator, used for payloads.
using ByteMutator = size_t (*)(uint8_t *data, size_t size, size_t max_size);
size_t MutateScript(uint8_t *data, size_t size, size_t max_size, unsigned seed,
                    ByteMutator mutate_bytes);

// ---- The stand-in network, as the target and the recorder steer it ----------

namespace net {

// Before each input: the events to play, the virtual clock's start.
void Reset(const std::vector<Event> *events, int64_t start_ms);
// Virtual time, in milliseconds.
int64_t Now();
// A call into the library begins: from here on it may hold the thread for
// at most limit_ms of virtual time, and wait with nothing coming or going
// on a connection (no socket opened or closed, no connect ending, no bytes
// received or sent) for at most wait_limit_ms at a stretch, else the run
// aborts (a finding).
void BeginCall(int64_t limit_ms, int64_t wait_limit_ms);
// Sockets the library holds open.
int OpenSockets();

// Recording: connections go to a real server at 127.0.0.1:port, and what it
// sends is kept as events (whole blocks, decrypted where a key fits).
void RecordFrom(uint16_t port);
std::vector<Event> TakeRecording();

}  // namespace net

}  // namespace verez::session
