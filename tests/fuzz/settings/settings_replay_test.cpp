// Replays the fuzz_Settings corpus in the test suite, deterministically:
// every seed, then a fixed run of mutations of each, so that every build
// reads the settings files of the corpus with the library and the
// simulator and compares them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/corpus_files.h"
#include "fuzz/settings/settings_target.h"

namespace {

std::vector<std::vector<uint8_t>> Corpus() { return verez::test::ReadCorpus(VEREZ_SETTINGS_CORPUS); }

// The seeds are settings files as they are written: most of them hold a
// key and a log detail that the library finds.
TEST(SettingsFuzzReplay, EverySeedRuns) {
  const auto corpus = Corpus();
  ASSERT_GE(corpus.size(), 8u);
  int keys = 0, logs = 0;
  for (const auto &input : corpus) {
    const auto outcome = verez::fuzz::SettingsFile(input.data(), input.size());
    keys += outcome.key_from_library;
    logs += outcome.log_from_library;
  }
  EXPECT_GT(keys * 2, static_cast<int>(corpus.size()));
  EXPECT_GT(logs, 0);
}

TEST(SettingsFuzzReplay, MutationsOfEverySeedRun) {
  std::mt19937 rng(64);
  const char kBytes[] = " \t\r\n=#;[]\x01";
  for (const auto &input : Corpus()) {
    for (int i = 0; i < 40; ++i) {
      std::vector<uint8_t> v = input;
      const int changes = 1 + static_cast<int>(rng() % 4);
      for (int c = 0; c < changes && !v.empty(); ++c) {
        const size_t at = rng() % v.size();
        switch (rng() % 3) {
          case 0: v[at] = static_cast<uint8_t>(kBytes[rng() % (sizeof kBytes - 1)]); break;
          case 1: v[at] = static_cast<uint8_t>(rng()); break;
          default: v.erase(v.begin() + static_cast<long>(at)); break;
        }
      }
      verez::fuzz::SettingsFile(v.data(), v.size());
    }
  }
}

}  // namespace
