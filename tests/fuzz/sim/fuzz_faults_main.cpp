// libFuzzer entry of fuzz_SimulatorFaults.
#include <cstddef>
#include <cstdint>

#include "fuzz/sim/faults_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The returned counts are dropped: a finding shows only as an abort.
  verez::simfuzz::FaultSpecs(data, size);
  return 0;
}
