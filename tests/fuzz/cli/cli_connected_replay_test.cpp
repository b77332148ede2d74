// Replays the fuzz_CliConnected corpus in the test suite, deterministically:
// every seed, then a fixed run of mutations of each (the target aborts on a
// finding).  With VEREZ_CLI_CONNECTED_RECORD=DIR the seeds below are
// written to DIR first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <vector>

#include "fuzz/cli/connected_target.h"
#include "fuzz/corpus_files.h"

namespace {

using verez::clifuzz::CliConnected;
using verez::clifuzz::CommandIndex;
using verez::clifuzz::ScriptWriter;

// Options of a whole script, held in byte 1 of the input. The output format takes the low two bits
// and the other options are added with |, so kTable | kDirect is 4.
constexpr uint8_t kTable = 0, kJson = 1, kCsv = 2, kDirect = 4, kWaitOnePoll = 8;
constexpr uint8_t kKeyExchangeClosed = 0x20;
// Flags of a single answer, passed to Table with it. kCloseAfter has the same value as
// kWaitOnePoll, but the two go to different arguments and must not be swapped.
constexpr uint8_t kCloseAfter = 0x08, kBadChecksum = 0x10;

// 华夏成长 (GBK), a fund name as the server sends it.
const std::string kFundName = "\xbb\xaa\xcf\xc4\xb3\xc9\xb3\xa4";

// The seven fields of an order's text answer; only the serial differs from seed to seed.
std::vector<std::string> Order(const std::string &serial) {
  return {serial, "TA0000000001", "-1000.00", "AB", "WXYZ", "CONTRACT0001", "FT000001"};
}

// The answers a teller's commands get from a server, and from one that
// misbehaves.
std::vector<std::pair<const char *, std::vector<uint8_t>>> Seeds() {
  const std::vector<std::pair<std::string, int>> funds = {{"JJDM", 6}, {"JJMC", 16}, {"ZTBZ", 1}, {"JJJG", 10}};
  // Calls chained on one writer script the answers in the order written: buy-done gets the order
  // and then two answers of "0", while buy-check-lost has Op(4) in place of the last. Some rows
  // carry escape sequences, control bytes, quotes or line ends, which the output formats have to
  // cope with.
  return {
      {"funds-table", ScriptWriter(CommandIndex("funds"), kTable)
                          .Table(funds, {{"110001", kFundName, "0", "1.2345"}, {"110002", "B\x1b[2J", "1", "0.9"}})
                          .bytes()},
      {"funds-json", ScriptWriter(CommandIndex("funds"), kJson)
                         .Table(funds, {{"110001", kFundName + "\x01", "0", "1.2345"}}, 0x90)
                         .bytes()},
      {"funds-empty", ScriptWriter(CommandIndex("funds"), kCsv).Table(funds, {}).bytes()},
      {"fund-info-refused", ScriptWriter(CommandIndex("fund-info"), kTable).Error("4003", "busy\r\x1b]0;x\x07").bytes()},
      {"holdings-csv", ScriptWriter(CommandIndex("holdings"), kCsv)
                           .Table({{"JJDM", 6}, {"JJMC", 16}, {"JJFE", 12}}, {{"110001", "a,\"b\"\r\n", "100.00"}})
                           .bytes()},
      {"buy-done", ScriptWriter(CommandIndex("buy"), kJson).Text(Order("4711")).Text({"0"}).Text({"0"}).bytes()},
      {"buy-funds-refused", ScriptWriter(CommandIndex("buy"), kTable)
                                .Text(Order("4712"))
                                .Error("1030", "\xbf\xc9\xd3\xc3\xd7\xca\xbd\xf0\xb2\xbb\xd7\xe3")  // 可用资金不足
                                .bytes()},
      {"buy-check-lost", ScriptWriter(CommandIndex("buy"), kJson).Text(Order("4713")).Text({"0"}).Op(4).bytes()},
      {"buy-direct", ScriptWriter(CommandIndex("buy"), kTable | kDirect).Text(Order("4714")).bytes()},
      {"cancel-refund-refused",
       ScriptWriter(CommandIndex("cancel"), kTable).Text(Order("4715")).Error("2001", "no").bytes()},
      {"cash", ScriptWriter(CommandIndex("cash"), kJson).Text({"12.50", "7.25"}).bytes()},
      {"check-password", ScriptWriter(CommandIndex("check-password"), kTable).Text({"0", "1"}).bytes()},
      {"orders-bad-checksum",
       ScriptWriter(CommandIndex("orders"), kTable).Table({{"WTXH", 8}}, {{"1"}}, 0, kBadChecksum).bytes()},
      {"accounts-reset", ScriptWriter(CommandIndex("accounts"), kCsv).Op(5).bytes()},
      {"bank-balance-no-poll", ScriptWriter(CommandIndex("bank-balance"), kJson).Text({"0", "200001"}).bytes()},
      {"bank-transfer-outcome", ScriptWriter(CommandIndex("bank-transfer"), kTable | kWaitOnePoll)
                                    .Text({"0", "200002"})
                                    .Table({{"CLJG", 1}, {"CJBZ", 1}}, {{"2", "1"}})
                                    .bytes()},
      {"request-110", ScriptWriter(CommandIndex("no such command"), kJson, 36)
                          .Table(funds, {{"110001", kFundName, "0", "1.0"}}, 0, kCloseAfter)
                          .bytes()},
      {"key-exchange-closed", ScriptWriter(CommandIndex("funds"), kKeyExchangeClosed).bytes()},
  };
}

// Without the variable nothing is written. DIR must exist already, since ofstream creates no
// directories; a file with a seed's name is overwritten.
void Record() {
  const char *dir = std::getenv("VEREZ_CLI_CONNECTED_RECORD");
  if (dir == nullptr) return;
  for (const auto &[name, bytes] : Seeds()) {
    std::ofstream f(std::string(dir) + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

std::vector<std::vector<uint8_t>> Corpus() {
  // Recording comes before reading, so when DIR is the corpus directory the same run replays the
  // new seeds.
  Record();
  return verez::test::ReadCorpus(VEREZ_CLI_CONNECTED_CORPUS);
}

// The seeds end in every way a command can: done, refused, lost, no
// session, and an order placed in part.
TEST(CliConnectedReplay, EverySeedRuns) {
  const auto corpus = Corpus();
  // With an empty corpus the loop below would run nothing, so the test ends here.
  ASSERT_GE(corpus.size(), 10u);
  std::set<int> exits;
  for (const auto &input : corpus) exits.insert(CliConnected(input.data(), input.size()).exit);
  // Each listed code must come from at least one seed; further codes are accepted.
  for (int exit : {0, 1, 3, 4, 6}) EXPECT_EQ(exits.count(exit), 1u) << "no seed ends with exit code " << exit;
}

TEST(CliConnectedReplay, MutationsOfEverySeedRun) {
  // mt19937 gives the same numbers on every platform. One generator serves the whole corpus, so
  // adding or removing an input changes the mutations of those after it.
  std::mt19937 rng(20261219);
  for (const auto &input : Corpus()) {
    for (int i = 0; i < 20; ++i) {
      std::vector<uint8_t> v = input;
      const int changes = 1 + static_cast<int>(rng() % 3);
      // The size is tested before each change because an erasure may have shortened the input; at
      // 3 bytes the modulo below would divide by zero. With 10 bytes, at is 3 plus 0 to 6.
      for (int c = 0; c < changes && v.size() > 3; ++c) {
        const size_t at = 3 + rng() % (v.size() - 3);  // the command stays
        switch (rng() % 3) {
          case 0: v[at] = static_cast<uint8_t>(v[at] ^ (1u << (rng() % 8))); break;
          case 1: v[at] = static_cast<uint8_t>(rng()); break;
          default: v.erase(v.begin() + static_cast<long>(at)); break;
        }
      }
      // Byte 1 lies below the mutated range, so clearing the bit once per copy is enough. The
      // other options stay: 9 becomes 1.
      v[1] &= static_cast<uint8_t>(~kWaitOnePoll);  // no second spent polling
      CliConnected(v.data(), v.size());
    }
  }
}

}  // namespace
