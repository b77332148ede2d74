// Single-block DES decryption.
//
// The tables below are the standard's, written 1-based as printed, with
// bit 1 the most significant bit of byte 0.  Everything the rounds need is
// computed from them at compile time: byte tables for the initial and
// final permutation and for PC-1, tables of seven-bit chunks for PC-2, and
// the eight S-boxes merged with P ("SP" tables), so a round is eight
// lookups and a subkey eight more.  The schedule of the last key is kept.
#include "verez/xsocket/des.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <utility>

namespace verez {
namespace {

constexpr uint8_t kIp[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6,  64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kFp[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

// E is not tabled: its eight 6-bit groups are bits 4i to 4i+5 of R (bit 0
// standing for bit 32, bit 33 for bit 1), which a rotation yields directly.
// The static_assert below checks that reading against the standard's E.
constexpr uint8_t kE[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kS[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                              23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                              41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                              44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// ---- Checks of the transcription ---------------------------------------------

constexpr bool FpInvertsIp() {
  for (int k = 0; k < 64; ++k)
    if (kIp[kFp[k] - 1] != k + 1) return false;
  return true;
}
static_assert(FpInvertsIp());

constexpr bool SRowsArePermutations() {
  for (const auto &box : kS)
    for (const auto &row : box) {
      unsigned seen = 0;
      for (uint8_t v : row) seen |= 1u << v;
      if (seen != 0xFFFF) return false;
    }
  return true;
}
static_assert(SRowsArePermutations());

constexpr bool PIsPermutation() {
  uint64_t seen = 0;
  for (uint8_t b : kP) seen |= uint64_t{1} << b;
  return seen == 0x1FFFFFFFEull;
}
static_assert(PIsPermutation());

constexpr bool ShiftsTotal28() {
  int total = 0;
  for (uint8_t s : kShifts) total += s;
  return total == 28;
}
static_assert(ShiftsTotal28());

// The rotation that brings S-box group i of E into the low six bits.
constexpr int ERotation(int i) { return (4 * i + 5) & 31; }

constexpr bool ERotationMatchesE() {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 6; ++j) {
      // Bit j of the group (0 = most significant) is R bit kE[6i+j]; after
      // rotl by ERotation(i) that bit must sit at position 5 - j.
      const int r_bit = kE[6 * i + j];       // 1..32, 1 = most significant
      const int pos = (32 - r_bit + ERotation(i)) & 31;
      if (pos != 5 - j) return false;
    }
  return true;
}
static_assert(ERotationMatchesE());

// ---- Tables computed from the standard's ---------------------------------------

// Table[b][v]: the 64-bit image under perm of a block whose only set bits
// are those of value v in byte b.  Bit 1 of a block is bit 63 of the word.
using PermTable = std::array<std::array<uint64_t, 256>, 8>;

constexpr PermTable MakePermTable(const uint8_t (&perm)[64]) {
  PermTable t{};
  for (int k = 0; k < 64; ++k) {
    const int in = perm[k] - 1;  // 0-based input bit, 0 = most significant
    const int byte = in / 8;
    const int mask = 0x80 >> (in % 8);
    for (int v = 0; v < 256; ++v)
      if (v & mask) t[byte][v] |= uint64_t{1} << (63 - k);
  }
  return t;
}

constexpr PermTable kIpTable = MakePermTable(kIp);
constexpr PermTable kFpTable = MakePermTable(kFp);

// Sp[i][six]: P applied to the output of S-box i for the raw 6-bit input
// six (row from its outer bits, column from its inner four), placed at the
// box's nibble of the 32-bit word.
using SpTable = std::array<std::array<uint32_t, 64>, 8>;

constexpr SpTable MakeSpTable() {
  SpTable t{};
  for (int i = 0; i < 8; ++i)
    for (int six = 0; six < 64; ++six) {
      const int row = ((six >> 4) & 2) | (six & 1);
      const int col = (six >> 1) & 0xF;
      const uint32_t s = uint32_t{kS[i][row][col]} << (28 - 4 * i);
      uint32_t p = 0;
      for (int k = 0; k < 32; ++k)
        if (s & (uint32_t{1} << (32 - kP[k]))) p |= uint32_t{1} << (31 - k);
      t[i][six] = p;
    }
  return t;
}

constexpr SpTable kSp = MakeSpTable();

// The table steps below are folds over the eight bytes or groups, so every
// shift is a constant and the eight lookups of a step run side by side.
template <std::size_t... B>
uint64_t PermuteBytes(const PermTable &t, const uint8_t in[8], std::index_sequence<B...>) {
  return (t[B][in[B]] | ...);
}

uint64_t Permute(const PermTable &t, const uint8_t in[8]) {
  return PermuteBytes(t, in, std::make_index_sequence<8>{});
}

// PC-1 as byte tables: Pc1[b][v] is the 56-bit C:D image of a key whose only
// set bits are those of value v in byte b (bit 1 of C at bit 55).
using Pc1Table = PermTable;

constexpr Pc1Table MakePc1Table() {
  Pc1Table t{};
  for (int j = 0; j < 56; ++j) {
    const int in = kPc1[j] - 1;  // 0-based key bit, 0 = most significant
    for (int v = 0; v < 256; ++v)
      if (v & (0x80 >> (in % 8))) t[in / 8][v] |= uint64_t{1} << (55 - j);
  }
  return t;
}

// PC-2 as tables of seven-bit chunks of C:D (chunk 0 = bits 55 to 49): each
// entry holds the subkey bits that the chunk's bits become, as eight 6-bit
// groups, group i (S-box i + 1) in byte 7 - i.
using Pc2Table = std::array<std::array<uint64_t, 128>, 8>;

constexpr Pc2Table MakePc2Table() {
  Pc2Table t{};
  for (int k = 0; k < 48; ++k) {
    const int in = kPc2[k] - 1;  // 0-based bit of C:D, 0 = most significant
    const int group = k / 6;
    const uint64_t bit = uint64_t{1} << (8 * (7 - group) + (5 - k % 6));
    for (int v = 0; v < 128; ++v)
      if (v & (0x40 >> (in % 7))) t[in / 7][v] |= bit;
  }
  return t;
}

constexpr Pc1Table kPc1Table = MakePc1Table();
constexpr Pc2Table kPc2Table = MakePc2Table();

// The sixteen 48-bit subkeys, each as eight 6-bit groups, group i in byte
// 7 - i: PC-1 once, then per round two rotations and PC-2, all by table.
template <std::size_t... I>
uint64_t Pc2(uint64_t joined, std::index_sequence<I...>) {
  return (kPc2Table[I][(joined >> (49 - 7 * I)) & 0x7F] | ...);
}

void KeySchedule(const uint8_t key[8], uint64_t subkeys[16]) {
  const uint64_t cd = PermuteBytes(kPc1Table, key, std::make_index_sequence<8>{});
  uint32_t c = static_cast<uint32_t>(cd >> 28);
  uint32_t d = static_cast<uint32_t>(cd & 0x0FFFFFFF);
  for (int round = 0; round < 16; ++round) {
    const int s = kShifts[round];
    c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
    d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
    subkeys[round] = Pc2((uint64_t{c} << 28) | d, std::make_index_sequence<8>{});
  }
}

template <std::size_t... I>
uint32_t Boxes(uint32_t r, uint64_t subkey, std::index_sequence<I...>) {
  return (kSp[I][(std::rotl(r, ERotation(I)) & 0x3F) ^
                 (static_cast<uint32_t>(subkey >> (8 * (7 - I))) & 0x3F)] |
          ...);
}

uint32_t F(uint32_t r, uint64_t subkey) { return Boxes(r, subkey, std::make_index_sequence<8>{}); }

// The schedule of the last key, kept for the next call with the same key:
// the derivation only ever uses the base key, so after the first connect
// no schedule is computed again.  A sequence lock over relaxed atomics: a
// reader copies key and subkeys and keeps them only when the sequence was
// even and unchanged around the copy; a writer that cannot take the lock at
// once leaves the cache as it is.
struct ScheduleCache {
  std::atomic<uint32_t> sequence{0};
  std::atomic<uint64_t> key{0};
  std::atomic<bool> filled{false};
  std::atomic<uint64_t> subkeys[16] = {};
};
ScheduleCache g_cache;

uint64_t KeyWord(const uint8_t key[8]) {
  uint64_t k = 0;
  for (int b = 0; b < 8; ++b) k = (k << 8) | key[b];
  return k;
}

bool CachedSchedule(uint64_t key, uint64_t subkeys[16]) {
  const uint32_t before = g_cache.sequence.load(std::memory_order_acquire);
  if ((before & 1) != 0) return false;
  const bool filled = g_cache.filled.load(std::memory_order_relaxed);
  const uint64_t cached = g_cache.key.load(std::memory_order_relaxed);
  for (int i = 0; i < 16; ++i) subkeys[i] = g_cache.subkeys[i].load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  return filled && cached == key && g_cache.sequence.load(std::memory_order_relaxed) == before;
}

void CacheSchedule(uint64_t key, const uint64_t subkeys[16]) {
  uint32_t even = g_cache.sequence.load(std::memory_order_relaxed);
  if ((even & 1) != 0 ||
      !g_cache.sequence.compare_exchange_strong(even, even + 1, std::memory_order_acquire)) {
    return;
  }
  std::atomic_thread_fence(std::memory_order_release);
  g_cache.key.store(key, std::memory_order_relaxed);
  for (int i = 0; i < 16; ++i) g_cache.subkeys[i].store(subkeys[i], std::memory_order_relaxed);
  g_cache.filled.store(true, std::memory_order_relaxed);
  g_cache.sequence.store(even + 2, std::memory_order_release);
}

}  // namespace

void DesDecrypt(uint8_t out[8], const uint8_t in[8], const uint8_t key[8]) {
  // The low bit of each key byte is no part of the key.
  const uint64_t word = KeyWord(key) & 0xFEFEFEFEFEFEFEFEull;
  uint64_t subkeys[16];
  if (!CachedSchedule(word, subkeys)) {
    KeySchedule(key, subkeys);
    CacheSchedule(word, subkeys);
  }

  const uint64_t permuted = Permute(kIpTable, in);
  uint32_t l = static_cast<uint32_t>(permuted >> 32);
  uint32_t r = static_cast<uint32_t>(permuted);
  for (int round = 15; round >= 0; --round) {
    const uint32_t next = l ^ F(r, subkeys[round]);
    l = r;
    r = next;
  }
  // The halves leave the last round swapped: R16 goes first.
  const uint64_t preoutput = (uint64_t{r} << 32) | l;
  uint8_t bytes[8];
  for (int b = 0; b < 8; ++b) bytes[b] = static_cast<uint8_t>(preoutput >> (56 - 8 * b));
  const uint64_t result = Permute(kFpTable, bytes);
  for (int b = 0; b < 8; ++b) out[b] = static_cast<uint8_t>(result >> (56 - 8 * b));
}

}  // namespace verez
