// DesDecrypt against published known answers and against OpenSSL's DES.
#include "verez/xsocket/des.h"

#include <gtest/gtest.h>
#include <openssl/des.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace verez {
namespace {

using Bytes8 = std::array<uint8_t, 8>;

Bytes8 FromHex(const char *hex) {
  Bytes8 b{};
  for (int i = 0; i < 8; ++i) {
    unsigned v = 0;
    std::sscanf(hex + 2 * i, "%2x", &v);
    b[i] = static_cast<uint8_t>(v);
  }
  return b;
}

std::string ToHex(const uint8_t *b) {
  char s[17];
  for (int i = 0; i < 8; ++i) std::snprintf(s + 2 * i, 3, "%02X", b[i]);
  return s;
}

Bytes8 OpenSslDecrypt(const Bytes8 &block, const Bytes8 &key) {
  DES_cblock k, in, out;
  std::memcpy(k, key.data(), 8);
  std::memcpy(in, block.data(), 8);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&k, &schedule);
  DES_ecb_encrypt(&in, &out, &schedule, DES_DECRYPT);
  Bytes8 r;
  std::memcpy(r.data(), out, 8);
  return r;
}

struct KnownAnswer {
  const char *key;
  const char *plain;
  const char *cipher;
};

// Published single-block vectors: the textbook worked example, the ECB
// sample of FIPS 81 ("Now is the time for all "), and vectors of the
// classic test sets that exercise all-zero, all-one and weak-looking keys.
constexpr KnownAnswer kKnownAnswers[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0123456789ABCDEF", "68652074696D6520", "6A271787AB8883F9"},
    {"0123456789ABCDEF", "666F7220616C6C20", "893D51EC4B563B53"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
    {"3000000000000000", "1000000000000001", "958E6E627A05557B"},
    {"1111111111111111", "1111111111111111", "F40379AB9E0EC533"},
    {"0123456789ABCDEF", "1111111111111111", "17668DFC7292532D"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
};

TEST(DesDecrypt, KnownAnswers) {
  for (const KnownAnswer &v : kKnownAnswers) {
    const Bytes8 key = FromHex(v.key), cipher = FromHex(v.cipher);
    uint8_t out[8];
    DesDecrypt(out, cipher.data(), key.data());
    EXPECT_EQ(ToHex(out), v.plain) << "key " << v.key << " cipher " << v.cipher;
  }
}

TEST(DesDecrypt, OutputMayBeTheInput) {
  const Bytes8 key = FromHex("133457799BBCDFF1");
  Bytes8 block = FromHex("85E813540F0AB405");
  DesDecrypt(block.data(), block.data(), key.data());
  EXPECT_EQ(ToHex(block.data()), "0123456789ABCDEF");
}

// Any key and block: the same eight bytes as OpenSSL.  The low bit of each
// key byte is a parity bit that must not change the result, so every key is
// also tried with those bits flipped.
TEST(DesDecrypt, MatchesOpenSslOnRandomKeysAndBlocks) {
  std::mt19937_64 rng(0x5EED0DE5u);
  for (int n = 0; n < 20000; ++n) {
    Bytes8 key, block;
    const uint64_t k = rng(), b = rng();
    for (int i = 0; i < 8; ++i) {
      key[i] = static_cast<uint8_t>(k >> (8 * i));
      block[i] = static_cast<uint8_t>(b >> (8 * i));
    }
    const Bytes8 expected = OpenSslDecrypt(block, key);
    uint8_t out[8];
    DesDecrypt(out, block.data(), key.data());
    ASSERT_EQ(ToHex(out), ToHex(expected.data()))
        << "key " << ToHex(key.data()) << " block " << ToHex(block.data());

    Bytes8 flipped = key;
    for (uint8_t &byte : flipped) byte ^= 0x01;
    DesDecrypt(out, block.data(), flipped.data());
    ASSERT_EQ(ToHex(out), ToHex(expected.data())) << "parity bits changed the result, key "
                                                  << ToHex(key.data());
  }
}

}  // namespace
}  // namespace verez

namespace verez {
namespace {

// The schedule of the last key is kept between calls: threads that take
// turns with two keys (and with keys that differ only in the ignored low
// bits) each get the right block every time.
TEST(DesDecrypt, TheKeptScheduleNeverServesAnotherKey) {
  const Bytes8 keys[3] = {FromHex("5058343143554D4F"), FromHex("0123456789ABCDEF"),
                          FromHex("5159353042544C4E")};  // the first with its low bits flipped
  const Bytes8 block = FromHex("0011223344556677");
  Bytes8 want[3];
  for (int k = 0; k < 3; ++k) want[k] = OpenSslDecrypt(block, keys[k]);
  ASSERT_EQ(want[0], want[2]);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        const int k = (i + t) % 3;
        Bytes8 out;
        DesDecrypt(out.data(), block.data(), keys[k].data());
        if (out != want[k]) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace verez
