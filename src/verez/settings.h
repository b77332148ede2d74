// Library settings read from the environment and the configuration file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace verez::settings {

// The base key from which first session keys are derived: 8 ASCII
// characters that must equal the server's.  Looked up in this order:
//  1. the environment variable VEREZ_BASE_KEY, when it is set;
//  2. the file that the environment variable VEREZ_CONFIG names, when that
//     is set and not empty; otherwise "verez.ini" beside the library file.
// The file holds lines "name = value"; "#" and ";" start comment lines and
// "[section]" lines are ignored; one UTF-8 byte-order mark at its very
// start is passed over.  The key is the value of "base_key", with
// the blanks around it removed (a key that begins or ends with a space is
// given in the environment).
// false when no valid key is found; *why then says why in one line (it
// never contains the key).
bool LoadBaseKey(uint8_t (&key)[8], const char **why);

// The detail of the activity log, looked up like the base key: the
// environment variable VEREZ_LOG when it is set, otherwise the value of
// "log" in the configuration file.  false when neither gives one; value
// receives at most capacity-1 bytes.
bool LoadLogDetail(char *value, size_t capacity);

// Parses the text of a configuration file for the value of name; false when
// it has none.  value receives at most capacity-1 bytes.
bool ConfigValue(const char *text, const char *name, char *value, size_t capacity);

}  // namespace verez::settings
