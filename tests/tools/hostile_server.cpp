// Loopback trading servers that misbehave, for the bounded waits of a
// library that runs in another process (the Windows build under Wine).
//
//   verez_hostile_server --port-file FILE [--seconds N]
//
// Writes one line "NAME PORT" per server to FILE, serves until N seconds
// (default 300) have passed, then exits.  Every server but "silent" runs
// the key exchange; each misbehaves on its first connection only and
// answers every request of a later one with the text answer holding the
// connection's index, so that a host sees that it was connected again.
//   silent    the first three key exchanges are never answered
//   stall     the first 200 bytes of an answer block, then silence
//   trickle   an answer block one byte a second
//   noanswer  requests are read and never answered
//   noread    answers ahead for 20000 requests, then nothing more is read
//             (the accepted socket's receive buffer is 4 KiB)
//   dropsyn   a listener whose one-place backlog is taken: a connect to it
//             is never answered
//   good      every connection answered
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peer/server.h"

using namespace verez::peer;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// The handler of a server that misbehaves on its first connection.
Handler FirstConnection(void (*act)(Reply &)) {
  return [act](const Request &, Reply &reply) {
    if (reply.connection() == 0) {
      act(reply);
    } else {
      reply.Send(TextAnswer({std::to_string(reply.connection())}));
    }
  };
}

void Stall(Reply &reply) {
  const Block b = reply.Encode(TextAnswer({"0", "stalled"})[0]);
  reply.SendRaw(b.data(), 200);
  reply.Delay(seconds(120));
}

void Trickle(Reply &reply) {
  const Block b = reply.Encode(TextAnswer({"0", "trickled"})[0]);
  for (size_t i = 0; i < b.size() && reply.SendRaw(b.data() + i, 1); ++i) {
    reply.Delay(seconds(1));
  }
}

void NoAnswer(Reply &) {}

void NoRead(Reply &reply) {
  const Block answer = reply.Encode(TextAnswer({"0"})[0]);
  for (int i = 0; i < 20000 && reply.SendRaw(answer.data(), answer.size()); ++i) {
  }
  reply.Delay(seconds(300));
}

// A listener on 127.0.0.1 whose backlog of one is taken by a connection
// that is never accepted: Linux drops the SYNs of further connects.
int FullListener(int *taker, uint16_t *port) {
  const int full = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (full < 0 || ::bind(full, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      ::listen(full, 0) != 0 || ::getsockname(full, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    return -1;
  }
  *taker = ::socket(AF_INET, SOCK_STREAM, 0);
  if (*taker < 0 || ::connect(*taker, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return -1;
  *port = ntohs(a.sin_port);
  return full;
}

}  // namespace

int main(int argc, char **argv) {
  const char *port_file = nullptr;
  int lifetime = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--port-file") == 0) port_file = argv[i + 1];
    if (std::strcmp(argv[i], "--seconds") == 0) lifetime = std::atoi(argv[i + 1]);
  }
  if (port_file == nullptr) {
    std::fprintf(stderr, "usage: %s --port-file FILE [--seconds N]\n", argv[0]);
    return 2;
  }
  ServerOptions silent_options;
  silent_options.key_exchange = KeyExchange::kSilent;
  Server silent({}, silent_options);
  Server stall(FirstConnection(Stall));
  Server trickle(FirstConnection(Trickle));
  Server noanswer(FirstConnection(NoAnswer));
  ServerOptions small_buffer;
  small_buffer.receive_buffer = 4096;
  Server noread(FirstConnection(NoRead), small_buffer);
  Server good([](const Request &, Reply &reply) {
    reply.Send(TextAnswer({std::to_string(reply.connection())}));
  });
  int taker = -1;
  uint16_t dropsyn_port = 0;
  const int full = FullListener(&taker, &dropsyn_port);
  if (full < 0) {
    std::perror("hostile server: the full listener");
    return 1;
  }
  // After the three silent key exchanges, the server answers them.
  std::thread answer_later([&silent, lifetime] {
    if (silent.WaitForConnections(3, seconds(lifetime))) {
      silent.SetKeyExchange(KeyExchange::kAnswer);
    }
  });
  {
    // Written whole under another name, then renamed: a reader that finds
    // the file finds every line.
    const std::string partial = std::string(port_file) + ".partial";
    std::ofstream f(partial);
    f << "silent " << silent.port() << "\n"
      << "stall " << stall.port() << "\n"
      << "trickle " << trickle.port() << "\n"
      << "noanswer " << noanswer.port() << "\n"
      << "noread " << noread.port() << "\n"
      << "dropsyn " << dropsyn_port << "\n"
      << "good " << good.port() << "\n";
    f.close();
    std::rename(partial.c_str(), port_file);
  }
  std::this_thread::sleep_for(seconds(lifetime));
  answer_later.join();
  ::close(taker);
  ::close(full);
  return 0;
}
