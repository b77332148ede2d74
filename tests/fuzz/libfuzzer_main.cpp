// libFuzzer entry: one binary per target, chosen at compile time with
// -DVEREZ_FUZZ_TARGET=AnswerStream (or RequestPayload, MoneyText).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_targets.h"

// Millions of inputs would write gigabytes of activity log: the fuzzing
// process runs with the log off (the replay in the test suite keeps it on).
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("VEREZ_LOG", "off", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  verez::fuzz::VEREZ_FUZZ_TARGET(data, size);
  return 0;
}
