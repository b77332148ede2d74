#include "verez/settings.h"

#include <cstring>

#include "platform/platform.h"

namespace verez::settings {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// 8 printable ASCII characters (the space included).
bool ValidKey(const char *text, size_t length) {
  if (length != 8) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The path of the configuration file: the one VEREZ_CONFIG names, when it
// is set and not empty; otherwise "verez.ini" beside the library file.
// false (and *why) when there is none.
bool ConfigPath(char (&path)[1024], const char **why) {
  size_t n = 0;
  if (platform::GetEnvironment("VEREZ_CONFIG", path, sizeof path, &n) && n > 0) {
    if (n + 1 > sizeof path) {
      *why = "base key setting: the path in VEREZ_CONFIG is too long";
      return false;
    }
    return true;
  }
  if (!platform::LibraryDirectory(path, sizeof path - 10)) {
    *why = "base key setting: the directory of the library cannot be found";
    return false;
  }
  std::strcat(path, "verez.ini");
  return true;
}

// A settings file is read up to this many bytes, as the simulator reads
// it: a path that names something endless (/dev/zero, a device) or huge
// cannot hold the connecting thread.
constexpr uint64_t kConfigReadLimit = 64 * 1024;

// The UTF-8 byte-order mark that Windows Notepad writes at the start of a
// file.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Looks for `name` in the first kConfigReadLimit bytes of the configuration
// file at `path`, read a buffer at a time: ConfigValue sees whole lines
// only, and a line longer than the buffer is passed over.  One byte-order
// mark at the very start of the file is passed over, so that it does not
// hide the name on the first line.  -1 when the file cannot be read, 0 when
// no line names the value, 1 when found.
int FileValue(const char *path, const char *name, char *value, size_t capacity) {
  char text[4096];
  uint64_t offset = 0;
  bool in_long_line = false;  // the bytes up to the next line feed are passed over
  for (;;) {
    // At the limit the read comes out short, and its bytes are taken as
    // the file's last.
    const uint64_t left = kConfigReadLimit - offset;
    const size_t room = left + 1 < sizeof text ? static_cast<size_t>(left + 1) : sizeof text;
    const long n = platform::ReadFileAt(path, offset, text, room);
    if (n < 0) return offset == 0 ? -1 : 0;
    const size_t read = static_cast<size_t>(n);
    if (offset == 0 && read >= 3 && std::memcmp(text, kByteOrderMark, 3) == 0) {
      offset = 3;  // the file read as if it began after the mark
      continue;
    }
    const char *start = text;
    if (in_long_line) {
      const char *lf = static_cast<const char *>(std::memchr(text, '\n', read));
      if (lf == nullptr) {
        if (read + 1 < sizeof text) return 0;
        offset += read;
        continue;
      }
      start = lf + 1;
      in_long_line = false;
    }
    if (read + 1 < sizeof text) return ConfigValue(start, name, value, capacity) ? 1 : 0;
    // A full buffer: its lines up to the last line feed now, the rest read
    // again at the start of the next buffer.
    char *last_lf = text + read;
    while (last_lf > start && last_lf[-1] != '\n') --last_lf;
    if (last_lf == start) {
      if (start == text) in_long_line = true;
      offset += start == text ? read : static_cast<size_t>(start - text);
      continue;
    }
    *last_lf = '\0';
    if (ConfigValue(start, name, value, capacity)) return 1;
    offset += static_cast<size_t>(last_lf - text);
  }
}

}  // namespace

bool LoadLogDetail(char *value, size_t capacity) {
  if (capacity == 0) return false;
  size_t length = 0;
  if (platform::GetEnvironment("VEREZ_LOG", value, capacity, &length)) return true;
  char path[1024];
  const char *why = nullptr;
  if (!ConfigPath(path, &why)) return false;
  return FileValue(path, "log", value, capacity) == 1;
}

bool ConfigValue(const char *text, const char *name, char *value, size_t capacity) {
  const size_t name_length = std::strlen(name);
  const char *line = text;
  while (*line != '\0') {
    const char *end = std::strchr(line, '\n');
    if (end == nullptr) end = line + std::strlen(line);
    const char *p = line;
    while (p < end && IsSpace(*p)) ++p;
    if (p < end && *p != '#' && *p != ';' && *p != '[') {
      const char *eq = static_cast<const char *>(std::memchr(p, '=', end - p));
      if (eq != nullptr) {
        const char *k_end = eq;
        while (k_end > p && IsSpace(k_end[-1])) --k_end;
        if (static_cast<size_t>(k_end - p) == name_length &&
            std::strncmp(p, name, name_length) == 0) {
          const char *v = eq + 1;
          const char *v_end = end;
          while (v < v_end && IsSpace(*v)) ++v;
          while (v_end > v && IsSpace(v_end[-1])) --v_end;
          size_t n = static_cast<size_t>(v_end - v);
          if (n + 1 > capacity) n = capacity - 1;
          std::memcpy(value, v, n);
          value[n] = '\0';
          return true;
        }
      }
    }
    line = *end == '\0' ? end : end + 1;
  }
  return false;
}

bool LoadBaseKey(uint8_t (&key)[8], const char **why) {
  char env[9];
  size_t n = 0;
  if (platform::GetEnvironment("VEREZ_BASE_KEY", env, sizeof env, &n)) {
    if (!ValidKey(env, n)) {
      *why = "base key setting VEREZ_BASE_KEY is not 8 printable ASCII characters";
      return false;
    }
    std::memcpy(key, env, 8);
    return true;
  }

  char path[1024];
  if (!ConfigPath(path, why)) return false;

  char value[64];
  const int found = FileValue(path, "base_key", value, sizeof value);
  if (found < 0) {
    *why = "base key setting: no VEREZ_BASE_KEY and the configuration file cannot be read";
    return false;
  }
  if (found == 0) {
    *why = "base key setting: the configuration file has no base_key";
    return false;
  }
  if (!ValidKey(value, std::strlen(value))) {
    *why = "base key setting: base_key in the configuration file is not 8 printable ASCII characters";
    return false;
  }
  std::memcpy(key, value, 8);
  return true;
}

}  // namespace verez::settings
