// A loopback trading server for tests that run the library in another
// process (the Windows build under Wine): the test peer with canned answers.
//
//   verez_peer_server --port-file FILE [--seconds N]
//
// Writes the port it listens on to FILE, serves until N seconds (default
// 120) have passed, then exits.  Answers: the fund-code query (function
// number 30000110) with a table of three funds; the counter query (30000240)
// with the number of connections that their client has ended, as its first
// field; every other request with the text answer "0".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "peer/server.h"

int main(int argc, char **argv) {
  const char *port_file = nullptr;
  int seconds = 120;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--port-file") == 0) port_file = argv[i + 1];
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
  }
  if (port_file == nullptr) {
    std::fprintf(stderr, "usage: %s --port-file FILE [--seconds N]\n", argv[0]);
    return 2;
  }
  using namespace verez::peer;
  // Set once the server exists; requests come only after that.
  std::atomic<const Server *> self{nullptr};
  Server server([&self](const Request &r, Reply &reply) {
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
