#include "fuzz/cli/cli_target.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "catalog.h"
#include "commands.h"
#include "session.h"
#include "settings.h"
#include "table.h"
#include "text.h"

namespace verez::clifuzz {
namespace {

using namespace verez::cli;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The pieces of the input after `from`, split at NULs as argv splits them.
std::vector<std::string> Pieces(const uint8_t *data, size_t size, size_t from) {
  std::vector<std::string> out(1);
  for (size_t i = from; i < size; ++i) {
    if (data[i] == 0) {
      out.emplace_back();
    } else {
      out.back().push_back(static_cast<char>(data[i]));
    }
  }
  return out;
}

bool Digits(const std::string &s, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Digits with at most two decimal places.
bool IsAmount(const std::string &s) {
  const size_t dot = s.find('.');
  if (dot == std::string::npos) return Digits(s, 0, s.size());
  return Digits(s, 0, dot) && s.size() - dot - 1 <= 2 && Digits(s, dot + 1, s.size());
}

// YYYYMMDD of a day of the calendar, in the years 1900 to 2099.
bool IsDate(const std::string &s) {
  if (s.size() != 8 || !Digits(s, 0, 8)) return false;
  const int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(4, 2)), d = std::stoi(s.substr(6, 2));
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return y >= 1900 && y <= 2099 && m >= 1 && m <= 12 && d >= 1 && d <= days[m - 1];
}

// A whole number as strtoll and strtoull read it (leading white space, a
// sign, digits), without their limits: false when it is none.
bool WholeNumber(const std::string &s, __int128 *value) {
  size_t i = 0;
  while (i < s.size() && std::strchr(" \t\n\v\f\r", s[i]) != nullptr && s[i] != '\0') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  __int128 v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > (static_cast<__int128>(1) << 70)) v = static_cast<__int128>(1) << 70;  // far out of range
  }
  *value = negative ? -v : v;
  return true;
}

// A session that stops where it would connect: its teller text is not UTF-8.
Settings StoppingSettings() {
  Settings s;
  s.servers = {{"127.0.0.1", 9}};
  s.teller = "\xFF";
  return s;
}

// no_password: VEREZ_FUNDS_PASSWORD is empty, which counts as not set, and
// with no terminal to ask it on a command that needs it stops at setup.
Ending Run(const std::function<void(Session &)> &run, bool no_password = false) {
  Session session(StoppingSettings(), false);
  try {
    run(session);
  } catch (const Failure &f) {
    if (no_password && f.exit == kSetup) {
      Check(std::strstr(f.what(), "is needed and") != nullptr);
      return Ending::kRefused;
    }
    Check(f.exit == kUsage);
    Check(std::strlen(f.what()) > 0);
    return std::strncmp(f.what(), "--teller: ", 10) == 0 ? Ending::kReachedConnect : Ending::kRefused;
  }
  std::abort();  // nothing is run without a connection
}

// Sets the environment variables of one input and gives back what they were.
class Environment {
 public:
  void Set(const char *name, const char *value) {
    const char *was = std::getenv(name);
    saved_.push_back({name, was ? std::optional<std::string>(was) : std::nullopt});
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first, it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first);
      }
    }
  }

 private:
  std::vector<std::pair<const char *, std::optional<std::string>>> saved_;
};

// The file of one input, removed when the input is done.
struct RemovedAfter {
  std::string path;
  ~RemovedAfter() { std::remove(path.c_str()); }
};

std::string TempFile(const char *what) {
  return (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/verez-fuzz-cli-") +
         what + "-" + std::to_string(::getpid());
}

Ending OneField(const uint8_t *data, size_t size) {
  const auto &commands = Commands();
  const Command &c = commands[(size > 1 ? data[1] : 0) % commands.size()];
  if (c.fields.empty()) return Ending::kTaken;
  const Field &f = c.fields[(size > 2 ? data[2] : 0) % c.fields.size()];
  if (f.kind == Input::Fixed) return Ending::kTaken;  // a constant, never typed
  const std::string value = Pieces(data, size, 3)[0];

  // The record exactly as large as the command's, every byte marked.
  const size_t record_size = std::max(c.input_size, sizeof(RequestRecord));
  auto record = std::make_unique<uint8_t[]>(record_size);
  std::memset(record.get(), 0xA5, record_size);
  try {
    PutField(f, value, record.get());
  } catch (const Failure &e) {
    Check(e.exit == kUsage);
    switch (f.kind) {
      case Input::Amount: Check(!(value.empty() || IsAmount(value)) || value.size() + 1 > f.width); break;
      case Input::Date: Check(!value.empty() && !IsDate(value)); break;
      case Input::Char:
        Check(value.size() != 1 || value[0] < '!' || static_cast<unsigned char>(value[0]) > 0x7E);
        break;
      default: break;
    }
    return Ending::kRefused;
  }
  for (size_t i = 0; i < record_size; ++i)
    if (i < f.offset || i >= f.offset + f.width) Check(record[i] == 0xA5);
  const uint8_t *slot = record.get() + f.offset;
  // A text slot: the text, then NULs; the whole text is there.
  auto holds = [&](const std::string &bytes) {
    Check(bytes.size() <= f.width);
    Check(std::memcmp(slot, bytes.data(), bytes.size()) == 0);
    for (size_t i = bytes.size(); i < f.width; ++i) Check(slot[i] == 0);
  };
  switch (f.kind) {
    case Input::Char:
      Check(value.size() == 1 && slot[0] == static_cast<uint8_t>(value[0]));
      break;
    case Input::Int32: {
      int32_t n;
      std::memcpy(&n, slot, sizeof n);
      __int128 v = 0;
      Check(WholeNumber(value, &v) && v == n);
      break;
    }
    case Input::Amount:
      Check(value.empty() || IsAmount(value));
      holds(value);
      break;
    case Input::Date:
      Check(value.empty() || IsDate(value));
      holds(value);
      break;
    case Input::Text:
    case Input::Account:
    case Input::Password: {
      const std::string gbk = Utf8ToGbk(value);
      if (f.fills_slot && gbk.size() == f.width) {
        Check(std::memcmp(slot, gbk.data(), gbk.size()) == 0);
      } else {
        holds(gbk);
      }
      break;
    }
    case Input::Fixed: break;
  }
  return Ending::kTaken;
}

Ending RawRequest(const uint8_t *data, size_t size) {
  const auto &types = RequestTypes();
  const uint32_t type = size > 1 && data[1] >= 0xF0 ? data[1] : types[(size > 1 ? data[1] : 0) % types.size()].type;
  const std::vector<std::string> assignments = Pieces(data, size, 2);
  return Run([&](Session &s) { RunRequest(type, assignments, s); });
}

Ending WholeCommand(const uint8_t *data, size_t size) {
  const auto &commands = Commands();
  const Command &c = commands[(size > 1 ? data[1] : 0) % commands.size()];
  std::vector<std::string> pieces = Pieces(data, size, 2);
  Environment env;
  // The password is never asked on a terminal here.
  env.Set("VEREZ_FUNDS_PASSWORD", pieces.back().c_str());
  Values values;
  for (size_t i = 0; i + 1 < pieces.size() && i < c.fields.size(); ++i)
    if (!pieces[i].empty()) values[c.fields[i].name] = pieces[i];
  return Run([&](Session &s) { RunCommand(c, values, s); }, pieces.back().empty());
}

// The hosts of a servers list that getaddrinfo would look up by name: an
// input with one of them keeps its servers on the command line instead,
// so that the target never asks a name server.
bool LooksUpNames(const std::string &list) {
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    const size_t colon = item.rfind(':');
    if (colon == std::string::npos) continue;
    std::string host = item.substr(0, colon);
    host.erase(0, host.find_first_not_of(" \t\r"));
    in_addr a{};
    if (!host.empty() && inet_pton(AF_INET, host.c_str(), &a) != 1) return true;
  }
  return false;
}

Ending ConfigurationFile(const uint8_t *data, size_t size) {
  static const std::string path = TempFile("ini");
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (size > 1) f.write(reinterpret_cast<const char *>(data + 1), static_cast<std::streamsize>(size - 1));
    Check(f.good());
  }
  const RemovedAfter gone{path};
  Environment env;
  for (const char *name : {"VEREZ_CONFIG", "VEREZ_SERVERS", "VEREZ_TIMEOUT", "VEREZ_TELLER",
                           "VEREZ_TELLER_NAME", "VEREZ_BRANCH", "VEREZ_TERMINAL", "VEREZ_ACCOUNT",
                           "VEREZ_LOG_DIR", "VEREZ_MODE"})
    env.Set(name, nullptr);
  GivenOptions given;
  given.config = path;
  const auto file = ReadConfig(path);
  if (auto it = file.find("servers"); it != file.end() && LooksUpNames(it->second))
    given.servers = {"127.0.0.1:7708"};
  Settings s;
  try {
    s = Resolve(given);
  } catch (const std::invalid_argument &e) {
    Check(std::strlen(e.what()) > 0);
    return Ending::kRefused;
  }
  Check(!s.servers.empty() && s.servers.size() <= 3);
  for (const Server &server : s.servers) {
    in_addr a{};
    Check(inet_pton(AF_INET, server.host.c_str(), &a) == 1);
    Check(server.port >= 1 && server.port <= 65535);
  }
  Check(s.timeout >= 1 && s.timeout <= 3600);
  Check(s.mode >= '0' && s.mode <= '9');
  Check(s.config == path);
  return Ending::kTaken;
}

Ending Money(const uint8_t *data, size_t size) {
  const uint8_t how = size > 1 ? data[1] : 0;
  const bool small = how & 1;
  const std::string text = Pieces(data, size, 2)[0];
  if (!(how & 2)) {
    const Result r = MoneyParse(text, small);
    Check(r.rows.size() == 1 && r.rows[0].size() == r.columns.size());
    return Ending::kTaken;
  }
  Result r;
  try {
    r = MoneyFormat(text, small);
  } catch (const Failure &f) {
    Check(f.exit == kUsage);
    return Ending::kRefused;
  }
  // A value taken is the number typed, in the range of its type: SmallMoney
  // a signed 32-bit word, Money a 64-bit word written signed or unsigned.
  __int128 typed = 0;
  Check(WholeNumber(text, &typed));
  if (small) {
    Check(typed >= INT32_MIN && typed <= INT32_MAX);
    Check(r.rows.at(0).at(0) == text);
  } else {
    Check(typed >= -(static_cast<__int128>(1) << 63) && typed < (static_cast<__int128>(1) << 64));
    const uint64_t raw = std::stoull(r.rows.at(0).at(0));
    Check(raw == static_cast<uint64_t>(typed));
  }
  return Ending::kTaken;
}

Ending Printed(const uint8_t *data, size_t size) {
  const std::vector<std::string> pieces = Pieces(data, size, 1);
  Result r;
  r.columns = {{"text", "Text", Kind::Text}, {"number", "Number", Kind::Number},
               {"amount", "Amount", Kind::Amount}};
  r.single = pieces.size() <= 3;
  for (size_t i = 0; i < pieces.size(); i += 3) {
    std::vector<std::string> row;
    for (size_t k = 0; k < 3; ++k) row.push_back(i + k < pieces.size() ? pieces[i + k] : "");
    r.rows.push_back(row);
  }
  std::ostringstream table, json, csv;
  PrintTable(table, r);
  PrintCsv(csv, r);
  PrintJson(json, r);
  const auto doc = nlohmann::ordered_json::parse(json.str());  // throws when it is not JSON
  const auto &first = r.single ? doc : doc.at(0);
  // A text that is UTF-8 comes back as it was given.
  const std::string &text = r.rows[0][0];
  bool utf8 = true;
  try {
    (void)nlohmann::json(text).dump();
  } catch (const nlohmann::json::type_error &) {
    utf8 = false;
  }
  Check(first.at("text").is_string());
  if (utf8) Check(first.at("text").get<std::string>() == text);
  return Ending::kTaken;
}

}  // namespace

Ending CliInput(const uint8_t *data, size_t size) {
  switch ((size > 0 ? data[0] : 0) % 6) {
    case 0: return OneField(data, size);
    case 1: return RawRequest(data, size);
    case 2: return WholeCommand(data, size);
    case 3: return ConfigurationFile(data, size);
    case 4: return Money(data, size);
    default: return Printed(data, size);
  }
}

}  // namespace verez::clifuzz
