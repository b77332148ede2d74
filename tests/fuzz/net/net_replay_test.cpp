// Replays the fuzz_SimulatorNet corpus in the test suite, deterministically:
// every seed, then a few fixed mutations of each (steps changed, dropped and
// repeated, option bytes changed), so that every build runs the network
// side's connection handling over them with its checks.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/corpus_files.h"
#include "fuzz/net/net_target.h"

namespace {

std::vector<std::vector<uint8_t>> Corpus() { return verez::test::ReadCorpus(VEREZ_NET_CORPUS); }

// The seeds reach what the target is for: sessions, echoed requests, the
// network side's own errors, and a fresh client served at the end of most.
TEST(SimulatorNetFuzzReplay, EverySeedRuns) {
  const auto corpus = Corpus();
  ASSERT_GE(corpus.size(), 10u);
  int sessions = 0, echoes = 0, own_errors = 0, served = 0;
  for (const auto &input : corpus) {
    const auto outcome = verez::netfuzz::RunNet(input.data(), input.size());
    sessions += outcome.sessions;
    echoes += outcome.echoes;
    own_errors += outcome.own_errors;
    served += outcome.fresh_served ? 1 : 0;
  }
  EXPECT_GT(sessions * 3, static_cast<int>(corpus.size()) * 2);
  EXPECT_GT(echoes, sessions);
  EXPECT_GT(own_errors, 3);
  EXPECT_GT(served * 2, static_cast<int>(corpus.size()));
}

TEST(SimulatorNetFuzzReplay, MutationsOfEverySeedRun) {
  std::mt19937 rng(7708);
  for (const auto &input : Corpus()) {
    for (int i = 0; i < 2; ++i) {
      std::vector<uint8_t> v = input;
      const int changes = 1 + static_cast<int>(rng() % 3);
      for (int c = 0; c < changes && v.size() > 8; ++c) {
        const size_t at = rng() % v.size();
        switch (rng() % 3) {
          case 0: v[at] = static_cast<uint8_t>(rng()); break;
          case 1: v.erase(v.begin() + static_cast<long>(at)); break;
          default: {  // a run of steps repeated elsewhere
            const size_t n = std::min<size_t>(v.size() - at, 2 + rng() % 8);
            std::vector<uint8_t> piece(v.begin() + static_cast<long>(at),
                                       v.begin() + static_cast<long>(at + n));
            v.insert(v.begin() + static_cast<long>(7 + rng() % (v.size() - 7)), piece.begin(),
                     piece.end());
          }
        }
      }
      verez::netfuzz::RunNet(v.data(), v.size());
    }
  }
}

}  // namespace
