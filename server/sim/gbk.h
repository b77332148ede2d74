// UTF-8 (the book's texts) <-> GBK (the wire's texts), through glibc iconv.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace verez::sim {

class Gbk {
 public:
  Gbk();
  ~Gbk();
  Gbk(const Gbk &) = delete;
  Gbk &operator=(const Gbk &) = delete;

  // A character that the target cannot hold becomes one '?', as does a
  // two-byte GBK code without a character (a user-defined one) and each
  // byte that is not valid in the source.
  std::string FromUtf8(std::string_view utf8) const { return Convert(to_gbk_, utf8, false); }
  std::string ToUtf8(std::string_view gbk) const { return Convert(to_utf8_, gbk, true); }

 private:
  std::string Convert(iconv_t cd, std::string_view in, bool from_gbk) const;
  iconv_t to_gbk_;
  iconv_t to_utf8_;
};

}  // namespace verez::sim
