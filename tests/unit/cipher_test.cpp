// The first-key derivation and the XOR cipher of block bodies.
#include "verez/xsocket/cipher.h"

#include <gtest/gtest.h>
#include <openssl/des.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace verez {
namespace {

using Bytes8 = std::array<uint8_t, 8>;

const uint8_t kBaseKey[8] = {'P', 'X', '4', '1', 'L', 'U', 'M', 'O'};

Bytes8 OpenSslDecrypt(const uint8_t block[8], const uint8_t key[8]) {
  DES_cblock k, in, out;
  std::memcpy(k, key, 8);
  std::memcpy(in, block, 8);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&k, &schedule);
  DES_ecb_encrypt(&in, &out, &schedule, DES_DECRYPT);
  Bytes8 r;
  std::memcpy(r.data(), out, 8);
  return r;
}

Bytes8 Block(const char *node, uint32_t port) {
  Bytes8 b;
  DerivationBlock(node, port, b.data());
  return b;
}

Bytes8 Key(const char *node, uint32_t port) {
  Bytes8 k;
  DeriveSessionKey(node, port, kBaseKey, k.data());
  return k;
}

// ---- Derivation ------------------------------------------------------------------

struct DerivationCase {
  const char *node;
  uint32_t port;
  Bytes8 block;
};

const DerivationCase kDerivationCases[] = {
    // TCP/IP: 0000192168001005 read as hex pairs, XOR "000004d2".
    {"192168001005", 1234, {0x30, 0x30, 0x29, 0x11, 0x58, 0x34, 0x74, 0x37}},
    // IPX/SPX node number, lower and upper case alike; port "00004002".
    {"0000c0a80105", 16386, {0x30, 0x30, 0x30, 0x30, 0xF4, 0x98, 0x31, 0x37}},
    {"0000C0A80105", 16386, {0x30, 0x30, 0x30, 0x30, 0xF4, 0x98, 0x31, 0x37}},
    // Empty text: sixteen '0', each byte 00 XOR '0'.
    {"", 0, {0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30}},
    // Exactly sixteen characters: no padding.
    {"ffffffffffffffff", 0, {0xCF, 0xCF, 0xCF, 0xCF, 0xCF, 0xCF, 0xCF, 0xCF}},
    // Twenty characters: the first sixteen count, "FFFF" is ignored.
    {"0123456789abcdefFFFF", 0, {0x31, 0x13, 0x75, 0x57, 0xB9, 0x9B, 0xFD, 0xDF}},
    // Non-hex characters count 0: "0000000000xyz-1G" -> ... 00 00 10; the
    // largest port gives "ffffffff".
    {"xyz-1G", 0xFFFFFFFFu, {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x76}},
};

TEST(Derivation, BlockHandedToDes) {
  for (const DerivationCase &c : kDerivationCases)
    EXPECT_EQ(Block(c.node, c.port), c.block) << "node \"" << c.node << "\" port " << c.port;
}

TEST(Derivation, SessionKeyIsDesDecryptionOfTheBlock) {
  for (const DerivationCase &c : kDerivationCases)
    EXPECT_EQ(Key(c.node, c.port), OpenSslDecrypt(c.block.data(), kBaseKey))
        << "node \"" << c.node << "\" port " << c.port;
  // The key depends on the base key, and on every input.
  uint8_t other_base[8] = {'P', 'X', '4', '1', 'L', 'U', 'M', 'P'};
  Bytes8 k;
  DeriveSessionKey("192168001005", 1234, other_base, k.data());
  EXPECT_EQ(k, OpenSslDecrypt(Block("192168001005", 1234).data(), other_base));
  EXPECT_NE(k, Key("192168001005", 1234));
  EXPECT_NE(Key("192168001005", 1235), Key("192168001005", 1234));
  EXPECT_NE(Key("192168001006", 1234), Key("192168001005", 1234));
}

TEST(Derivation, LongTextKeepsItsFirstSixteen) {
  EXPECT_EQ(Key("0123456789abcdefFFFF", 4321), Key("0123456789abcdef", 4321));
}

#if defined(__unix__)
// A node text with no NUL among its first sixteen characters is read no
// further: sixteen characters placed right before an unreadable page.
TEST(Derivation, ReadsNoFurtherThanSixteenCharacters) {
  const long page = sysconf(_SC_PAGESIZE);
  void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char *base = static_cast<char *>(map);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  char *text = base + page - 16;
  std::memcpy(text, "0123456789abcdef", 16);
  EXPECT_EQ(Key(text, 4321), Key("0123456789abcdef", 4321));
  munmap(map, 2 * page);
}
#endif

// ---- Body cipher -----------------------------------------------------------------

constexpr int32_t kBody = 504;

class BodyCipher : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(20240611u);
    for (uint8_t &b : plain) b = static_cast<uint8_t>(rng());
    for (uint8_t &b : key) b = static_cast<uint8_t>(rng());
  }

  // XOR of the first `groups` 8-byte groups of plain.
  Bytes8 PlainChecksum(int groups) const {
    Bytes8 sum{};
    for (int g = 0; g < groups; ++g)
      for (int j = 0; j < 8; ++j) sum[j] ^= plain[8 * g + j];
    return sum;
  }

  uint8_t plain[kBody];
  uint8_t key[8];
};

TEST_F(BodyCipher, RoundTripRestoresBodyWithTheSameChecksum) {
  uint8_t wire[kBody], back[kBody];
  Bytes8 sent, received;
  EncryptBody(plain, kBody, key, wire, sent.data());
  DecryptBody(wire, kBody, key, back, received.data());

  EXPECT_EQ(0, std::memcmp(back, plain, kBody));
  EXPECT_EQ(sent, received);
  EXPECT_EQ(sent, PlainChecksum(kBody / 8));
  for (int i = 0; i < kBody; ++i)
    ASSERT_EQ(wire[i], plain[i] ^ key[i % 8]) << "byte " << i;
}

TEST_F(BodyCipher, ZeroBodyEncryptsToCopiesOfTheKey) {
  uint8_t zero[kBody] = {};
  uint8_t wire[kBody];
  Bytes8 sum;
  sum.fill(0xAA);
  EncryptBody(zero, kBody, key, wire, sum.data());
  for (int g = 0; g < kBody / 8; ++g) ASSERT_EQ(0, std::memcmp(wire + 8 * g, key, 8)) << g;
  EXPECT_EQ(sum, Bytes8{});
}

// Lengths with a partial last group: the tail is copied as it is and is not
// part of the checksum, in either direction.  A length of 0 or below writes
// nothing but the zeroed checksum.
TEST_F(BodyCipher, PartialLastGroupIsCopiedAndNotCounted) {
  for (int32_t length : {-8, -1, 0, 1, 7, 8, 15, 16, 21, 24, 503}) {
    SCOPED_TRACE(length);
    const int whole = length > 0 ? length / 8 * 8 : 0;
    const int copied = length > 0 ? length : 0;

    uint8_t wire[kBody];
    std::memset(wire, 0xEE, sizeof wire);
    Bytes8 sum;
    sum.fill(0xAA);
    EncryptBody(plain, length, key, wire, sum.data());
    for (int i = 0; i < kBody; ++i) {
      const uint8_t expected = i < whole    ? static_cast<uint8_t>(plain[i] ^ key[i % 8])
                               : i < copied ? plain[i]
                                            : 0xEE;
      ASSERT_EQ(wire[i], expected) << "encrypt, byte " << i;
    }
    EXPECT_EQ(sum, PlainChecksum(whole / 8));

    uint8_t back[kBody];
    std::memset(back, 0xEE, sizeof back);
    sum.fill(0xAA);
    DecryptBody(wire, length, key, back, sum.data());
    for (int i = 0; i < kBody; ++i)
      ASSERT_EQ(back[i], i < copied ? plain[i] : 0xEE) << "decrypt, byte " << i;
    EXPECT_EQ(sum, PlainChecksum(whole / 8));
  }
}

TEST_F(BodyCipher, InPlace) {
  uint8_t apart[kBody];
  Bytes8 sum_apart, sum_in_place, sum_back;
  EncryptBody(plain, kBody, key, apart, sum_apart.data());

  uint8_t buffer[kBody];
  std::memcpy(buffer, plain, kBody);
  EncryptBody(buffer, kBody, key, buffer, sum_in_place.data());
  EXPECT_EQ(0, std::memcmp(buffer, apart, kBody));
  EXPECT_EQ(sum_in_place, sum_apart);

  DecryptBody(buffer, kBody, key, buffer, sum_back.data());
  EXPECT_EQ(0, std::memcmp(buffer, plain, kBody));
  EXPECT_EQ(sum_back, sum_apart);
}

}  // namespace
}  // namespace verez
