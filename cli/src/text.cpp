#include "text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace verez::cli {
namespace {

// One iconv conversion; returns false at the first byte it cannot convert,
// with *stop the offset of that byte.
bool Convert(const char *to, const char *from, std::string_view in, std::string *out,
             std::size_t *stop, bool replace) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw TextError(std::string("no iconv for ") + from, "cannot be converted");
  out->clear();
  std::vector<char> buffer(in.size() * 4 + 16);
  char *src = const_cast<char *>(in.data());
  std::size_t left = in.size();
  bool ok = true;
  while (left > 0) {
    char *dst = buffer.data();
    std::size_t room = buffer.size();
    const std::size_t r = iconv(cd, &src, &left, &dst, &room);
    out->append(buffer.data(), dst);
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (!replace) {
      ok = false;
      *stop = in.size() - left;
      break;
    }
    // A code that is not GBK: show U+FFFD and go on after it.  A lead byte
    // and a trail byte of 0x80 or above are one code without a character
    // here (the user-defined areas, the gaps): both go, so that the trail
    // is not read as the lead of a character that is not there.  An ASCII
    // byte after a lead stays itself.
    const unsigned char lead = static_cast<unsigned char>(src[0]);
    const std::size_t skip =
        lead >= 0x81 && lead <= 0xFE && left >= 2 && static_cast<unsigned char>(src[1]) >= 0x80 &&
                static_cast<unsigned char>(src[1]) <= 0xFE
            ? 2
            : 1;
    out->append("\xEF\xBF\xBD");
    src += skip;
    left -= skip;
  }
  iconv_close(cd);
  return ok;
}

// The code point at s[i] and its length in bytes; a byte that does not
// begin a well-formed UTF-8 sequence (a stray continuation, a sequence cut
// short, an overlong form, a surrogate, beyond U+10FFFF) is U+FFFD of
// length 1.
char32_t Decode(std::string_view s, std::size_t i, std::size_t *length) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  *length = 1;
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  char32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (next & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0xFFFD;
  *length = n;
  return cp;
}

bool Wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE6B) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

bool Combining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F);
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  // A NUL would end the text in its slot: what is sent would be only the
  // part before it (a settings file can hold one; an argument cannot).
  if (const auto nul = utf8.find('\0'); nul != std::string_view::npos)
    throw TextError("\"" + std::string(utf8.substr(0, nul)) + "\" is followed by a NUL byte (byte " +
                        std::to_string(nul + 1) + "), which would end the text there",
                    "holds a NUL byte, which would end it there");
  std::string out;
  std::size_t stop = 0;
  if (Convert("GBK", "UTF-8", utf8, &out, &stop, false)) return out;
  std::size_t length = 1;
  const char32_t cp = Decode(utf8, stop, &length);
  std::string shown(utf8.substr(stop, length));
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  if (cp == 0xFFFD && length == 1)
    throw TextError("\"" + std::string(utf8) + "\" is not UTF-8 text (byte " + std::to_string(stop + 1) + ")",
                    "is not UTF-8 text");
  throw TextError("\"" + std::string(utf8) + "\" holds " + shown + " (" + code +
                      "), which the GBK code page of the trading server cannot hold",
                  "holds a character that the GBK code page of the trading server cannot hold");
}

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  std::size_t stop = 0;
  Convert("UTF-8", "GBK", gbk, &out, &stop, true);
  return out;
}

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = 1;
    const char32_t c = Decode(utf8, i, &n);
    i += n;
    if (Combining(c)) continue;
    width += Wide(c) ? 2 : 1;
  }
  return width;
}

std::string Printable(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = 1;
    const char32_t c = Decode(utf8, i, &n);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      char code[8];
      std::snprintf(code, sizeof code, c < 0x80 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
      out += code;
    } else if (c == 0xFFFD && n == 1) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(utf8.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace verez::cli
