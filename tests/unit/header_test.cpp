// The public header as C and as C++ describes the same records.
#include <gtest/gtest.h>

#include "verez/verez.h"

extern "C" int verez_header_in_c(void);

TEST(PublicHeader, RecordsHaveTheSameSizesInCAndCxx) {
  EXPECT_EQ(verez_header_in_c(),
            static_cast<int>(3 * sizeof(ServerAddr) + sizeof(RequestRecord) + sizeof(AnswerRecord) +
                             sizeof(PurchaseInput) + sizeof(TradeResult) + sizeof(GyInfo) +
                             sizeof(Money)));
  EXPECT_EQ(sizeof(RequestRecord), 170u);
  EXPECT_EQ(sizeof(AnswerRecord), 264u);
}
