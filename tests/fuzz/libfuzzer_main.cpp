// libFuzzer entry: one binary per target, chosen at compile time with
// -DVEREZ_FUZZ_TARGET=AnswerStream (or RequestPayload, MoneyText).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  verez::fuzz::VEREZ_FUZZ_TARGET(data, size);
  return 0;
}
