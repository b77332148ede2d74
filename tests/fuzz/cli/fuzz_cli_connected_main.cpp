// libFuzzer entry of fuzz_CliConnected.
#include <cstddef>
#include <cstdint>

#include "fuzz/cli/connected_target.h"

// Passes each libFuzzer input unchanged to CliConnected and always returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  verez::clifuzz::CliConnected(data, size);
  return 0;
}
