// The settings readers as a fuzz target: one settings file, read by the
// library (base key and log detail) and by the simulator (base key), with
// the environment variables that come before the file.
//
// An input is:
//   flags      bit 0: VEREZ_BASE_KEY is set, bit 1: VEREZ_LOG is set,
//              bit 2: VEREZ_CONFIG names the file by a padded path
//   [key]      with bit 0: a length byte and that many bytes (cut at a NUL)
//   [log]      with bit 1: a length byte and that many bytes (cut at a NUL)
//   [padding]  with bit 2: two bytes, the length of the path to reach (a
//              path of "./" steps before the file's name)
//   text       the file, every byte as it is except 0x01 N(2 bytes) C, which
//              stands for N bytes C (so that long lines and the 64 KiB limit
//              are a few bytes away), and NUL, which stands for a line feed
//
// What the library reads is checked against the simulator's reader of the
// same text (and against the library's own parser of the whole text for the
// log detail): both read the first 64 KiB, and the library passes over a
// line of more than its 4095-byte read buffer.  Any difference aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace verez::fuzz {

struct SettingsOutcome {
  bool key_from_library = false;  // the library found a valid base key
  bool log_from_library = false;  // the library found a log detail
};

SettingsOutcome SettingsFile(const uint8_t *data, size_t size);

}  // namespace verez::fuzz
