// The base key of the simulator, read from the same settings as the
// library's, so that one setting serves both ends on a developer's machine:
//   1. the environment variable VEREZ_BASE_KEY, when set;
//   2. else base_key in the file named by VEREZ_CONFIG, when set and not
//      empty;
//   3. else base_key in verez.ini beside the verez-sim executable, then in
//      verez.ini in the current directory.
// The key is exactly 8 printable ASCII characters (spaces allowed).  One
// UTF-8 byte-order mark at the very start of a file is passed over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace verez::sim {

// The value of base_key in the text of a configuration file: "name = value"
// lines, blanks around name and value trimmed, lines starting with '#', ';'
// or '[' skipped.  The first base_key line counts.
std::optional<std::string> ConfigBaseKey(std::string_view text);

// True for exactly 8 characters from 0x20 to 0x7E.
bool ValidBaseKey(std::string_view key);

// The base key by the rules above; nullopt with *error set to one line for
// the user (which setting was tried and why it failed).
std::optional<std::string> LoadBaseKey(std::string* error);

}  // namespace verez::sim
