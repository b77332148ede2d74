// libFuzzer entry of fuzz_Settings.
#include <cstddef>
#include <cstdint>

#include "fuzz/settings/settings_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The outcome goes unused, since a failed check aborts before this returns.
  verez::fuzz::SettingsFile(data, size);
  return 0;
}
