// The book's conversions between UTF-8 and the wire's GBK, for texts that
// one side cannot hold.
#include <gtest/gtest.h>

#include <string>

#include "sim/gbk.h"

namespace verez::sim {
namespace {

TEST(Gbk, ACharacterTheOtherSideLacksIsOneQuestionMarkAndTheNextIsKept) {
  const Gbk gbk;
  struct Case {
    const char *what;
    // True reads the input as GBK, false as UTF-8.
    bool to_utf8;
    std::string in, out;
  };
  // How much one question mark covers varies: the emoji's four bytes give one, the two bytes of
  // the broken sequence give one each, and a lead byte at the end gives none. The literal before
  // 1B is split because the hex escape would otherwise take in those characters too.
  const Case cases[] = {
      {"a user-defined GBK code before 啊", true, "\xAA\xA1\xB0\xA1", "?\xE5\x95\x8A"},
      {"a gap before 啊", true, "\xA2\xA0\xB0\xA1", "?\xE5\x95\x8A"},
      {"a lead byte before a byte that trails none", true, "\xB0" "1B", "?1B"},
      {"0xFF, no lead byte", true, "\xFF\xB0\xA1", "?\xE5\x95\x8A"},
      {"a lead byte at the end", true, "A\xB0", "A"},
      {"an emoji before 啊", false, "\xF0\x9F\x98\x80\xE5\x95\x8A", "?\xB0\xA1"},
      {"a broken UTF-8 sequence", false, "\xE5\x95" "A", "?" "?" "A"},
      {"a combining mark after e", false, "e\xCC\x81", "e?"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.to_utf8 ? gbk.ToUtf8(c.in) : gbk.FromUtf8(c.in), c.out);
  }
}

}  // namespace
}  // namespace verez::sim
