// Answer blocks fed straight to the block filer, with no socket: text and
// table answers, blocks that are ignored, the run limit, the kinds and their
// end-of-run bits, answers that do not fit the buffers, and the row area's
// capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "wire_support.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

using peer::AnswerBlock;
using peer::FieldSpec;
using test::BlockFeeder;

AnswerBlock Block(uint8_t flags, const std::string &payload) {
  AnswerBlock b;
  b.flags = flags;
  b.payload = payload;
  return b;
}

std::string BadGrouping() { return "99995\x01" + test::kBadGroupingMsg; }

// The value of a field in row n of the connection's table.
std::string Value(XSocket &x, uint32_t n, const char *field) {
  if (x.records.FetchRow(n) != 1) return "<no row>";
  return x.records.Value(field);
}

TEST(AnswerBlocks, ATextAnswerOfTwoBlocks) {
  BlockFeeder f;
  XSocket &x = f.x();
  x.table_answer = 1;
  EXPECT_EQ(f.FeedAll({Block(0x84, "0\x01" "AB"), Block(0x14, "C\x01" "DEF")}),
            (std::vector<int>{0, 1}));
  EXPECT_EQ(test::AnswerBytes(x), std::string("0\0ABC\0DEF", 9));
  EXPECT_EQ(x.table_answer, 0);
  EXPECT_EQ(x.ErrorFlag(), 0);
}

TEST(AnswerBlocks, ATableAnswerOfFieldDefinitionsAndRows) {
  BlockFeeder f;
  XSocket &x = f.x();
  std::vector<FieldSpec> specs;
  for (int i = 1; i <= 12; ++i) specs.push_back({"F" + std::to_string(i), i});
  const std::vector<peer::Row> rows = {
      {"a", "bb", "ccc", "", "e", "f", "g", "h", "i", "j", "k", "LAST-OF-ROW1"},
      {"A", "  ", " Z "},
      {"x", "y", "z", "1", "2", "3", "4", "5", "6", "7", "8", "LAST-OF-ROW3"},
  };
  const std::vector<AnswerBlock> blocks = peer::TableAnswer(specs, rows);
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_EQ(blocks[0].flags, 0x95);
  ASSERT_EQ(blocks[0].payload.size(), 156u);
  ASSERT_EQ(blocks[1].flags, 0x36);

  EXPECT_EQ(f.FeedAll(blocks), (std::vector<int>{0, 2}));
  EXPECT_EQ(x.table_answer, 1);
  EXPECT_EQ(x.answer_length, 0);
  EXPECT_EQ(x.records.FieldCount(), 12u);
  EXPECT_EQ(x.records.RowSize(), 1u + 78u);
  EXPECT_EQ(x.records.RowCount(), 3u);
  EXPECT_EQ(Value(x, 1, "F12"), "LAST-OF-ROW1");
  EXPECT_EQ(Value(x, 2, "F3"), "Z");
  EXPECT_EQ(Value(x, 3, "F1"), "x");

  // A row run without field definitions in the next answer adds its rows
  // after those already held.
  f.AwaitNext();
  std::string two_rows = peer::EncodeRow(specs, {"", "r4"}) + peer::EncodeRow(specs, {"", "r5"});
  EXPECT_EQ(f.Feed(Block(0xB6, two_rows)), 2);
  EXPECT_EQ(x.records.RowCount(), 5u);
  EXPECT_EQ(Value(x, 3, "F1"), "x");
  EXPECT_EQ(Value(x, 5, "F2"), "r5");
}

TEST(AnswerBlocks, ARowRunStoresItsWholeRowsAndDropsTheRest) {
  BlockFeeder f;
  XSocket &x = f.x();
  const std::vector<FieldSpec> specs = {{"JJDM", 6}, {"JJMC", 8}};  // rows of 15 bytes
  ASSERT_EQ(f.Feed(Block(0x95, peer::EncodeFieldSpecs(specs))), 0);
  const std::string run = peer::EncodeRow(specs, {"000001", "ONE"}) +
                          peer::EncodeRow(specs, {"000002", "TWO"}) + "|0000";
  EXPECT_EQ(f.Feed(Block(0x36, run)), 2);
  EXPECT_EQ(x.records.RowCount(), 2u);
  EXPECT_EQ(Value(x, 2, "JJMC"), "TWO");
  EXPECT_EQ(x.records.FetchRow(3), 0u);
}

TEST(AnswerBlocks, StrayBlocksAndBadChecksumsAreIgnoredButRestartTheSilence) {
  BlockFeeder f;
  XSocket &x = f.x();
  AnswerBlock corrupt_first = Block(0x94, "0\x01" "BAD");
  corrupt_first.corrupt_checksum = true;
  AnswerBlock first_bit_cleared = Block(0x14, "0\x01" "LATE");

  x.last_activity = 0;
  EXPECT_EQ(f.Feed(peer::StrayBlock()), 0);
  EXPECT_GT(x.last_activity, 0);
  EXPECT_EQ(f.Feed(first_bit_cleared), 0);
  EXPECT_EQ(f.Feed(corrupt_first), 0);
  EXPECT_EQ(x.answer_length, kNoAnswerYet);

  // While collecting, a block whose checksum is wrong in its last byte
  // only adds nothing.
  EXPECT_EQ(f.Feed(Block(0x84, "0\x01" "AB")), 0);
  AnswerBlock corrupt_next = Block(0x14, "XX");
  corrupt_next.corrupt_checksum = true;
  EXPECT_EQ(f.Feed(corrupt_next), 0);
  EXPECT_EQ(x.answer_length, 4);
  EXPECT_EQ(f.Feed(Block(0x14, "CD")), 1);
  EXPECT_EQ(test::AnswerBytes(x), std::string("0\0ABCD", 6));
}

TEST(AnswerBlocks, ARunMayHoldUpTo4095Bytes) {
  for (size_t last : {95u, 96u}) {
    SCOPED_TRACE(last);
    BlockFeeder f;
    XSocket &x = f.x();
    std::vector<AnswerBlock> blocks = {Block(0x84, std::string(464, 'a'))};
    for (int i = 0; i < 7; ++i) blocks.push_back(Block(0x04, std::string(464, 'b')));
    blocks.push_back(Block(0x04, std::string(288, 'c')));  // 4000 bytes collected
    blocks.push_back(Block(0x14, std::string(last, 'd')));
    std::vector<int> results = f.FeedAll(blocks);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    if (last == 95) {
      EXPECT_EQ(x.answer_length, 4095);
      EXPECT_EQ(x.ErrorFlag(), 0);
      EXPECT_EQ(x.answer_text[4094], 'd');
    } else {
      EXPECT_EQ(test::AnswerBytes(x), BadGrouping());
      EXPECT_EQ(x.ErrorFlag(), 1);
      EXPECT_EQ(x.table_answer, 0);
    }
  }
}

TEST(AnswerBlocks, OnlyTheEndOfARunCompletesAndOnlyKindsFourFiveAndSixEmptyIt) {
  const std::vector<FieldSpec> specs = {{"A", 3}};
  const std::string row1 = peer::EncodeRow(specs, {"r1"});
  const std::string row2 = peer::EncodeRow(specs, {"r2"});

  BlockFeeder f;
  XSocket &x = f.x();
  ASSERT_EQ(f.Feed(Block(0x95, peer::EncodeFieldSpecs(specs))), 0);
  // Kind 6 with the last-run bit but no end-of-run bit completes nothing
  // and stores no row; the run goes on.
  EXPECT_EQ(f.Feed(Block(0x26, row1)), 0);
  EXPECT_EQ(x.records.RowCount(), 0u);
  EXPECT_EQ(x.answer_length, row1.size());
  EXPECT_EQ(f.Feed(Block(0x36, row2)), 2);
  EXPECT_EQ(x.records.RowCount(), 2u);
  EXPECT_EQ(Value(x, 1, "A"), "r1");
  EXPECT_EQ(Value(x, 2, "A"), "r2");

  // A run of another kind that carries the end-of-run bit is not emptied:
  // the following blocks append to it.
  for (uint8_t other : {0x90, 0x97, 0x9F}) {
    SCOPED_TRACE(static_cast<int>(other));
    BlockFeeder g;
    EXPECT_EQ(g.FeedAll({Block(other, "AB"), Block(0x04, "CD"), Block(0x14, "EF")}),
              (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(test::AnswerBytes(g.x()), "ABCDEF");
  }
}

// Answers that would read or write outside a buffer fail the exchange as a
// bad grouping; the table is left with nothing half-defined.
TEST(AnswerBlocks, AnswersThatDoNotFitTheBuffersAreRefused) {
  auto specs_of = [](int count, int width) {
    std::vector<FieldSpec> s;
    for (int i = 0; i < count; ++i) s.push_back({"F" + std::to_string(i), width});
    return s;
  };
  std::vector<FieldSpec> one_negative = specs_of(3, 5);
  one_negative[1].width = -1;
  std::vector<FieldSpec> nine_wide = specs_of(9, 127);  // 1 + 1143 + 9 > 1025

  const struct {
    const char *what;
    std::vector<AnswerBlock> blocks;
    size_t refused_at;  // the block that ends the answer with the refusal; 0: accepted
  } cases[] = {
      {"69 fields", peer::TableAnswer(specs_of(69, 1), {{"x"}}), 2},  // 897 bytes of specs
      {"68 fields", peer::TableAnswer(specs_of(68, 1), {{"x"}}), 0},
      {"negative width", peer::TableAnswer(one_negative, {{"x"}}), 1},
      {"row too wide", peer::TableAnswer(nine_wide, {{"x"}}), 1},
      // 1 + 8 * 127 + 8 = 1025: the widest row that fits.
      {"widest row", peer::TableAnswer(specs_of(8, 127), {{"x"}}), 0},
      {"rows on a fresh connection", {Block(0xB6, "|abc|def")}, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    BlockFeeder f;
    XSocket &x = f.x();
    std::memset(x.field_buffer, 0x5A, sizeof x.field_buffer);
    std::vector<int> results = f.FeedAll(c.blocks);
    EXPECT_EQ(results.size(), c.refused_at != 0 ? c.refused_at : c.blocks.size());
    if (c.refused_at != 0) {
      EXPECT_EQ(results.back(), 1);
      EXPECT_EQ(test::AnswerBytes(x), BadGrouping());
      EXPECT_EQ(x.ErrorFlag(), 1);
      EXPECT_EQ(x.table_answer, 0);
      EXPECT_EQ(x.records.FieldCount(), 0u);
      EXPECT_EQ(x.records.RowCount(), 0u);
    } else {
      EXPECT_EQ(results.back(), 2);
      EXPECT_EQ(x.records.RowCount(), 1u);
      EXPECT_EQ(Value(x, 1, "F0"), "x");
    }
    for (size_t i = 0; i < sizeof x.field_buffer; ++i) ASSERT_EQ(x.field_buffer[i], 0x5A) << i;
  }
}

// A definition of no fields is a table of 1-byte rows: its rows count, and
// an empty last row run is a table without rows (99996), not a bad grouping.
TEST(AnswerBlocks, ADefinitionOfNoFieldsGivesOneByteRows) {
  {
    BlockFeeder f;
    XSocket &x = f.x();
    EXPECT_EQ(f.FeedAll({Block(0x95, ""), Block(0x36, "|abc|def")}), (std::vector<int>{0, 2}));
    EXPECT_EQ(x.ErrorFlag(), 0);
    EXPECT_EQ(x.records.RowSize(), 1u);
    EXPECT_EQ(x.records.RowCount(), 8u);
    EXPECT_EQ(x.FinishExchange(2), 0u);
    EXPECT_EQ(x.answer_rows, 8u);
  }
  {
    BlockFeeder f;
    XSocket &x = f.x();
    EXPECT_EQ(f.FeedAll({Block(0x95, ""), Block(0x36, "")}), (std::vector<int>{0, 2}));
    EXPECT_EQ(x.FinishExchange(2), 99996u);
    // 没有查询结果！
    EXPECT_STREQ(x.ErrorMessage(), "\xc3\xbb\xd3\xd0\xb2\xe9\xd1\xaf\xbd\xe1\xb9\xfb\xa3\xa1");
  }
}

TEST(AnswerBlocks, APayloadLengthAboveThePayloadAreaIsRefused) {
  for (uint16_t declared : {464, 465, 0xFFFF}) {
    SCOPED_TRACE(declared);
    BlockFeeder f;
    XSocket &x = f.x();
    AnswerBlock b = Block(0x94, std::string(464, 'p'));
    b.declared_length = declared;
    EXPECT_EQ(f.Feed(b), 1);
    if (declared == 464) {
      EXPECT_EQ(test::AnswerBytes(x), std::string(464, 'p'));
      EXPECT_EQ(x.ErrorFlag(), 0);
    } else {
      EXPECT_EQ(test::AnswerBytes(x), BadGrouping());
      EXPECT_EQ(x.ErrorFlag(), 1);
    }
  }
}

TEST(AnswerBlocks, RowsBeyondTheRowAreaAreDroppedAndNotCounted) {
  BlockFeeder f;
  XSocket &x = f.x();
  std::vector<FieldSpec> specs;
  for (int i = 0; i < 8; ++i) specs.push_back({"F" + std::to_string(i), 127});
  const uint32_t capacity = static_cast<uint32_t>(kRowAreaSize / 1017);  // 1031 rows
  std::vector<peer::Row> rows;
  for (uint32_t i = 1; i <= capacity + 1; ++i) rows.push_back({"row" + std::to_string(i)});
  peer::TableSplit split;
  split.run_rows.assign(rows.size() / 4, 4);  // four rows, 4068 bytes, per run
  const std::vector<AnswerBlock> blocks = peer::TableAnswer(specs, rows, split);

  const std::vector<int> results = f.FeedAll(blocks);
  EXPECT_EQ(results.size(), blocks.size());
  EXPECT_EQ(results.back(), 2);
  EXPECT_EQ(x.records.CapacityRows(), capacity);
  EXPECT_EQ(x.records.RowCount(), capacity);
  EXPECT_EQ(Value(x, 1, "F0"), "row1");
  EXPECT_EQ(Value(x, capacity, "F0"), "row" + std::to_string(capacity));
  EXPECT_EQ(x.records.FetchRow(capacity + 1), 0u);

  // A further row run on the full table keeps the count at the capacity.
  f.AwaitNext();
  std::vector<AnswerBlock> more =
      peer::RunBlocks(peer::EncodeRow(specs, {"more"}), peer::kKindRows, kPayloadSize, peer::kLastRun);
  more.front().flags |= peer::kFirstBlock;
  EXPECT_EQ(f.FeedAll(more).back(), 2);
  EXPECT_EQ(x.records.RowCount(), capacity);
}

}  // namespace
}  // namespace verez
