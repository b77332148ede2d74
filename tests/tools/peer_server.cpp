// A loopback trading server for tests that run the library in another
// process (the Windows build under Wine): the test peer with canned answers.
//
//   verez_peer_server --port-file FILE [--seconds N] [--script SCRIPT]
//
// Writes the port it listens on to FILE, serves until N seconds (default
// 120) have passed, then exits.  Answers: the fund-code query (function
// number 30000110) with a table of three funds; the counter query (30000240)
// with the number of connections that their client has ended, as its first
// field; every other request with the text answer "0".
//
// With --script, SCRIPT is read again for every request (a test replaces
// it between requests), and its lines for the request's function number
// (or "*", for any number without lines of its own) are the answer:
//   NUMBER block FLAGS ERROR_FLAG HEX   one answer block: byte 9, bytes
//                                       46..47, the payload in hex ("-": none)
//   NUMBER close                        close the connection (after the blocks)
//   NUMBER silent                       send nothing for the request (its blocks neither)
// A request without lines is answered as above.  A missing file is a
// script without lines.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer/server.h"

namespace {

using namespace verez::peer;

std::string FromHex(const std::string &hex) {
  std::string out;
  if (hex == "-") return out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Plays the script's answer to a request of `function`; false when the
// script has no lines for it.
bool Scripted(const char *script, std::uint32_t function, Reply &reply) {
  std::ifstream f(script);
  std::vector<std::string> own, any;
  for (std::string line; std::getline(f, line);) {
    std::istringstream in(line);
    std::string number;
    in >> number;
    if (number == std::to_string(function)) own.push_back(line);
    else if (number == "*") any.push_back(line);
  }
  const std::vector<std::string> &lines = own.empty() ? any : own;
  if (lines.empty()) return false;
  std::vector<AnswerBlock> blocks;
  bool close = false, silent = false;
  for (const std::string &line : lines) {
    std::istringstream in(line);
    std::string number, what, hex;
    unsigned flags = 0, error_flag = 0;
    in >> number >> what;
    if (what == "block" && in >> flags >> error_flag >> hex) {
      AnswerBlock b;
      b.flags = static_cast<std::uint8_t>(flags);
      b.error_flag = static_cast<std::uint16_t>(error_flag);
      b.payload = FromHex(hex);
      blocks.push_back(std::move(b));
    } else if (what == "close") {
      close = true;
    } else if (what == "silent") {
      silent = true;
    }
  }
  if (!silent && !blocks.empty()) reply.Send(blocks);
  if (close) reply.Close();
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const char *port_file = nullptr;
  const char *script = nullptr;
  int seconds = 120;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--port-file") == 0) port_file = argv[i + 1];
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--script") == 0) script = argv[i + 1];
  }
  if (port_file == nullptr) {
    std::fprintf(stderr, "usage: %s --port-file FILE [--seconds N] [--script SCRIPT]\n", argv[0]);
    return 2;
  }
  // Set once the server exists; requests come only after that.
  std::atomic<const Server *> self{nullptr};
  Server server([&self, script](const Request &r, Reply &reply) {
    if (script != nullptr && Scripted(script, r.function_number, reply)) return;
    if (r.function_number == 30000240) {
      int ended = 0;
      for (const ConnectionInfo &c : self.load()->Connections()) ended += c.ended_by_client ? 1 : 0;
      reply.Send(TextAnswer({std::to_string(ended)}));
    } else if (r.function_number == 30000110) {
      reply.Send(TableAnswer({{"JJDM", 6}, {"JJMC", 8}, {"ZTBZ", 1}, {"JJJG", 10}},
                             {{"000001", "FUND A", "0", "1.0123"},
                              {"000002", "FUND B", "1", "2.5"},
                              {"000003", "FUND C", "0", "0.9"}}));
    } else {
      reply.Send(TextAnswer({"0"}));
    }
  });
  self = &server;
  {
    std::ofstream f(port_file);
    f << server.port() << "\n";
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}
