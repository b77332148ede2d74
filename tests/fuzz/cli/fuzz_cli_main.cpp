// libFuzzer entry of fuzz_CliInput.
#include <cstddef>
#include <cstdint>

#include "fuzz/cli/cli_target.h"

// Passes each libFuzzer input unchanged to CliInput and always returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  verez::clifuzz::CliInput(data, size);
  return 0;
}
