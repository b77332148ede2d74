#include "gbk.h"

#include <cerrno>
#include <stdexcept>

namespace verez::sim {

Gbk::Gbk() : to_gbk_(iconv_open("GBK", "UTF-8")), to_utf8_(iconv_open("UTF-8", "GBK")) {
  if (to_gbk_ == reinterpret_cast<iconv_t>(-1) || to_utf8_ == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error("iconv has no GBK conversion");
}

Gbk::~Gbk() {
  iconv_close(to_gbk_);
  iconv_close(to_utf8_);
}

namespace {

// The bytes of the character that starts at `p` (of `left` bytes): a GBK
// lead byte and a trail byte of 0x80 to 0xFE (an ASCII byte after a lead
// is kept as itself, as the tools show it), a UTF-8 sequence whole, else 1.
std::size_t CharacterLength(const unsigned char *p, std::size_t left, bool from_gbk) {
  if (from_gbk) {
    const bool pair = left >= 2 && p[0] >= 0x81 && p[0] <= 0xFE && p[1] >= 0x80 && p[1] <= 0xFE;
    return pair ? 2 : 1;
  }
  const std::size_t n = p[0] >= 0xF0 && p[0] <= 0xF4   ? 4
                        : p[0] >= 0xE0 && p[0] <= 0xEF ? 3
                        : p[0] >= 0xC2 && p[0] <= 0xDF ? 2
                                                       : 1;
  if (n > left) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 1;
  }
  return n;
}

}  // namespace

std::string Gbk::Convert(iconv_t cd, std::string_view in, bool from_gbk) const {
  bool ascii = true;
  for (unsigned char c : in) ascii = ascii && c < 0x80;
  if (ascii) return std::string(in);
  std::string out;
  out.resize(in.size() * 2 + 8);
  char *src = const_cast<char *>(in.data());
  std::size_t src_left = in.size();
  char *dst = out.data();
  std::size_t dst_left = out.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (src_left > 0) {
    if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG || (errno == EILSEQ && dst_left == 0)) {
      const std::size_t used = out.size() - dst_left;
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dst_left = out.size() - used;
    } else if (errno == EILSEQ) {
      // A character the other side has no code for, or a broken byte: the
      // whole character goes, so that its trail is not read as another.
      const std::size_t n =
          CharacterLength(reinterpret_cast<const unsigned char *>(src), src_left, from_gbk);
      src += n;
      src_left -= n;
      *dst++ = '?';
      --dst_left;
    } else {
      break;  // a truncated sequence at the end
    }
  }
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace verez::sim
