/*
 * Walks a fixed chain of settings for the key and stops at the first source that is present, not
 * the first that is valid: a malformed key in the environment, or a configuration file without
 * one, ends the search with an error. A file goes through reading, line parsing and the format
 * check in turn, and each stage that fails writes its own message.
 */
#include "sim/net/base_key.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace verez::sim {
namespace {

constexpr std::size_t kMaxConfigBytes = 64 * 1024;  // a settings file, not a database

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// nullopt when the file cannot be read.  One UTF-8 byte-order mark at the
// very start (Notepad writes one) is passed over, as the library passes
// over it: it would hide the name on the first line.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxConfigBytes, '\0');
  // A file shorter than the buffer ends the read with the fail and end-of-file bits set, which is
  // normal here, so only bad() counts as an error and gcount() gives the real length. Text past 64
  // KiB is not looked at.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}

std::optional<std::string> KeyFromFile(const std::filesystem::path& path, std::string* error) {
  std::optional<std::string> text = ReadSmallFile(path);
  if (!text) {
    *error = "cannot read the configuration file " + path.string();
    return std::nullopt;
  }
  std::optional<std::string> key = ConfigBaseKey(*text);
  if (!key) {
    *error = "the configuration file " + path.string() + " has no base_key";
    return std::nullopt;
  }
  if (!ValidBaseKey(*key)) {
    *error = "base_key in " + path.string() + " is not 8 printable ASCII characters";
    return std::nullopt;
  }
  return key;
}

}  // namespace

std::optional<std::string> ConfigBaseKey(std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Moves only the view, so line stays valid. A last line without a newline consumes the rest
    // and ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The first '=' splits the line and later ones belong to the value: "base_key = ab=cdefg"
    // gives "ab=cdefg".
    if (Trim(line.substr(0, eq)) == "base_key") return std::string(Trim(line.substr(eq + 1)));
  }
  return std::nullopt;
}

bool ValidBaseKey(std::string_view key) {
  if (key.size() != 8) return false;
  for (char c : key) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  return true;
}

std::optional<std::string> LoadBaseKey(std::string* error) {
  // A variable that is set but empty fails the check here, whereas an empty VEREZ_CONFIG below
  // counts as unset.
  if (const char* env = std::getenv("VEREZ_BASE_KEY")) {
    if (!ValidBaseKey(env)) {
      *error = "VEREZ_BASE_KEY is not 8 printable ASCII characters";
      return std::nullopt;
    }
    return std::string(env);
  }
  const char* named = std::getenv("VEREZ_CONFIG");
  if (named != nullptr && named[0] != '\0') return KeyFromFile(named, error);

  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(exe.parent_path() / "verez.ini");
  candidates.push_back(std::filesystem::current_path(ec) / "verez.ini");
  // The first file that exists decides, even when it holds no base_key.
  for (const auto& path : candidates) {
    if (std::filesystem::exists(path, ec)) return KeyFromFile(path, error);
  }
  *error = "no base key: set VEREZ_BASE_KEY, or base_key in the file named by VEREZ_CONFIG "
           "or in verez.ini beside verez-sim or in the current directory";
  return std::nullopt;
}

}  // namespace verez::sim
