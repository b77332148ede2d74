/*
 * Turns fault texts into a plan that is looked up by function number. Each text is split at its
 * colons, its function resolved to a number and its argument checked against its kind, and only
 * then is the fault stored, so a refused text leaves the plan as it was. Fault files feed their
 * lines through the same parser. Messages are converted to GBK while parsing, so text that cannot
 * be sent is reported when the plan is built.
 */
#include "sim/net/faults.h"

#include <iconv.h>

#include <charconv>
#include <fstream>
#include <vector>

#include "codec/codec.h"

namespace verez::sim {
namespace {

// "模拟故障" (simulated fault) in GBK.
constexpr char kDefaultMessageGbk[] = "\xC4\xA3\xC4\xE2\xB9\xCA\xD5\xCF";
constexpr std::uint32_t kLowestFunctionNumber = 10000000;  // 8 digits on the wire

// Digits only, and all of the text: "12x" stops early and fails the end check, "-1" does not parse
// as unsigned, and 4294967296 is out of range.
std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> Utf8ToGbk(std::string_view text) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(text);
  std::string out(in.size() * 2 + 4, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t src_left = in.size();
  std::size_t dst_left = out.size();
  // Strict: the first character that cannot be converted fails the whole text. The buffer cannot
  // run out, since GBK needs at most two bytes a character. Twelve bytes of UTF-8 holding four
  // Chinese characters get 28 bytes, use 8, and are cut to 28 - 20 = 8.
  std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
}

namespace {

// The last part keeps any further colons: "101:error:1002:a:b" with max_parts 4 gives "101",
// "error", "1002" and "a:b". The parts are views into the caller's text.
std::vector<std::string_view> SplitColons(std::string_view text, std::size_t max_parts) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max_parts) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) break;
    parts.push_back(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  parts.push_back(text);
  return parts;
}

// An optional minus and one to nine digits; a lone "-" is refused. The code stays text, so leading
// zeros survive.
bool ValidCode(std::string_view code) {
  if (!code.empty() && code[0] == '-') code.remove_prefix(1);
  if (code.empty() || code.size() > 9) return false;
  for (char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::uint32_t FunctionNumberOfCode(std::uint32_t code) {
  struct Entry {
    std::uint32_t code, number;
  };
  // Codes outside this table are an offset from the key exchange number, which makes code 0 the
  // key exchange itself. Codes 104 and 220 share one number, so a fault set for either applies to
  // both.
  static constexpr Entry kExceptions[] = {
      {101, 40000001}, {102, 40000630}, {103, 40001010}, {104, 50000630},
      {105, 40001020}, {220, 50000630}, {230, 20101002}, {310, 30000400},
  };
  for (const Entry& e : kExceptions) {
    if (e.code == code) return e.number;
  }
  return code + peer::kKeyExchangeFunction;
}

bool FaultPlan::Add(std::string_view spec, std::string* error) {
  // FUNCTION, KIND, and the rest (an error message may hold colons).
  std::vector<std::string_view> parts = SplitColons(spec, 4);
  auto fail = [&](const std::string& why) {
    *error = "fault \"" + std::string(spec) + "\": " + why;
    return false;
  };
  if (parts.size() < 2) return fail("expected FUNCTION:KIND[:ARG]");

  std::optional<std::uint32_t> function;
  if (parts[0] != "*") {
    std::optional<std::uint32_t> n = ParseNumber(parts[0]);
    if (!n) return fail("FUNCTION is a function code, a function number or *");
    // Both spellings reach the same entry: 101 becomes 40000001 through the table, and 40000001 is
    // taken as it stands.
    function = *n >= kLowestFunctionNumber ? *n : FunctionNumberOfCode(*n);
  }

  Fault fault;
  fault.spec = std::string(spec);
  std::string_view kind = parts[1];
  std::optional<std::string_view> arg;
  if (parts.size() > 2) arg = parts[2];
  // A missing argument gives the fallback unless one is required. An argument that is present must
  // be a number with nothing after it, so "close:" and "close:1:2" are refused rather than given
  // the default.
  auto number_arg = [&](std::uint32_t fallback, bool required) -> std::optional<std::uint32_t> {
    if (!arg) {
      if (required) return std::nullopt;
      return fallback;
    }
    if (parts.size() > 3) return std::nullopt;
    return ParseNumber(*arg);
  };

  if (kind == "delay") {
    auto ms = number_arg(0, true);
    if (!ms) return fail("delay takes the milliseconds, e.g. delay:1500");
    fault.kind = FaultKind::kDelay;
    fault.arg = *ms;
  } else if (kind == "silence" || kind == "checksum") {
    if (arg) return fail(std::string(kind) + " takes no argument");
    fault.kind = kind == "silence" ? FaultKind::kSilence : FaultKind::kBadChecksum;
  } else if (kind == "error") {
    if (!arg || !ValidCode(*arg)) return fail("error takes a numeric code, e.g. error:1002");
    fault.kind = FaultKind::kError;
    fault.code = std::string(*arg);
    fault.message_gbk = kDefaultMessageGbk;
    // A trailing colon, as in "error:1002:", counts as an empty message and replaces the default.
    if (parts.size() > 3) {
      std::optional<std::string> gbk = Utf8ToGbk(parts[3]);
      if (!gbk) return fail("the message is not UTF-8 text that GBK can carry");
      if (gbk->size() > 400) return fail("the message is longer than 400 bytes in GBK");
      fault.message_gbk = *gbk;
    }
  } else if (kind == "close") {
    auto bytes = number_arg(peer::kBlockSize / 2, false);
    if (!bytes) return fail("close takes the bytes sent before closing, e.g. close:256");
    fault.kind = FaultKind::kClose;
    fault.arg = *bytes;
  } else if (kind == "trickle") {
    auto ms = number_arg(1, false);
    if (!ms || *ms > 60000) return fail("trickle takes the milliseconds between bytes, e.g. trickle:2");
    fault.kind = FaultKind::kTrickle;
    fault.arg = *ms;
  } else {
    return fail("KIND is one of delay, silence, error, close, checksum, trickle");
  }

  if (function) {
    by_function_[*function] = fault;
  } else {
    every_ = fault;
  }
  return true;
}

// Stops at the first malformed line, but the faults of the lines before it stay in the plan. A '#'
// after the start of a line is part of the fault's text.
bool FaultPlan::AddFile(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the fault file " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so the number reported matches the one an editor
    // shows.
    ++number;
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
      text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.empty() || text[0] == '#') continue;
    std::string why;
    if (!Add(text, &why)) {
      *error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    }
  }
  return true;
}

// The pointer refers into the plan, so the plan must outlive its use, and a later Add for the same
// function changes the fault it points to.
const Fault* FaultPlan::Find(std::uint32_t function_number) const {
  auto it = by_function_.find(function_number);
  if (it != by_function_.end()) return &it->second;
  if (every_ && function_number != peer::kKeyExchangeFunction) return &*every_;
  return nullptr;
}

}  // namespace verez::sim
