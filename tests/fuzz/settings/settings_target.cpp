#include "fuzz/settings/settings_target.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "sim/net/base_key.h"
#include "verez/settings.h"

namespace verez::fuzz {
namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr size_t kReadLimit = 64 * 1024;   // both readers read this much of a file
constexpr size_t kLongestLine = 4094;      // the library's read buffer holds 4095 bytes
constexpr size_t kLongestText = 80 * 1024;  // beyond the limit, and no more

class Input {
 public:
  Input(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ >= end_; }
  uint8_t Byte() { return empty() ? 0 : *p_++; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  // A length byte and that many bytes, as an environment variable holds
  // them: up to the first NUL.
  std::string Value() {
    const size_t n = Byte();
    std::string s;
    for (size_t i = 0; i < n && !empty(); ++i) s.push_back(static_cast<char>(Byte()));
    return s.substr(0, s.find('\0'));
  }
  std::string Text() {
    std::string s;
    while (!empty() && s.size() < kLongestText) {
      const uint8_t b = Byte();
      if (b == 0x01) {
        const size_t n = U16();
        const char c = static_cast<char>(Byte());
        s.append(std::min(n, kLongestText - s.size()), c == '\0' ? ' ' : c);
      } else {
        s.push_back(b == 0 ? '\n' : static_cast<char>(b));
      }
    }
    return s;
  }

 private:
  const uint8_t *p_;
  const uint8_t *end_;
};

// Sets or removes an environment variable for one input, and gives back
// what it was after it.
class EnvFor {
 public:
  EnvFor(const char *name, const std::optional<std::string> &value) : name_(name) {
    if (const char *was = std::getenv(name)) was_ = was;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvFor() {
    if (was_) {
      ::setenv(name_, was_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvFor(const EnvFor &) = delete;
  EnvFor &operator=(const EnvFor &) = delete;

 private:
  const char *name_;
  std::optional<std::string> was_;
};

// The file of one input, removed when the input is done.
struct RemovedAfter {
  std::string path;
  ~RemovedAfter() { std::remove(path.c_str()); }
};

const std::string &Directory() {
  static const std::string d = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return d;
}

// The path of the file with "./" steps up to `length` bytes (or none when
// it is shorter than that already).
std::string PathOf(const std::string &name, size_t length) {
  std::string path = Directory() + "/";
  if (length > path.size() + name.size()) {
    size_t fill = length - path.size() - name.size();
    if (fill % 2 == 1) {
      path += "/";
      --fill;
    }
    for (; fill > 0; fill -= 2) path += "./";
  }
  return path + name;
}

// The first 64 KiB of a file as both readers take them: one UTF-8
// byte-order mark at the very start passed over.
std::string Head(const std::string &text) {
  std::string head = text.substr(0, kReadLimit);
  if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) head.erase(0, 3);
  return head;
}

// What the library reads of a file: its head without the lines longer
// than its read buffer (the cut line at the limit included).
std::string Visible(const std::string &text) {
  const std::string head = Head(text);
  std::string out;
  size_t at = 0;
  while (at < head.size()) {
    size_t lf = head.find('\n', at);
    const size_t end = lf == std::string::npos ? head.size() : lf;
    if (end - at <= kLongestLine) out.append(head, at, (lf == std::string::npos ? end : lf + 1) - at);
    at = lf == std::string::npos ? head.size() : lf + 1;
  }
  return out;
}

}  // namespace

SettingsOutcome SettingsFile(const uint8_t *data, size_t size) {
  Input in(data, size);
  const uint8_t flags = in.Byte();
  std::optional<std::string> env_key, env_log;
  if (flags & 1) env_key = in.Value();
  if (flags & 2) env_log = in.Value();
  size_t path_length = 0;
  if (flags & 4) path_length = 960 + in.U16() % 128;  // around the 1024 bytes the library takes
  const std::string text = in.Text();

  static const std::string name = "verez-fuzz-settings-" + std::to_string(::getpid()) + ".ini";
  const std::string path = PathOf(name, path_length);
  {
    std::ofstream f(Directory() + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    Check(f.good());
  }
  const RemovedAfter gone{Directory() + "/" + name};
  EnvFor config("VEREZ_CONFIG", path);
  EnvFor key_setting("VEREZ_BASE_KEY", env_key);
  EnvFor log_setting("VEREZ_LOG", env_log);

  const std::string visible = Visible(text);
  const std::optional<std::string> sim_visible = sim::ConfigBaseKey(visible);
  const bool path_taken = path.size() < 1024;

  // The library's parser of a whole text and the simulator's agree.
  char value[64];
  const bool parsed = settings::ConfigValue(visible.c_str(), "base_key", value, sizeof value);
  Check(parsed == sim_visible.has_value());
  if (parsed) Check(sim_visible->substr(0, sizeof value - 1) == value);

  SettingsOutcome outcome;

  // The base key, by the library.
  uint8_t key[8] = {};
  const char *why = nullptr;
  outcome.key_from_library = settings::LoadBaseKey(key, &why);
  std::optional<std::string> expected;
  if (env_key) {
    if (sim::ValidBaseKey(*env_key)) expected = *env_key;
  } else if (path_taken && sim_visible && sim::ValidBaseKey(*sim_visible)) {
    expected = *sim_visible;
  }
  Check(outcome.key_from_library == expected.has_value());
  if (expected) {
    Check(std::memcmp(key, expected->data(), 8) == 0);
  } else {
    Check(why != nullptr && std::strlen(why) > 0);
    if (!env_key && path_taken)
      Check(std::strstr(why, sim_visible ? "not 8 printable" : "has no base_key") != nullptr);
  }

  // The base key, by the simulator, from the same settings: the same key
  // as the library's wherever no line is beyond the library's buffer.
  std::string sim_error;
  const std::optional<std::string> sim_key = sim::LoadBaseKey(&sim_error);
  std::optional<std::string> sim_expected;
  if (env_key) {
    if (sim::ValidBaseKey(*env_key)) sim_expected = *env_key;
  } else if (auto k = sim::ConfigBaseKey(Head(text)); k && sim::ValidBaseKey(*k)) {
    sim_expected = *k;
  }
  Check(sim_key == sim_expected);
  if (!sim_key) Check(!sim_error.empty());
  if (path_taken && visible == Head(text)) Check(sim_key == expected);

  // The log detail: the environment, else "log" in the file as the
  // library's parser reads the whole visible text.
  char detail[32];
  std::memset(detail, 0x5A, sizeof detail);
  outcome.log_from_library = settings::LoadLogDetail(detail, sizeof detail);
  char whole[32];
  bool log_expected = false;
  if (env_log) {
    log_expected = true;
    std::snprintf(whole, sizeof whole, "%s", env_log->c_str());
  } else if (path_taken) {
    log_expected = settings::ConfigValue(visible.c_str(), "log", whole, sizeof whole);
  }
  Check(outcome.log_from_library == log_expected);
  if (log_expected) Check(std::strcmp(detail, whole) == 0);
  return outcome;
}

}  // namespace verez::fuzz
