// libFuzzer entry of fuzz_Simulator.
#include <cstddef>
#include <cstdint>

#include "fuzz/sim/sim_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The returned counts are dropped: a broken rule aborts inside the call.
  verez::simfuzz::RunRequests(data, size);
  return 0;
}
