// Runs the fuzz targets over a fixed corpus of pseudo-random inputs in the
// ordinary test suite, so every build exercises them.  Inputs are built to
// look like what the targets parse (plausible flags, lengths and texts),
// which finds more than uniform noise in a short run.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace {

std::vector<uint8_t> Noise(std::mt19937 &rng, size_t max) {
  std::vector<uint8_t> v(rng() % (max + 1));
  for (auto &b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// An answer stream of blocks with flags that are mostly meaningful.
std::vector<uint8_t> Blocks(std::mt19937 &rng) {
  static const uint8_t kFlags[] = {0x84, 0x04, 0x14, 0x94, 0x95, 0x85, 0x15, 0x36,
                                   0x16, 0x06, 0x26, 0xB6, 0x10, 0x97, 0x00, 0xFF};
  std::vector<uint8_t> v = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
  const int blocks = 1 + static_cast<int>(rng() % 12);
  for (int b = 0; b < blocks; ++b) {
    v.push_back(static_cast<uint8_t>(rng() % 8 == 0 ? rng() : 0));  // error flag, bad sum
    v.push_back(kFlags[rng() % sizeof kFlags]);
    uint16_t len = static_cast<uint16_t>(rng() % 16 == 0 ? rng() : rng() % 465);
    v.push_back(static_cast<uint8_t>(len));
    v.push_back(static_cast<uint8_t>(len >> 8));
    const size_t n = len < 464 ? len : 464;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = rng() % 8;
      // Spaces, separators, digits and field widths are what runs are made of.
      v.push_back(static_cast<uint8_t>(c == 0 ? ' ' : c == 1 ? 0x01 : c < 4 ? '0' + rng() % 10
                                                                   : rng()));
    }
  }
  return v;
}

TEST(FuzzReplay, AnswerStreams) {
  std::mt19937 rng(20261218);
  for (int i = 0; i < 20000; ++i) {
    auto v = (i % 4 == 0) ? Noise(rng, 2048) : Blocks(rng);
    verez::fuzz::AnswerStream(v.data(), v.size());
  }
}

TEST(FuzzReplay, RequestPayloads) {
  std::mt19937 rng(170);
  for (int i = 0; i < 20000; ++i) {
    auto v = Noise(rng, 171);
    // Mostly texts: printable bytes, GBK lead bytes and NULs.
    for (size_t k = 1; k < v.size(); ++k) {
      if (rng() % 3 == 0) v[k] = static_cast<uint8_t>(0x20 + rng() % 0x5F);
    }
    verez::fuzz::RequestPayload(v.data(), v.size());
  }
}

TEST(FuzzReplay, MoneyTexts) {
  std::mt19937 rng(50);
  const char kChars[] = " \t-+.0123456789e";
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> v(rng() % 70);
    for (auto &b : v) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : kChars[rng() % 16]);
    verez::fuzz::MoneyText(v.data(), v.size());
  }
}

}  // namespace
