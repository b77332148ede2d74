// The block cipher of the wire protocol and the first session key.
#include "verez/xsocket/cipher.h"

#include <array>
#include <cstring>

#include "verez/xsocket/des.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

// The node text takes 16 characters once right-aligned: 8 hexadecimal pairs.
constexpr size_t kNodeDigits = 16;

}  // namespace

// The value of a hexadecimal digit, 0 for any other character.
constexpr std::array<uint8_t, 256> kHexValue = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c >= '0' && c <= '9') t[c] = static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') t[c] = static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') t[c] = static_cast<uint8_t>(c - 'a' + 10);
  }
  return t;
}();

void DerivationBlock(const char *local_node_text, uint32_t local_port, uint8_t block_out[8]) {
  // The node text (its first 16 characters) right-aligned in 16 digits,
  // filled with '0' on the left.  A TCP/IP node text is decimal, yet it is
  // read as hexadecimal pairs, so "192168001005" gives the bytes
  // 19 21 68 00 10 05, not an address; any other character counts as 0.
  size_t n = 0;
  while (n < kNodeDigits && local_node_text[n] != '\0') ++n;
  uint8_t digits[kNodeDigits] = {};
  for (size_t i = 0; i < n; ++i) {
    digits[kNodeDigits - n + i] = kHexValue[static_cast<unsigned char>(local_node_text[i])];
  }
  for (size_t i = 0; i < kNodeDigits / 2; ++i) {
    block_out[i] = static_cast<uint8_t>(16 * digits[2 * i] + digits[2 * i + 1]);
  }

  // The XOR is with the characters of "%08x" of the port, not with the
  // port's value: an idle high nibble contributes '0' (0x30).
  static constexpr char kHexDigits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    const char digit = kHexDigits[(local_port >> (28 - 4 * i)) & 0xF];
    block_out[i] ^= static_cast<uint8_t>(digit);
  }
}

void DeriveSessionKey(const char *local_node_text, uint32_t local_port,
                      const uint8_t base_key[8], uint8_t key_out[8]) {
  uint8_t block[8];
  DerivationBlock(local_node_text, local_port, block);
  DesDecrypt(key_out, block, base_key);
}

namespace {

// One group, or two side by side (T a 64-bit word or a vector of two):
// loaded from src, combined with the key, stored at dst; the plain value
// goes into the running checksum.
template <bool kEncrypt, typename T>
void CipherStep(const uint8_t *src, uint8_t *dst, const T &key, T &sum) {
  T v;
  std::memcpy(&v, src, sizeof v);
  if (kEncrypt) {
    sum ^= v;
    v ^= key;
  } else {
    v ^= key;
    sum ^= v;
  }
  std::memcpy(dst, &v, sizeof v);
}

// Both directions work a whole 8-byte group at a time, read from src and
// written to dst in one pass (src and dst may be the same bytes); memcpy
// keeps the loads and stores legal at any alignment and compiles to plain
// moves.  Where the compiler has vector types, two groups go at a time in
// one 16-byte register (the key in both halves, two running checksums
// folded into one at the end: XOR does not care about the order).  Bytes
// after the last whole group are copied as they are.
template <bool kEncrypt>
void CipherBody(const uint8_t *src, int32_t length, const uint8_t key[8], uint8_t *dst,
                uint8_t checksum[8]) {
  std::memset(checksum, 0, 8);
  if (length <= 0) return;
  uint64_t k = 0;
  uint64_t sum = 0;
  std::memcpy(&k, key, 8);
  const size_t groups = static_cast<size_t>(length) / 8;
  size_t g = 0;
#if defined(__GNUC__)
  using Pair = uint64_t __attribute__((vector_size(16)));
  const Pair keys = {k, k};
  Pair sums = {0, 0};
  for (; g + 2 <= groups; g += 2) CipherStep<kEncrypt>(src + 8 * g, dst + 8 * g, keys, sums);
  sum = sums[0] ^ sums[1];
#endif
  for (; g < groups; ++g) CipherStep<kEncrypt>(src + 8 * g, dst + 8 * g, k, sum);
  const size_t tail = static_cast<size_t>(length) - 8 * groups;
  if (tail > 0) std::memmove(dst + 8 * groups, src + 8 * groups, tail);
  std::memcpy(checksum, &sum, 8);
}

}  // namespace

// The checksum is always taken over the plain groups, before encryption
// here and after decryption in DecryptBody, so both ends compare the same
// eight bytes.
void EncryptBody(const uint8_t *src, int32_t length, const uint8_t key[8], uint8_t *dst,
                 uint8_t checksum[8]) {
  CipherBody<true>(src, length, key, dst, checksum);
}

void DecryptBody(const uint8_t *src, int32_t length, const uint8_t key[8], uint8_t *dst,
                 uint8_t checksum[8]) {
  CipherBody<false>(src, length, key, dst, checksum);
}

}  // namespace verez
