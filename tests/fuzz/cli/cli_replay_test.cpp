// Replays the fuzz_CliInput corpus in the test suite, deterministically:
// every seed, then a fixed run of mutations of each, so that every build
// parses the typed values, raw requests, settings files and money values
// of the corpus.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/cli/cli_target.h"
#include "fuzz/corpus_files.h"

namespace {

using verez::clifuzz::Ending;

std::vector<std::vector<uint8_t>> Corpus() { return verez::test::ReadCorpus(VEREZ_CLI_CORPUS); }

// The seeds are inputs as a teller types them: most are taken, and the
// commands among them check all their values and go on to connect.
TEST(CliFuzzReplay, EverySeedRuns) {
  const auto corpus = Corpus();
  ASSERT_GE(corpus.size(), 10u);
  int refused = 0, connecting = 0;
  for (const auto &input : corpus) {
    const Ending e = verez::clifuzz::CliInput(input.data(), input.size());
    refused += e == Ending::kRefused;
    connecting += e == Ending::kReachedConnect;
  }
  EXPECT_LT(refused * 3, static_cast<int>(corpus.size()));
  EXPECT_GT(connecting, 0);
}

TEST(CliFuzzReplay, MutationsOfEverySeedRun) {
  std::mt19937 rng(20261218);
  const char kBytes[] = "0123456789.=- \x00\xe5\x8d\x8e";
  for (const auto &input : Corpus()) {
    for (int i = 0; i < 100; ++i) {
      std::vector<uint8_t> v = input;
      const int changes = 1 + static_cast<int>(rng() % 3);
      for (int c = 0; c < changes && v.size() > 1; ++c) {
        const size_t at = 1 + rng() % (v.size() - 1);  // the kind of input stays
        switch (rng() % 3) {
          case 0: v[at] = static_cast<uint8_t>(kBytes[rng() % (sizeof kBytes - 1)]); break;
          case 1: v[at] = static_cast<uint8_t>(rng()); break;
          default: v.erase(v.begin() + static_cast<long>(at)); break;
        }
      }
      verez::clifuzz::CliInput(v.data(), v.size());
    }
  }
}

}  // namespace
