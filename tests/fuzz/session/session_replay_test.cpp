// Replays the fuzz_Session corpus in the test suite, deterministically: every
// seed as recorded, then a fixed run of structure-aware mutations of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fuzz/corpus_files.h"
#include "fuzz/session/session.h"

namespace {

using verez::session::Parse;
using verez::session::Serialize;

std::vector<std::vector<uint8_t>> Corpus() {
  return verez::test::ReadCorpus(VEREZ_SESSION_CORPUS);
}

// A byte mutator standing in for libFuzzer's: a few bytes changed.
std::minstd_rand g_rng(15);
size_t FlipSome(uint8_t *data, size_t size, size_t max_size) {
  if (size == 0 && max_size > 0) data[size++] = static_cast<uint8_t>(g_rng());
  for (int i = 0; i < 3 && size > 0; ++i) data[g_rng() % size] = static_cast<uint8_t>(g_rng());
  return size;
}

TEST(SessionReplay, EverySeedRunsAndRoundTrips) {
  const auto corpus = Corpus();
  ASSERT_GE(corpus.size(), 20u);
  for (const auto &input : corpus) {
    verez::session::RunSession(input.data(), input.size());
    // Written back, a script reads the same.
    const auto again = Serialize(Parse(input.data(), input.size()));
    EXPECT_EQ(Serialize(Parse(again.data(), again.size())), again);
  }
}

TEST(SessionReplay, MutationsOfEverySeedRun) {
  const auto corpus = Corpus();
  unsigned seed = 1;
  for (const auto &input : corpus) {
    std::vector<uint8_t> v = input;
    for (int i = 0; i < 60; ++i) {
      const size_t max = v.size() + 1024;
      v.resize(max);
      const size_t n = verez::session::MutateScript(v.data(), v.size() - 1024 < v.size() ? v.size() - 1024 : 0,
                                                    max, seed++, &FlipSome);
      v.resize(n);
      verez::session::RunSession(v.data(), v.size());
    }
  }
}

}  // namespace
