// Sizes fixed by the wire protocol and the boundary records, named once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace verez {

inline constexpr size_t kBlockSize = 512;          // every unit on the wire
inline constexpr size_t kHeaderSize = 48;          // BlockHeader
inline constexpr size_t kPayloadSize = 464;        // kBlockSize - kHeaderSize
inline constexpr size_t kBodyOffset = 8;           // the checksum precedes the body
inline constexpr size_t kBodySize = 504;           // bytes 8 to 511, XOR-ciphered
inline constexpr size_t kAnswerTextSize = 4096;    // a run holds at most 4095 bytes
inline constexpr uint16_t kNoAnswerYet = 0xFFFF;   // answer text length while awaiting
inline constexpr size_t kFieldBufferSize = 256;    // AnswerField's own buffer
inline constexpr size_t kErrorTextSize = 255;      // the connection's error text
inline constexpr size_t kErrorMessageSize = 100;   // the error message of a record
inline constexpr size_t kMaxFields = 68;           // field descriptors of a RecordSet
inline constexpr size_t kCurrentRowSize = 1025;    // row size + field count at most
inline constexpr size_t kRowAreaSize = 0x100000;   // 1 MiB of raw rows
inline constexpr size_t kReceiveBufferSize = 0x10000;  // bytes one recv may bring in
inline constexpr size_t kFieldSpecSize = 13;       // one field definition on the wire
inline constexpr size_t kRequestRecordSize = 170;  // the host's request record
inline constexpr size_t kServerCount = 3;          // server entries per connection
inline constexpr int kSlotCount = 100;             // connection table slots
inline constexpr int kLiveLimit = 100;             // live connections per process
// Connection objects of the process: a released handle comes back only after
// at least kPoolSize - kLiveLimit other connections have been made.
inline constexpr uint32_t kPoolSize = 256;
inline constexpr size_t kSessionKeySize = 8;

// Bounds on waiting, in seconds of the connection's answer timeout T.
// Every bound that counts T counts this in its place when T is 0 (no
// VQAPI_InitSystem): connecting to one server entry with its key exchange,
// the rest of a block once its first bytes are in, and a whole answer.
inline constexpr uint32_t kWaitWithoutTimeoutSeconds = 5;
// A whole answer must be complete within T for its first block plus T for
// every this many bytes that the result table can hold: 17 T for the 1 MiB
// row area.  A server that keeps sending without ending its answer cannot
// hold the caller longer; a real table answer would have to arrive at less
// than 64 KiB per T to be cut short.
inline constexpr size_t kAnswerBytesPerTimeout = 0x10000;
inline constexpr uint32_t kAnswerLimitInTimeouts =
    1 + static_cast<uint32_t>(kRowAreaSize / kAnswerBytesPerTimeout);
inline constexpr size_t kBaseKeySize = 8;

static_assert(kHeaderSize + kPayloadSize == kBlockSize);
static_assert(kBodyOffset + kBodySize == kBlockSize);

}  // namespace verez
