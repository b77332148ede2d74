// The inputs of a fuzz corpus directory, in the order of their file names,
// for the deterministic replays in the test suite.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace verez::test {

inline std::vector<std::vector<uint8_t>> ReadCorpus(const char *directory) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(directory)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::vector<uint8_t>> inputs;
  for (const fs::path &p : files) {
    std::ifstream f(p, std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return inputs;
}

}  // namespace verez::test
