// libFuzzer entry of fuzz_Session, with the structure-aware mutator.
#include <cstddef>
#include <cstdint>

#include "fuzz/session/session.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  verez::session::RunSession(data, size);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned int seed) {
  // Now and then libFuzzer's own mutation of the whole input, which also
  // breaks the structure on purpose; mostly one of the script's units.
  if (seed % 4 == 0) return LLVMFuzzerMutate(data, size, max_size);
  return verez::session::MutateScript(data, size, max_size, seed, &LLVMFuzzerMutate);
}
