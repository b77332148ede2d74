// The public header as C and as C++ describes the same records, its version
// macros come from the project version, and its named error record codes
// are the codes that the library puts into its own error answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "verez/request/texts.h"
#include "verez/verez.h"
#include "verez/xsocket/error_texts.h"

extern "C" int verez_header_in_c(void);

TEST(PublicHeader, RecordsHaveTheSameSizesInCAndCxx) {
  EXPECT_EQ(verez_header_in_c(),
            static_cast<int>(3 * sizeof(ServerAddr) + sizeof(RequestRecord) + sizeof(AnswerRecord) +
                             sizeof(PurchaseInput) + sizeof(TradeResult) + sizeof(GyInfo) +
                             sizeof(Money)));
  EXPECT_EQ(sizeof(RequestRecord), 170u);
  EXPECT_EQ(sizeof(AnswerRecord), 264u);
}

TEST(PublicHeader, VersionMacrosAreTheProjectVersion) {
  EXPECT_STREQ(VEREZ_VERSION_STRING, VEREZ_PROJECT_VERSION);
  const std::string joined = std::to_string(VEREZ_VERSION_MAJOR) + "." +
                             std::to_string(VEREZ_VERSION_MINOR) + "." +
                             std::to_string(VEREZ_VERSION_PATCH);
  EXPECT_EQ(joined, VEREZ_VERSION_STRING);
  EXPECT_EQ(VEREZ_VERSION_NUMBER,
            VEREZ_VERSION_MAJOR * 65536 + VEREZ_VERSION_MINOR * 256 + VEREZ_VERSION_PATCH);
}

TEST(PublicHeader, NamedErrorRecordCodesAreTheLibrarysOwn) {
  namespace e = verez::errors;
  const struct {
    const char *text;
    long code;
  } cases[] = {
      {e::kBadGrouping, VQ_ANSWER_ERR_MALFORMED},
      {e::kNoResult, VQ_ANSWER_ERR_NO_ROWS},
      {e::kTimeout, VQ_ANSWER_ERR_TIMEOUT},
      {e::kSendFailed, VQ_ANSWER_ERR_LOST},
      {e::kConnectionLost, VQ_ANSWER_ERR_LOST},
      {verez::request::kEncoderErrorCode, VQ_ANSWER_ERR_REFUSED},
  };
  for (const auto &c : cases) EXPECT_EQ(std::strtol(c.text, nullptr, 10), c.code) << c.text;
  EXPECT_EQ(e::kLostConnectionCode, static_cast<unsigned>(VQ_ANSWER_ERR_LOST));
  EXPECT_EQ(e::kEncoderErrorCode, static_cast<unsigned>(VQ_ANSWER_ERR_REFUSED));
}
