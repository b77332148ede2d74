// A child process of the concurrency test: CONNECTIONS library connections
// on threads of their own against the echoing simulator on PORT.  Prints
// "ready" once every connection is made, waits for a line on standard
// input, then each thread sends REQUESTS requests carrying texts of its own
// and checks that every answer echoes its own text.  Exit code 0 when
// nothing was lost or crossed; the first mismatches are printed.
//   net_load_client PORT CONNECTIONS REQUESTS TAG
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net_support.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: net_load_client PORT CONNECTIONS REQUESTS TAG\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const int connections = std::atoi(argv[2]);
  const int requests = std::atoi(argv[3]);
  const std::string tag = argv[4];
  if (VQAPI_InitSystem(10) != 1) {
    std::fprintf(stderr, "the companion library is not on the search path\n");
    return 2;
  }

  std::vector<VQHandle> handles(static_cast<std::size_t>(connections));
  for (int i = 0; i < connections; ++i) {
    handles[static_cast<std::size_t>(i)] = verez::simtest::net::Connect(port, i);
    if (handles[static_cast<std::size_t>(i)] == 0) {
      std::fprintf(stderr, "connection %d failed\n", i);
      return 1;
    }
  }
  std::cout << "ready" << std::endl;
  std::string go;
  std::getline(std::cin, go);

  std::atomic<int> good{0};
  std::mutex print;
  int reported = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&, i] {
      // The handle is taken by the thread that uses it.
      std::int32_t slot = i;
      VQHandle h = 0;
      if (VQAPI_GetConnect_MT(&slot, &h) != 1) h = handles[static_cast<std::size_t>(i)];
      for (int n = 0; n < requests; ++n) {
        std::string text = tag + "-" + std::to_string(i) + "-" + std::to_string(n);
        verez::simtest::net::Echo e = verez::simtest::net::SendEcho(h, text);
        if (e.request_result == -4 && e.code == verez::simtest::net::kEchoCode && e.message == text) {
          ++good;
        } else {
          std::lock_guard<std::mutex> g(print);
          if (reported++ < 5)
            std::fprintf(stderr, "%s: result %d code %d message \"%s\"\n", text.c_str(),
                         e.request_result, e.code, e.message.c_str());
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < connections; ++i) {
    std::int32_t slot = i;
    VQAPI_Disconnect_MT(&slot);
  }
  std::cout << "good " << good.load() << std::endl;
  return good.load() == connections * requests ? 0 : 1;
}
