// The tool's settings: command-line options, then the environment, then
// the configuration file, then the defaults.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace verez::cli {

struct Server {
  std::string host;  // dotted IPv4
  int port = 0;
};

struct Settings {
  std::vector<Server> servers;  // one to three
  int timeout = 10;             // answer timeout, seconds
  std::string teller;           // GyInfo teller1: at most 6 bytes in GBK
  std::string teller_name;      // GyInfo teller2: at most 20 bytes in GBK
  std::string branch;           // GyInfo header1: at most 4 bytes in GBK
  std::string terminal;         // GyInfo header2: at most 10 bytes in GBK
  char mode = '3';              // operation mode character
  std::string account;          // default funds account
  std::string log_dir;          // where the library writes its activity log
  std::string config;           // the configuration file read, if any
};

// What the user gave on the command line; empty ones fall back.
struct GivenOptions {
  std::vector<std::string> servers;
  std::optional<int> timeout;
  std::optional<std::string> teller, teller_name, branch, terminal, mode, account, log_dir,
      config;
};

// Reads "name = value" lines ('#' and ';' start comments, [sections] are
// ignored, one UTF-8 byte-order mark at the very start passed over), the
// format of the library's own verez.ini.
std::map<std::string, std::string> ReadConfig(const std::string &path);

// "HOST:PORT"; a host name is resolved to its IPv4 address.  Throws
// std::invalid_argument with a message for the user.
Server ParseServer(const std::string &text);

// Resolves every setting.  Throws std::invalid_argument (bad value) or
// std::runtime_error (configuration file unreadable).
Settings Resolve(const GivenOptions &given);

}  // namespace verez::cli
