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

std::string Gbk::Convert(iconv_t cd, std::string_view in) const {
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
    if (errno == E2BIG) {
      const std::size_t used = out.size() - dst_left;
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dst_left = out.size() - used;
    } else if (errno == EILSEQ && dst_left > 0) {
      // A character the other side has no code for, or a broken byte.
      ++src;
      --src_left;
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
