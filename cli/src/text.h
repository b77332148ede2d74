// Texts at the edges of the tool: the library speaks GBK, the user UTF-8.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace verez::cli {

// A text that cannot be converted; what() names the text and the reason,
// unshown the reason alone, for a secret that no message may show.
struct TextError : std::runtime_error {
  TextError(const std::string &what, std::string reason) : std::runtime_error(what), unshown(std::move(reason)) {}
  std::string unshown;
};

// UTF-8 to GBK.  Throws TextError for a text that is not UTF-8, holds a
// character GBK cannot hold or a NUL: such a text is refused, never sent
// mangled or cut.
std::string Utf8ToGbk(std::string_view utf8);

// GBK to UTF-8.  Bytes that are not GBK (a server's stray byte, a two-byte
// code without a character) come out as U+FFFD, so that output always stays
// readable and the characters after them are read as themselves.
std::string GbkToUtf8(std::string_view gbk);

// Columns a UTF-8 text takes on a terminal: East Asian wide and full-width
// characters take two, combining marks none, everything else one.
std::size_t DisplayWidth(std::string_view utf8);

// A text as it may go to a terminal: control characters (C0, DEL, C1) are
// written as \xNN (\u00NN for C1), so that a server's text cannot move the
// cursor, clear the screen or retitle the window, and a byte that is not
// UTF-8 is U+FFFD.  Everything else stands as it is.
std::string Printable(std::string_view utf8);

}  // namespace verez::cli
