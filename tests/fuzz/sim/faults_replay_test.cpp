// Replays the fuzz_SimulatorFaults corpus in the test suite,
// deterministically: every seed, then a fixed run of mutations of each
// (bytes changed to the separators and digits specs are made of, lines
// repeated), so that every build parses the fault files of the corpus line
// by line and as files and compares the plans.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/corpus_files.h"
#include "fuzz/sim/faults_target.h"

namespace {

std::vector<std::vector<uint8_t>> Corpus() { return verez::test::ReadCorpus(VEREZ_FAULTS_CORPUS); }

// The seeds are fault files as the help describes them: most specs in them
// are taken.
TEST(FaultSpecFuzzReplay, EverySeedRuns) {
  const auto corpus = Corpus();
  ASSERT_GE(corpus.size(), 5u);
  int taken = 0, refused = 0;
  for (const auto &input : corpus) {
    const auto outcome = verez::simfuzz::FaultSpecs(input.data(), input.size());
    taken += outcome.taken;
    refused += outcome.refused;
  }
  EXPECT_GT(taken, refused * 2);
}

TEST(FaultSpecFuzzReplay, MutationsOfEverySeedRun) {
  std::mt19937 rng(9104);
  const char kBytes[] = ":*-# \t\r\n0123456789";
  for (const auto &input : Corpus()) {
    for (int i = 0; i < 200; ++i) {
      std::vector<uint8_t> v = input;
      const int changes = 1 + static_cast<int>(rng() % 4);
      for (int c = 0; c < changes && !v.empty(); ++c) {
        const size_t at = rng() % v.size();
        switch (rng() % 4) {
          case 0: v[at] = static_cast<uint8_t>(kBytes[rng() % (sizeof kBytes - 1)]); break;
          case 1: v[at] = static_cast<uint8_t>(rng()); break;
          case 2: v.erase(v.begin() + static_cast<long>(at)); break;
          default: {
            const size_t n = std::min<size_t>(v.size() - at, 1 + rng() % 40);
            std::vector<uint8_t> piece(v.begin() + static_cast<long>(at),
                                       v.begin() + static_cast<long>(at + n));
            v.insert(v.begin() + static_cast<long>(rng() % v.size()), piece.begin(), piece.end());
          }
        }
      }
      verez::simfuzz::FaultSpecs(v.data(), v.size());
    }
  }
}

}  // namespace
