/*
 * Turns requests and answers into sealed 512-byte blocks and back, keeping no state between calls,
 * so the caller supplies the key each time. An incoming request passes through Open, then its
 * header is read at fixed offsets and its payload split at the separators. Text and table answers
 * are serialised, cut up by RunBlocks and returned as plain descriptions, which a caller can still
 * alter before EncodeAnswer lays one out and Seal enciphers it. The first key comes from a
 * separate DES path, and both ends need the same address, port and base key to agree on it.
 */
#include "codec/codec.h"

#include <openssl/des.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace verez::peer {
namespace {

// Header offsets, the same in both directions.
constexpr std::size_t kOffTag = 8;
constexpr std::size_t kOffFlags = 9;
constexpr std::size_t kOffLength = 10;
constexpr std::size_t kOffReserved = 12;
constexpr std::size_t kOffSecondBranch = 14;
constexpr std::size_t kOffFirstBranch = 18;
constexpr std::size_t kOffFunction = 22;
constexpr std::size_t kOffGyText1 = 26;
constexpr std::size_t kOffGyText2 = 30;
constexpr std::size_t kOffMode = 40;
constexpr std::size_t kOffErrorFlag = 46;
constexpr std::size_t kBranchWidth = 4;
constexpr std::size_t kGyText1Width = 4;
constexpr std::size_t kGyText2Width = 10;
constexpr std::size_t kFieldNameWidth = 10;

std::uint16_t GetU16(const Block& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t GetU32(const Block& b, std::size_t at) {
  // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
  // 24 would reach the sign bit.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void PutU16(Block& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(Block& b, std::size_t at, std::uint32_t v) {
  // Low byte first: 30000000 is 0x01C9C380 and goes out as 80 C3 C9 01.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string GetRaw(const Block& b, std::size_t at, std::size_t width) {
  // The explicit width keeps zero bytes in the string, so a zero-filled field comes back at full
  // width. Nothing is bounds-checked here; callers keep at + width within the block.
  return std::string(reinterpret_cast<const char*>(b.data() + at), width);
}

// Copies the first `width` bytes of text; the rest stays zero.
void PutText(Block& b, std::size_t at, std::size_t width, std::string_view text) {
  // The zero fill comes from the caller having started with a zeroed block; this call clears
  // nothing.
  std::memcpy(b.data() + at, text.data(), std::min(width, text.size()));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

std::string NodeText(const std::array<std::uint8_t, 4>& address) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d%03d%03d%03d", address[0], address[1], address[2],
                address[3]);
  return text;
}

std::array<std::uint8_t, 8> DesInput(std::string_view node_text, std::uint32_t port) {
  // The decimal digits of the address are then read as hex. Node "192168001005" pads to
  // "0000192168001005", giving 00 00 19 21 68 00 10 05; port 40000 prints as "00009c40", and the
  // XOR yields 30 30 29 11 51 63 24 35.
  std::string padded = node_text.size() >= 16
                           ? std::string(node_text.substr(0, 16))
                           : std::string(16 - node_text.size(), '0') + std::string(node_text);
  char port_text[16];
  // A 32-bit value always prints as exactly 8 digits here, so the loop can index all of them.
  // Lower case matters, because the character codes themselves enter the XOR.
  std::snprintf(port_text, sizeof port_text, "%08x", port);
  std::array<std::uint8_t, 8> out{};
  for (int i = 0; i < 8; ++i) {
    int pair = 16 * HexValue(padded[2 * i]) + HexValue(padded[2 * i + 1]);
    out[i] = static_cast<std::uint8_t>(pair ^ static_cast<unsigned char>(port_text[i]));
  }
  return out;
}

std::array<std::uint8_t, 8> DesDecrypt(const std::array<std::uint8_t, 8>& block,
                                       std::string_view key) {
  DES_cblock key_block{};
  std::memcpy(key_block, key.data(), std::min<std::size_t>(8, key.size()));
  DES_key_schedule schedule;
  // Unchecked: a base key is plain ASCII, whatever its parity bits say.
  DES_set_key_unchecked(&key_block, &schedule);
  DES_cblock in;
  DES_cblock out;
  std::memcpy(in, block.data(), 8);
  DES_ecb_encrypt(&in, &out, &schedule, DES_DECRYPT);
  std::array<std::uint8_t, 8> result;
  std::memcpy(result.data(), out, 8);
  return result;
}

Key DeriveFirstKey(std::string_view node_text, std::uint32_t port, std::string_view base_key) {
  return DesDecrypt(DesInput(node_text, port), base_key);
}

Key DeriveFirstKey(const std::array<std::uint8_t, 4>& address, std::uint16_t port,
                   std::string_view base_key) {
  // The string from NodeText lives until the end of this full expression, so the view taken of it
  // stays valid throughout the call.
  return DeriveFirstKey(NodeText(address), port, base_key);
}

Block Seal(const Block& plain, const Key& key) {
  Block wire = plain;
  Key checksum{};
  for (std::size_t at = 8; at < kBlockSize; at += 8) {
    for (std::size_t j = 0; j < 8; ++j) {
      // Summed over the plain bytes, before the key is applied. There are 63 groups, an odd
      // number, so opening with a different key shifts the sum by the XOR of the two keys and the
      // mismatch always shows.
      checksum[j] ^= plain[at + j];
      wire[at + j] = plain[at + j] ^ key[j];
    }
  }
  std::copy(checksum.begin(), checksum.end(), wire.begin());
  return wire;
}

Block Open(const Block& wire, const Key& key, bool* checksum_ok) {
  Block plain = wire;
  Key checksum{};
  for (std::size_t at = 8; at < kBlockSize; at += 8) {
    for (std::size_t j = 0; j < 8; ++j) {
      plain[at + j] = wire[at + j] ^ key[j];
      checksum[j] ^= plain[at + j];
    }
  }
  if (checksum_ok) *checksum_ok = std::equal(checksum.begin(), checksum.end(), wire.begin());
  return plain;
}

// No separator follows the last field, unlike in a request. A trailing empty field is therefore
// lost on the way back: {"A", ""} joins to "A\x01", which SplitFields reads as {"A"}.
std::string JoinFields(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += kSeparator;
    out += fields[i];
  }
  return out;
}

std::vector<std::string> SplitFields(std::string_view payload) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] == kSeparator) {
      fields.emplace_back(payload.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < payload.size()) fields.emplace_back(payload.substr(start));
  return fields;
}

Request ParseRequest(const Block& wire, const Key& key) {
  Request r;
  r.plain = Open(wire, key, &r.checksum_ok);
  const Block& p = r.plain;
  r.tag = p[kOffTag];
  r.flags = p[kOffFlags];
  r.payload_length = GetU16(p, kOffLength);
  r.reserved12 = GetU16(p, kOffReserved);
  r.second_branch = GetRaw(p, kOffSecondBranch, kBranchWidth);
  r.first_branch = GetRaw(p, kOffFirstBranch, kBranchWidth);
  r.function_number = GetU32(p, kOffFunction);
  r.gy_text1 = GetRaw(p, kOffGyText1, kGyText1Width);
  r.gy_text2 = GetRaw(p, kOffGyText2, kGyText2Width);
  r.operation_mode = p[kOffMode];
  r.error_flag = GetU16(p, kOffErrorFlag);
  // A claimed length of 600 stays 600 in payload_length, while payload gets the 464 bytes that
  // exist.
  r.payload = GetRaw(p, kHeaderSize, std::min<std::size_t>(r.payload_length, kPayloadSize));
  r.fields = SplitFields(r.payload);
  return r;
}

Block EncodeRequest(const Request& request, const Key& key) {
  Block p{};
  p[kOffTag] = request.tag;
  p[kOffFlags] = request.flags;
  // The full size is declared even when PutText cuts the payload: 500 bytes go out as length 500
  // with 464 carried.
  PutU16(p, kOffLength, static_cast<std::uint16_t>(request.payload.size()));
  PutU16(p, kOffReserved, request.reserved12);
  PutText(p, kOffSecondBranch, kBranchWidth, request.second_branch);
  PutText(p, kOffFirstBranch, kBranchWidth, request.first_branch);
  PutU32(p, kOffFunction, request.function_number);
  PutText(p, kOffGyText1, kGyText1Width, request.gy_text1);
  PutText(p, kOffGyText2, kGyText2Width, request.gy_text2);
  p[kOffMode] = request.operation_mode;
  PutU16(p, kOffErrorFlag, request.error_flag);
  PutText(p, kHeaderSize, kPayloadSize, request.payload);
  return Seal(p, key);
}

Block EncodeAnswer(const AnswerBlock& answer, const Key& key) {
  Block p{};
  p[kOffFlags] = answer.flags;
  PutU16(p, kOffLength,
         answer.declared_length.value_or(static_cast<std::uint16_t>(answer.payload.size())));
  PutU16(p, kOffErrorFlag, answer.error_flag);
  PutText(p, kHeaderSize, kPayloadSize, answer.payload);
  Block wire = Seal(p, key);
  // Done after Seal, which would otherwise overwrite it. Inverting the byte guarantees a mismatch
  // and leaves the body decipherable.
  if (answer.corrupt_checksum) wire[7] ^= 0xFF;
  return wire;
}

AnswerBlock ParseAnswer(const Block& wire, const Key& key) {
  bool ok = false;
  Block p = Open(wire, key, &ok);
  AnswerBlock a;
  a.flags = p[kOffFlags];
  a.error_flag = GetU16(p, kOffErrorFlag);
  std::uint16_t length = GetU16(p, kOffLength);
  // Kept only when the clamp below would lose it; up to 464, payload.size() already equals the
  // header length.
  if (length > kPayloadSize) a.declared_length = length;
  a.payload = GetRaw(p, kHeaderSize, std::min<std::size_t>(length, kPayloadSize));
  a.corrupt_checksum = !ok;
  return a;
}

std::vector<AnswerBlock> RunBlocks(std::string_view run, std::uint8_t kind,
                                   std::size_t block_payload, std::uint8_t closing_flags) {
  // A zero size would never advance the loop below.
  if (block_payload == 0) block_payload = kPayloadSize;
  std::vector<AnswerBlock> blocks;
  std::size_t at = 0;
  // The body runs at least once, so an empty run still yields a block and back() is valid. 1000
  // bytes at 464 give blocks of 464, 464 and 72.
  do {
    std::size_t n = std::min(block_payload, run.size() - at);
    AnswerBlock b;
    b.flags = kind;
    b.payload = std::string(run.substr(at, n));
    blocks.push_back(std::move(b));
    at += n;
  } while (at < run.size());
  blocks.back().flags |= kEndOfRun | closing_flags;
  return blocks;
}

std::vector<AnswerBlock> TextAnswer(const std::vector<std::string>& fields,
                                    std::size_t block_payload) {
  // Cuts fall at byte counts, not at separators: {"0", "OK"} with a block size of 3 becomes
  // "0\x01O" and "K", so payloads must be joined before splitting into fields.
  std::vector<AnswerBlock> blocks = RunBlocks(JoinFields(fields), kKindText, block_payload);
  blocks.front().flags |= kFirstBlock;
  return blocks;
}

std::vector<AnswerBlock> ErrorAnswer(std::string_view code, std::string_view message,
                                     std::size_t block_payload) {
  std::vector<AnswerBlock> blocks =
      TextAnswer({std::string(code), std::string(message)}, block_payload);
  for (AnswerBlock& b : blocks) b.error_flag = 1;
  return blocks;
}

std::vector<AnswerBlock> KeyExchangeAnswer(const Key& new_key) {
  AnswerBlock b;
  b.flags = kFirstBlock | kEndOfRun | kKindText;
  // Raw bytes, not joined as text: the key may contain 0x00 or 0x01.
  b.payload.assign(new_key.begin(), new_key.end());
  return {b};
}

std::string EncodeFieldSpecs(const std::vector<FieldSpec>& specs) {
  std::string out;
  for (const FieldSpec& s : specs) {
    std::string name = s.name.substr(0, kFieldNameWidth);
    name.resize(kFieldNameWidth, ' ');
    out += name;
    out += static_cast<char>(s.byte10);
    out += static_cast<char>(static_cast<std::int8_t>(s.width));
    out += static_cast<char>(s.byte12);
  }
  return out;
}

std::string EncodeRow(const std::vector<FieldSpec>& specs, const Row& values) {
  std::string out(1, kRowLeadByte);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // A negative width adds no bytes to the row, although EncodeFieldSpecs still sends it. Widths
    // 3 and 5 make 9-byte rows: {"AB", "CDEFGHI"} becomes "|AB CDEFG".
    std::size_t width = static_cast<std::size_t>(std::max(0, specs[i].width));
    std::string v = i < values.size() ? values[i].substr(0, width) : std::string();
    v.resize(width, ' ');
    out += v;
  }
  return out;
}

std::vector<AnswerBlock> TableAnswer(const std::vector<FieldSpec>& specs,
                                     const std::vector<Row>& rows, const TableSplit& split) {
  std::vector<AnswerBlock> blocks =
      RunBlocks(EncodeFieldSpecs(specs), kKindFieldDefs, split.block_payload);
  blocks.front().flags |= kFirstBlock;

  std::vector<std::size_t> sizes = split.run_rows;
  std::size_t planned = 0;
  for (std::size_t n : sizes) planned += n;
  // Five rows with a plan of {2, 1} gain a run of 2. An empty plan gains one run of all rows, even
  // when there are none, so a closing row run always exists.
  if (sizes.empty() || planned < rows.size()) sizes.push_back(rows.size() - std::min(planned, rows.size()));

  std::size_t next = 0;
  for (std::size_t r = 0; r < sizes.size(); ++r) {
    std::string run;
    // next carries on across runs, and its bound lets a plan exceed the rows: {3, 3, 3} over four
    // rows gives runs of 3, 1 and 0.
    for (std::size_t k = 0; k < sizes[r] && next < rows.size(); ++k) run += EncodeRow(specs, rows[next++]);
    bool last = r + 1 == sizes.size();
    std::vector<AnswerBlock> run_blocks =
        RunBlocks(run, kKindRows, split.block_payload, last ? kLastRun : 0);
    blocks.insert(blocks.end(), run_blocks.begin(), run_blocks.end());
  }
  return blocks;
}

AnswerBlock StrayBlock() {
  AnswerBlock b;
  // These are also the flags (0x14) of the closing block in a longer text answer, so only the
  // absence of a preceding first block marks it as stray.
  b.flags = kEndOfRun | kKindText;
  b.payload = "STRAY";
  return b;
}

}  // namespace verez::peer
