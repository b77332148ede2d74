// The text answers of the fund types, read with VQAPI_Answer in the layouts
// of their types: every slot holds the field of the book's answer that the
// layout names, whole.
#include "book_fixture.h"

namespace verez::simtest {
namespace {

// A slot of a text layout: offset, width (0: an int32) and field number.
struct Slot {
  int offset;
  // One byte of a text slot is kept beyond the field: width 13 takes a field of at most 12 bytes.
  int width;
  int field;
};

class TextAnswerTest : public BookTest {
 protected:
  // The fields of the book's last answer, as it sent them.
  std::vector<std::string> LastFields() {
    std::lock_guard<std::mutex> g(mutex_);
    std::string text;
    // Payloads are joined before the split, so a field that runs on from one block into the next
    // counts once.
    for (const peer::AnswerBlock &b : last_blocks_) text += b.payload;
    return peer::SplitFields(text + '\x01');
  }
};

constexpr const char *kCounter = "000100000001";
constexpr const char *kDirect = "100100000001";

// No expected values are written down: the bytes that VQAPI_Answer fills in are compared with the
// fields the book sent for the same request.
TEST_F(TextAnswerTest, EverySlotHoldsItsFieldWhole) {
  // The slots abut: the int32 at 15 takes 4 bytes, so field 2 starts at 19, its 13 bytes end where
  // field 3 starts at 32, and so on up to byte 80.
  const std::vector<Slot> order = {{15, 0, 1},  {19, 13, 2}, {32, 19, 3}, {51, 3, 4},
                                   {54, 5, 5},  {59, 13, 6}, {72, 9, 7}};
  struct Case {
    const char *what;
    Record request;
    std::vector<Slot> slots;
  };
  // The cases run in order on one handle, so later ones meet a book that earlier ones have already
  // used. A conversion can't share the order layout: its field 7 sits at 59, where the others have
  // field 6.
  const Case cases[] = {
      {"funds query", Record(101).T(15, "T01").T(22, "T2").I(43, 0).T(68, kCounter).T(82, "111111"),
       {{15, 18, 1}, {33, 18, 2}}},
      {"direct funds query", Record(220).T(15, kDirect).C(29, '0'), {{15, 18, 1}, {33, 18, 2}}},
      {"purchase", Record(130).T(15, "110001").T(22, kCounter).C(36, 'A').T(37, "1500.50")
                       .T(56, "0").T(84, "JJSG"),
       order},
      {"direct purchase", Record(130).T(15, "110002").T(22, kDirect).C(36, 'A').T(37, "2000")
                              .T(56, "0").T(84, "JJSG"),
       order},
      {"purchase, longer record", Record(142).T(15, "110001").T(22, kCounter).C(57, 'A')
                                      .T(58, "1200").T(77, "JJSG"),
       order},
      {"redemption", Record(140).T(15, "110001").T(22, kCounter).C(56, '1').T(57, "100")
                         .T(76, "0").C(95, '0').T(110, "JJSH"),
       order},
      {"conversion", Record(150).T(15, "110001").T(22, kCounter).T(36, "100").T(55, "110002"),
       {{15, 0, 1}, {19, 13, 2}, {32, 19, 3}, {51, 3, 4}, {54, 5, 5}, {59, 9, 7}}},
      {"dividend mode", Record(170).T(15, "110001").T(22, kCounter).C(36, '1'), order},
      {"counter", Record(240).T(15, "01"),
       {{15, 3, 1}, {18, 5, 2}, {23, 21, 3}, {44, 21, 4}, {65, 21, 5}, {86, 7, 6}, {93, 21, 7},
        {114, 0, 8}, {118, 3, 9}, {121, 5, 10}}},
      {"main trading account", Record(270).T(15, "110001").T(22, kCounter).T(36, "JY0000000102"),
       {{15, 14, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t n = VQAPI_Request(&c.request.r, handle_);
    ASSERT_EQ(n, 1) << ErrorText();
    AnswerRecord a;
    // Bytes the library leaves unwritten stay 0xEE, so a slot it skipped can't pass as an empty
    // text or a zero.
    std::memset(&a, 0xEE, sizeof a);
    ASSERT_GT(VQAPI_Answer(&a, handle_), 0);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&a);
    const std::vector<std::string> fields = LastFields();
    for (const Slot &s : c.slots) {
      SCOPED_TRACE("field " + std::to_string(s.field));
      // Field numbers count from 1, and a short answer must stop the test before the index below
      // runs past the end.
      ASSERT_LE(static_cast<std::size_t>(s.field), fields.size());
      const std::string &sent = fields[s.field - 1];
      if (s.width == 0) {
        EXPECT_EQ(I32(bytes + s.offset), std::atoi(sent.c_str()));
      } else {
        EXPECT_LE(sent.size(), static_cast<std::size_t>(s.width - 1)) << sent;
        EXPECT_EQ(Text(reinterpret_cast<const char *>(bytes + s.offset), s.width), sent);
      }
    }
  }
}

}  // namespace
}  // namespace verez::simtest
