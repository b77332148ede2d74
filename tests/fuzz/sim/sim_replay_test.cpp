// Replays the fuzz_Simulator corpus in the test suite, deterministically:
// every seed as recorded, then a fixed run of mutations of each (records
// dropped, repeated and swapped, bytes changed), so that every build runs
// the simulator's codec and book over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fuzz/corpus_files.h"
#include "fuzz/sim/sim_target.h"

namespace {

std::vector<std::vector<uint8_t>> Corpus() { return verez::test::ReadCorpus(VEREZ_SIM_CORPUS); }

// The seeds are the book tests' requests: the book answers every one of
// them, and most of them with what was asked for, not a refusal.
TEST(SimulatorFuzzReplay, EverySeedRuns) {
  const auto corpus = Corpus();
  ASSERT_GE(corpus.size(), 10u);
  int answered = 0, refused = 0, settled = 0;
  for (const auto &input : corpus) {
    const auto stats = verez::simfuzz::RunRequests(input.data(), input.size());
    EXPECT_GT(stats.answered, 0);
    EXPECT_EQ(stats.turned_away, 0);
    answered += stats.answered;
    refused += stats.refused;
    settled += stats.settled;
  }
  EXPECT_LT(refused * 3, answered);
  EXPECT_GT(settled, 0);
}

TEST(SimulatorFuzzReplay, MutationsOfEverySeedRun) {
  std::mt19937 rng(2026);
  for (const auto &input : Corpus()) {
    for (int i = 0; i < 8; ++i) {
      std::vector<uint8_t> v = input;
      const int changes = 1 + static_cast<int>(rng() % 6);
      for (int c = 0; c < changes && !v.empty(); ++c) {
        const size_t at = rng() % v.size();
        switch (rng() % 4) {
          case 0: v[at] = static_cast<uint8_t>(rng()); break;                // a byte
          case 1: v[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;   // a bit
          case 2: v.insert(v.begin() + static_cast<long>(at), static_cast<uint8_t>(rng() % 4)); break;
          default: {  // a stretch copied elsewhere: requests repeated out of order
            const size_t n = std::min<size_t>(v.size() - at, 1 + rng() % 600);
            std::vector<uint8_t> piece(v.begin() + static_cast<long>(at),
                                       v.begin() + static_cast<long>(at + n));
            const size_t to = rng() % v.size();
            v.insert(v.begin() + static_cast<long>(to), piece.begin(), piece.end());
          }
        }
      }
      verez::simfuzz::RunRequests(v.data(), v.size());
    }
  }
}

}  // namespace
