#include "fuzz/sim/faults_target.h"

#include <iconv.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "sim/net/faults.h"

namespace verez::simfuzz {
namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The file of one input, removed when the input is done.
struct RemovedAfter {
  std::string path;
  ~RemovedAfter() { std::remove(path.c_str()); }
};

// GBK back to UTF-8, independently of the simulator's conversion.
std::optional<std::string> GbkToUtf8(const std::string &gbk) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  Check(cd != reinterpret_cast<iconv_t>(-1));
  std::string in = gbk;
  std::string out(in.size() * 3 + 4, '\0');
  char *src = in.data();
  char *dst = out.data();
  size_t src_left = in.size(), dst_left = out.size();
  const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
}

// The function a fault line names, as its help text has it: "*" (nullopt), a
// function number of 8 or more digits, or a code mapped to its number.
// False when the line names none.
bool NamedFunction(std::string_view spec, std::optional<uint32_t> *function) {
  const std::string_view head = spec.substr(0, spec.find(':'));
  if (head == "*") {
    function->reset();
    return true;
  }
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), n);
  if (head.empty() || ec != std::errc() || end != head.data() + head.size()) return false;
  *function = n >= 10000000 ? n : sim::FunctionNumberOfCode(n);
  return true;
}

// The specs the plan should hold: by function, and the one for "*".
struct Expected {
  std::map<uint32_t, std::string> by_function;
  std::optional<std::string> every;
};

// A function number that no spec names and that is not the key exchange:
// what "*" alone answers for.
uint32_t Unnamed(const Expected &e) {
  uint32_t f = 40000002;
  while (e.by_function.count(f) != 0 || f == peer::kKeyExchangeFunction) ++f;
  return f;
}

void CheckFault(const sim::Fault &f, const std::string &spec) {
  Check(f.spec == spec);
  switch (f.kind) {
    case sim::FaultKind::kTrickle: Check(f.arg <= 60000); break;
    case sim::FaultKind::kError: {
      std::string_view code = f.code;
      if (!code.empty() && code[0] == '-') code.remove_prefix(1);
      Check(!code.empty() && code.size() <= 9 &&
            code.find_first_not_of("0123456789") == std::string_view::npos);
      Check(f.message_gbk.size() <= 400);
      // The message given (everything after FUNCTION:error:CODE:) reads
      // back from its GBK.
      size_t at = 0;
      for (int colons = 0; colons < 3 && at != std::string::npos; ++colons) {
        at = spec.find(':', at);
        if (at != std::string::npos) ++at;
      }
      if (at != std::string::npos) Check(GbkToUtf8(f.message_gbk) == spec.substr(at));
      break;
    }
    default: break;
  }
}

void CheckPlan(const sim::FaultPlan &plan, const Expected &e) {
  for (const auto &[function, spec] : e.by_function) {
    const sim::Fault *f = plan.Find(function);
    Check(f != nullptr);
    CheckFault(*f, spec);
  }
  const sim::Fault *rest = plan.Find(Unnamed(e));
  Check((rest != nullptr) == e.every.has_value());
  if (rest != nullptr) CheckFault(*rest, *e.every);
  if (e.by_function.count(peer::kKeyExchangeFunction) == 0)
    Check(plan.Find(peer::kKeyExchangeFunction) == nullptr);
  Check(plan.empty() == (e.by_function.empty() && !e.every));
}

}  // namespace

FaultsOutcome FaultSpecs(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  FaultsOutcome outcome;

  // One --fault per line.
  sim::FaultPlan plan;
  Expected expected;
  int line_number = 0;
  int refused_line = 0;  // the first line the plan refused
  for (size_t at = 0; at < text.size();) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    ++line_number;
    const std::string_view line = Trimmed(std::string_view(text).substr(at, lf - at));
    at = lf + 1;
    if (line.empty() || line[0] == '#') continue;
    const std::string spec(line);
    std::string error;
    std::optional<uint32_t> function;
    const bool named = NamedFunction(spec, &function);
    if (plan.Add(spec, &error)) {
      ++outcome.taken;
      Check(named);
      if (function) {
        expected.by_function[*function] = spec;
      } else {
        expected.every = spec;
      }
    } else {
      ++outcome.refused;
      Check(error.find("\"" + spec + "\"") != std::string::npos);
      if (refused_line == 0) refused_line = line_number;
    }
    CheckPlan(plan, expected);
  }

  // The same text as a --fault-file: the same plan up to the first line it
  // refuses, and that line named.
  static const std::string path = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  std::string("/verez-fuzz-faults-") + std::to_string(::getpid());
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    Check(f.good());
  }
  const RemovedAfter gone{path};
  sim::FaultPlan from_file;
  std::string error;
  const bool read = from_file.AddFile(path, &error);
  Check(read == (refused_line == 0));
  if (read) {
    CheckPlan(from_file, expected);
  } else {
    Check(error.rfind(path + ":" + std::to_string(refused_line) + ": ", 0) == 0);
  }
  return outcome;
}

}  // namespace verez::simfuzz
