// The command-line host's inputs as a fuzz target: what a user types, as
// `verez` parses it before anything is connected.  The first byte of an
// input chooses what the rest is:
//   0  a value of one field of one command (bytes 1 and 2 choose them),
//      put into that command's record by PutField
//   1  `verez request TYPE OFFSET=VALUE...`: byte 1 chooses the type, the
//      rest is the assignments, NUL-separated as argv holds them
//   2  a command with its values, NUL-separated, one per field in order
//      (an empty one is not given), the funds password last
//   3  a configuration file (--config), read with the settings it gives
//   4  `verez money`: byte 1 bit 0 SmallMoney, bit 1 format (else parse)
//   5  a result of NUL-separated texts, printed as a table, JSON and CSV
// The commands run on a session whose teller text is not UTF-8, so that
// one that has checked all its inputs stops where it would connect.
//
// A refusal must be a usage failure (exit code 2); anything else thrown,
// a byte written outside a field's slot, a value that lands changed or a
// refused one that should be taken (amounts, dates, money values), a JSON
// output that does not parse back, aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace verez::clifuzz {

enum class Ending { kTaken, kRefused, kReachedConnect };

Ending CliInput(const uint8_t *data, size_t size);

}  // namespace verez::clifuzz
