// Server side of the VEREZ wire format, for tests and the trading-server
// simulator.
//
// This is a second implementation of the wire format, written apart from
// the library (it never calls src/verez), so that a misreading of the
// format in the library is not mirrored here.  It is test code: it uses
// std::string and std::vector freely.
//
// The wire in brief:
//   * Everything travels in 512-byte blocks.  Bytes 0..7 are a checksum
//     (XOR of the 63 plain 8-byte groups of bytes 8..511), sent in the
//     clear; bytes 8..511 are the plain bytes with each 8-byte group XORed
//     with the connection's 8-byte key.
//   * Bytes 0..47 of the plain block are the header, 48..511 the payload.
//   * A connection starts under a first key that both sides derive with
//     DES from the client's address and port; the first request (function
//     number 30000000) is the key exchange, whose answer carries the key
//     used from then on.
//   * Answers are runs of blocks: a text run (kind 4), or a table: one
//     field-definition run (kind 5) and one or more row runs (kind 6).
//
// Typical use in a test:
//
//   peer::Key key = peer::DeriveFirstKey({127, 0, 0, 1}, 40000, "PX41LUMO");
//   peer::Block wire = peer::EncodeAnswer(peer::TextAnswer({"0", "OK"})[0], key);
//   peer::Request r = peer::ParseRequest(received_block, key);
//   if (r.checksum_ok && r.function_number == 30000110) ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verez::peer {

inline constexpr std::size_t kBlockSize = 512;
inline constexpr std::size_t kHeaderSize = 48;
inline constexpr std::size_t kPayloadSize = 464;  // payload area of one block
inline constexpr std::size_t kFieldSpecSize = 13;
inline constexpr std::uint32_t kKeyExchangeFunction = 30000000;
inline constexpr char kSeparator = '\x01';        // between text fields

// Answer flags, byte 9 of an answer block.
inline constexpr std::uint8_t kFirstBlock = 0x80;  // first block of an answer
inline constexpr std::uint8_t kLastRun = 0x20;     // with kEndOfRun on kind 6: table done
inline constexpr std::uint8_t kEndOfRun = 0x10;    // this block closes its run
inline constexpr std::uint8_t kKindMask = 0x0F;
inline constexpr std::uint8_t kKindText = 4;
inline constexpr std::uint8_t kKindFieldDefs = 5;
inline constexpr std::uint8_t kKindRows = 6;

// Leading byte of every row the table builders write.  The client never
// reads it; it is deliberately not a space, so a client that is off by one
// shows it instead of trimming it away.
inline constexpr char kRowLeadByte = '|';

using Key = std::array<std::uint8_t, 8>;
using Block = std::array<std::uint8_t, kBlockSize>;

// ---------------------------------------------------------------------------
// First key and DES

// "%03d%03d%03d%03d" of an IPv4 address given as its 4 bytes in network
// order: {192, 168, 1, 5} -> "192168001005".
std::string NodeText(const std::array<std::uint8_t, 4>& address);

// The 8 bytes that the first-key derivation hands to DES: the node text
// right-aligned in 16 characters with '0' fill (a longer text keeps its
// first 16), read as 8 hexadecimal pairs (non-hex characters count 0),
// XORed with the characters of "%08x" of the port.
std::array<std::uint8_t, 8> DesInput(std::string_view node_text, std::uint32_t port);

// One DES block decryption in ECB mode (OpenSSL).  The key is the 8 byte
// codes of `key`; a shorter text is zero-filled, a longer one cut to 8.
std::array<std::uint8_t, 8> DesDecrypt(const std::array<std::uint8_t, 8>& block,
                                       std::string_view key);

// The first key of a connection: DesDecrypt(DesInput(node, port), base).
Key DeriveFirstKey(std::string_view node_text, std::uint32_t port,
                   std::string_view base_key);
// The same from the client's IPv4 address, as the server sees it as the
// peer address of the accepted socket.
Key DeriveFirstKey(const std::array<std::uint8_t, 4>& address, std::uint16_t port,
                   std::string_view base_key);

// ---------------------------------------------------------------------------
// Body cipher

// Plain block -> wire block: bytes 8..511 XORed group by group with the
// key, bytes 0..7 replaced by the checksum of the plain groups.
Block Seal(const Block& plain, const Key& key);
// Wire block -> plain block: bytes 8..511 decrypted, bytes 0..7 left as
// received.  *checksum_ok (when given) tells whether they match.
Block Open(const Block& wire, const Key& key, bool* checksum_ok = nullptr);

// ---------------------------------------------------------------------------
// Text fields

// Fields joined with 0x01 between them.
std::string JoinFields(const std::vector<std::string>& fields);
// Payload cut at every 0x01.  A request's fields are each followed by 0x01,
// so the empty text after the last separator is not a field:
// "A1\x01" "B2\x01" -> {"A1", "B2"}; "A\x01\x01" -> {"A", ""}; "" -> {}.
std::vector<std::string> SplitFields(std::string_view payload);

// ---------------------------------------------------------------------------
// Request blocks (client -> server)

struct Request {
  bool checksum_ok = true;       // set by ParseRequest only
  std::uint8_t tag = 0x15;       // byte 8
  std::uint8_t flags = 0xF1;     // byte 9
  std::uint16_t payload_length = 0;  // bytes 10..11 as sent (not clamped)
  std::uint16_t reserved12 = 0;  // bytes 12..13, 0 from a correct client
  std::string second_branch;     // bytes 14..17, exactly 4 raw bytes
  std::string first_branch;      // bytes 18..21, exactly 4 raw bytes
  std::uint32_t function_number = 0;  // bytes 22..25
  std::string gy_text1;          // bytes 26..29, 4 raw bytes (zero-filled)
  std::string gy_text2;          // bytes 30..39, 10 raw bytes (zero-filled)
  std::uint8_t operation_mode = 0;    // byte 40
  std::uint16_t error_flag = 0;  // bytes 46..47, 0 from a correct client
  std::string payload;           // min(payload_length, 464) payload bytes
  std::vector<std::string> fields;  // SplitFields(payload)
  Block plain{};                 // the whole plain block (bytes 0..7: checksum as sent)
};

// Decrypts and takes apart one request block.  Never fails: a bad checksum
// is reported in checksum_ok and the fields are whatever the bytes say.
Request ParseRequest(const Block& wire, const Key& key);
// The client side, for tests that play the client by hand: builds the
// block from the header fields and payload of `request` (payload_length is
// taken from payload; fields, plain and checksum_ok are ignored; the branch
// and header texts are cut or zero-filled to their widths).
Block EncodeRequest(const Request& request, const Key& key);

// ---------------------------------------------------------------------------
// Answer blocks (server -> client)

struct AnswerBlock {
  std::uint8_t flags = 0;        // byte 9: kFirstBlock | kLastRun | kEndOfRun | kind
  std::string payload;           // bytes of this block; at most 464 fit
  std::uint16_t error_flag = 0;  // bytes 46..47
  // Fault injection:
  std::optional<std::uint16_t> declared_length;  // header length to claim in
                                                 // place of payload.size()
  bool corrupt_checksum = false; // flip the last checksum byte on the wire
};

// Plain block -> 512 wire bytes under `key`.  Only the first 464 payload
// bytes fit the block; the header still says declared_length, or else
// payload.size(), so a longer payload is a way to claim more than fits.
Block EncodeAnswer(const AnswerBlock& answer, const Key& key);
// The client side: flags, error flag and payload of a wire block (payload
// length clamped to 464).  corrupt_checksum reports a checksum mismatch.
AnswerBlock ParseAnswer(const Block& wire, const Key& key);

// Splits one run into blocks of at most `block_payload` bytes (an empty run
// is one empty block).  Every block carries `kind`; the closing block also
// kEndOfRun | closing_flags.  No block gets kFirstBlock: the answer
// builders below set it on the first block of the whole answer.
std::vector<AnswerBlock> RunBlocks(std::string_view run, std::uint8_t kind,
                                   std::size_t block_payload = kPayloadSize,
                                   std::uint8_t closing_flags = 0);

// A text answer: the fields joined with 0x01 in one kind-4 run, cut into
// blocks of `block_payload` bytes; flags 0x94 for one block, else 0x84,
// 0x04 ..., 0x14.
std::vector<AnswerBlock> TextAnswer(const std::vector<std::string>& fields,
                                    std::size_t block_payload = kPayloadSize);

// A server error answer: the text answer "code\x01message" with the error
// flag set in every block.  The code is a text so that a test can send
// "-17" or no number at all.
std::vector<AnswerBlock> ErrorAnswer(std::string_view code, std::string_view message,
                                     std::size_t block_payload = kPayloadSize);

// The answer to the key exchange: one text block (0x94) whose payload is
// the 8 bytes of the new key.  The client takes the key from the payload
// area of the last block it received, so this stays one block.
std::vector<AnswerBlock> KeyExchangeAnswer(const Key& new_key);

// One column of a table answer, 13 bytes on the wire: the name padded with
// spaces to 10 (cut at 10), byte10, the width as a signed byte, byte12.
struct FieldSpec {
  std::string name;
  int width = 0;               // written as (int8_t); a negative width is a fault case
  std::uint8_t byte10 = 0;     // carried, not interpreted by the client
  std::uint8_t byte12 = 0;
};
using Row = std::vector<std::string>;

std::string EncodeFieldSpecs(const std::vector<FieldSpec>& specs);
// kRowLeadByte, then each value padded on the right with spaces to its
// field's width (cut when longer; a missing value is all spaces).
std::string EncodeRow(const std::vector<FieldSpec>& specs, const Row& values);

struct TableSplit {
  // Rows in each row run, in order; rows left over form one more run.
  // Empty: all rows in one run.  Runs beyond the rows are empty runs.
  std::vector<std::size_t> run_rows;
  std::size_t block_payload = kPayloadSize;  // for every run, specs and rows
};

// A table answer: the field-definition run (kind 5, first block 0x80),
// then the row runs (kind 6), the last closed with kLastRun.  A single
// block of specs is 0x95 and a single block of the last run 0x36.  With no
// rows the last run is one empty block, which the client reports as a
// table without rows.
std::vector<AnswerBlock> TableAnswer(const std::vector<FieldSpec>& specs,
                                     const std::vector<Row>& rows,
                                     const TableSplit& split = {});

// A block that belongs to no answer: kind 4, kEndOfRun, no kFirstBlock,
// payload "STRAY".  Put it before an answer to check that a client waiting
// for an answer ignores it.  Other faults are direct edits of the blocks:
//   blocks.back().corrupt_checksum = true;   // checksum wrong in its last byte
//   blocks[0].flags &= ~kFirstBlock;         // answer without its first-block bit
//   blocks[0].declared_length = 465;         // length above the payload area
AnswerBlock StrayBlock();

}  // namespace verez::peer
