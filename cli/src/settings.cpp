#include "settings.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace verez::cli {
namespace {

constexpr std::size_t kConfigReadLimit = 64 * 1024;

std::string Trim(const std::string &s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

const char *Env(const char *name) {
  const char *v = std::getenv(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// The first of: the option, the environment variable, the file's key.
std::optional<std::string> Pick(const std::optional<std::string> &option, const char *env,
                                const std::map<std::string, std::string> &file,
                                const char *key) {
  if (option) return option;
  if (const char *v = Env(env)) return std::string(v);
  auto it = file.find(key);
  if (it != file.end()) return it->second;
  return std::nullopt;
}

std::vector<std::string> SplitList(const std::string &text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    item = Trim(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> ReadConfig(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read the configuration file " + path);
  // The first 64 KiB, as the library and the simulator read the same file:
  // a path that names something endless (/dev/zero) or huge is not read on.
  std::string text(kConfigReadLimit, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A folder opens as a file does; its read fails.
  if (file.bad()) throw std::runtime_error("cannot read the configuration file " + path);
  text.resize(static_cast<std::size_t>(file.gcount()));
  // One UTF-8 byte-order mark at the very start (Notepad writes one) is
  // passed over, as the library passes over it: it would hide the name on
  // the first line.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::istringstream in(text);
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '[') continue;
    const auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    // The first line that names a setting counts, as the library reads it.
    values.emplace(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
  }
  return values;
}

Server ParseServer(const std::string &text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    throw std::invalid_argument("server \"" + text + "\" is not HOST:PORT (e.g. 127.0.0.1:7708)");
  Server s;
  s.host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  char *end = nullptr;
  const long p = std::strtol(port.c_str(), &end, 10);
  if (*end != '\0' || p < 1 || p > 65535)
    throw std::invalid_argument("server \"" + text + "\": the port must be a number from 1 to 65535");
  s.port = static_cast<int>(p);
  in_addr addr{};
  if (inet_pton(AF_INET, s.host.c_str(), &addr) != 1) {
    // The library takes dotted IPv4 only: resolve a name here.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(s.host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
      throw std::invalid_argument("server \"" + text + "\": no IPv4 address for " + s.host);
    char dotted[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr, dotted,
              sizeof dotted);
    freeaddrinfo(found);
    s.host = dotted;
  }
  return s;
}

Settings Resolve(const GivenOptions &given) {
  Settings s;
  // The configuration file: --config, else VEREZ_CONFIG (the file the
  // library reads its base key from, so that one file serves both).
  std::map<std::string, std::string> file;
  // A file named on the command line must be there; one named by
  // VEREZ_CONFIG is read when it is (the library reports a missing one as
  // a missing base key).
  if (given.config) {
    s.config = *given.config;
    file = ReadConfig(s.config);
  } else if (const char *v = Env("VEREZ_CONFIG")) {
    s.config = v;
    try {
      file = ReadConfig(s.config);
    } catch (const std::runtime_error &) {
    }
  }

  std::vector<std::string> servers = given.servers;
  if (servers.empty()) {
    if (const char *v = Env("VEREZ_SERVERS")) {
      servers = SplitList(v);
    } else if (auto it = file.find("servers"); it != file.end()) {
      servers = SplitList(it->second);
    }
  }
  if (servers.empty()) servers.push_back("127.0.0.1:7708");
  if (servers.size() > 3)
    throw std::invalid_argument("at most three servers can be given (" +
                                std::to_string(servers.size()) + " were)");
  for (const std::string &t : servers) s.servers.push_back(ParseServer(t));

  std::optional<std::string> timeout;
  if (given.timeout) timeout = std::to_string(*given.timeout);
  timeout = Pick(timeout, "VEREZ_TIMEOUT", file, "timeout");
  if (timeout) {
    char *end = nullptr;
    const long t = std::strtol(timeout->c_str(), &end, 10);
    if (*end != '\0' || t < 1 || t > 3600)
      throw std::invalid_argument("timeout \"" + *timeout + "\" is not a number of seconds from 1 to 3600");
    s.timeout = static_cast<int>(t);
  }
  s.teller = Pick(given.teller, "VEREZ_TELLER", file, "teller").value_or("");
  s.teller_name = Pick(given.teller_name, "VEREZ_TELLER_NAME", file, "teller_name").value_or("");
  s.branch = Pick(given.branch, "VEREZ_BRANCH", file, "branch").value_or("");
  s.terminal = Pick(given.terminal, "VEREZ_TERMINAL", file, "terminal").value_or("");
  s.account = Pick(given.account, "VEREZ_ACCOUNT", file, "account").value_or("");
  s.log_dir = Pick(given.log_dir, "VEREZ_LOG_DIR", file, "log_dir").value_or("");
  if (auto mode = Pick(given.mode, "VEREZ_MODE", file, "mode")) {
    if (mode->size() != 1 || (*mode)[0] < '0' || (*mode)[0] > '9')
      throw std::invalid_argument("operation mode \"" + *mode + "\" is not one digit");
    s.mode = (*mode)[0];
  }
  return s;
}

}  // namespace verez::cli
