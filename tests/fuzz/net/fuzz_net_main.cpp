// libFuzzer entry of fuzz_SimulatorNet.
#include <cstddef>
#include <cstdint>

#include "fuzz/net/net_target.h"

// Passes each libFuzzer input to RunNet and ignores the outcome it returns.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  verez::netfuzz::RunNet(data, size);
  return 0;
}
