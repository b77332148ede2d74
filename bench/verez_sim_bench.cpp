// Load driver of the simulator: requests per second and p50/p99 latency of
// purchase + order query pairs sent through the library by 1, 16 and 256
// concurrent connections, against an in-process verez::sim::Server on a
// fresh book in a temporary folder.
//
// Each level runs twice in the same run:
//   book    every request answered by the SQLite book (one transaction
//           each, synchronous=FULL: a purchase waits for its commit);
//   replay  the baseline: the same answers, recorded from the book at the
//           first request of each function, sent again without store work,
//           so that the difference is what the store costs.
// The library serves at most 100 connections in a process, so the clients
// run in child processes of this program (--worker), 100 connections each.
//
//   verez_sim_bench [--seconds S] [--levels 1,16,256]
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/book.h"
#include "sim/net/server.h"
#include "verez/verez.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kConnectionsPerProcess = 100;  // the library's connection table
// A direct account (no funds step: one request per purchase) and the fund
// whose smallest purchase is 1.00, from the seed.
constexpr const char* kAccount = "100100000001";
constexpr const char* kPassword = "111111";
constexpr const char* kFund = "110003";

template <std::size_t N>
void Put(char (&slot)[N], const char* text) {
  std::memset(slot, 0, N);
  std::memcpy(slot, text, std::min(std::strlen(text), N - 1));
}

// ---------------------------------------------------------------------------
// Worker: CONNECTIONS threads with a connection each, for SECONDS after the
// parent's "go"; prints each request's latency in microseconds.

int Worker(std::uint16_t port, int connections, double seconds) {
  if (VQAPI_InitSystem(10) != 1) {
    std::fprintf(stderr, "worker: the companion library is not on the search path\n");
    return 2;
  }
  ServerAddr entries[3];
  std::memset(entries, 0, sizeof entries);
  for (ServerAddr& e : entries) {
    std::strcpy(e.address, "127.0.0.1");
    std::memcpy(e.protocol, "tcp", 3);
    e.port[0] = static_cast<std::uint8_t>(port);
    e.port[1] = static_cast<std::uint8_t>(port >> 8);
  }
  for (std::int32_t slot = 0; slot < connections; ++slot) {
    VQHandle h = 0;
    if (VQAPI_Connect_MT(entries, &h, &slot) != 0) {
      std::fprintf(stderr, "worker: connection %d failed\n", slot);
      return 1;
    }
  }
  std::cout << "ready" << std::endl;
  std::string go;
  std::getline(std::cin, go);

  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::vector<std::uint32_t>> latencies(static_cast<std::size_t>(connections));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&, i] {
      std::int32_t slot = i;
      VQHandle h = 0;
      if (VQAPI_GetConnect_MT(&slot, &h) != 1) {
        ++failures;
        return;
      }
      auto& mine = latencies[static_cast<std::size_t>(i)];
      while (Clock::now() < until) {
        PurchaseInput buy;
        std::memset(&buy, 0, sizeof buy);
        buy.mode = '0';
        Put(buy.fund_code, kFund);
        Put(buy.account, kAccount);
        Put(buy.funds_password, kPassword);
        buy.option = 'A';
        Put(buy.number1, "1.00");
        Put(buy.business_code, "JJSG");
        TradeResult result;
        std::memset(&result, 0, sizeof result);
        auto t0 = Clock::now();
        bool ok = VQ_Jjmr(&buy, &result, h) >= 0;
        auto t1 = Clock::now();

        JjwtcxInput query;
        std::memset(&query, 0, sizeof query);
        query.mode = '0';
        Put(query.account, kAccount);
        query.number = result.serial;
        ok = VQ_Jjwtcx(&query, h) >= 1 && ok;
        CxResult row;
        std::memset(&row, 0, sizeof row);
        ok = VQ_GetCxResult(&row, h) > 0 && ok;
        auto t2 = Clock::now();
        if (!ok) ++failures;
        mine.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()));
        mine.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(t2 - t1).count()));
      }
      VQAPI_Disconnect_MT(&slot);
    });
  }
  for (auto& t : threads) t.join();
  std::ostringstream out;
  out << "failures " << failures.load() << "\n";
  for (const auto& mine : latencies) {
    for (std::uint32_t us : mine) out << us << "\n";
  }
  std::cout << out.str() << std::flush;
  return 0;
}

// ---------------------------------------------------------------------------
// Parent

// The baseline book: the first request of each function number goes to the
// real book, whose answer is then sent again for every later one.
class ReplayBook : public verez::sim::Book {
 public:
  explicit ReplayBook(std::unique_ptr<Book> real) : real_(std::move(real)) {}
  verez::sim::Answer Handle(const verez::peer::Request& request) override {
    auto it = recorded_.find(request.function_number);
    if (it == recorded_.end()) it = recorded_.emplace(request.function_number, real_->Handle(request)).first;
    return it->second;
  }
  int Settle(std::string* error) override { return real_->Settle(error); }
  std::string DemoAccountsJson() override { return real_->DemoAccountsJson(); }

 private:
  std::unique_ptr<Book> real_;
  std::map<std::uint32_t, verez::sim::Answer> recorded_;
};

struct WorkerProcess {
  pid_t pid = -1;
  int in = -1, out = -1;
};

WorkerProcess Spawn(const std::vector<std::string>& argv) {
  int in[2], out[2];
  WorkerProcess w;
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return w;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&w.pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) != 0) w.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  w.in = in[1];
  w.out = out[0];
  return w;
}

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::string ReadAll(int fd) {
  std::string text;
  char chunk[65536];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  return text;
}

struct Result {
  double requests_per_second = 0;
  std::uint32_t p50 = 0, p99 = 0;
  long failures = 0;
};

bool RunLevel(const std::string& self, std::uint16_t port, int connections, double seconds,
              Result* result) {
  std::vector<WorkerProcess> workers;
  for (int left = connections; left > 0; left -= kConnectionsPerProcess) {
    int n = std::min(left, kConnectionsPerProcess);
    workers.push_back(Spawn({self, "--worker", std::to_string(port), std::to_string(n),
                             std::to_string(seconds)}));
    if (workers.back().pid < 0) return false;
  }
  for (auto& w : workers) {
    if (ReadLine(w.out) != "ready") return false;
  }
  auto start = Clock::now();
  for (auto& w : workers) {
    if (::write(w.in, "go\n", 3) != 3) return false;
  }
  std::vector<std::uint32_t> all;
  for (auto& w : workers) {
    std::istringstream text(ReadAll(w.out));
    std::string word;
    long failures = 0;
    text >> word >> failures;
    result->failures += failures;
    std::uint32_t us;
    while (text >> us) all.push_back(us);
    int status = 0;
    ::waitpid(w.pid, &status, 0);
    ::close(w.in);
    ::close(w.out);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  }
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (all.empty()) return false;
  std::sort(all.begin(), all.end());
  result->requests_per_second = static_cast<double>(all.size()) / std::max(elapsed, seconds);
  result->p50 = all[all.size() / 2];
  result->p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--worker") == 0) {
    return Worker(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]),
                  std::atof(argv[4]));
  }
  double seconds = 3;
  std::vector<int> levels{1, 16, 256};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atof(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--levels") == 0) {
      levels.clear();
      std::istringstream list(argv[i + 1]);
      std::string item;
      while (std::getline(list, item, ',')) levels.push_back(std::atoi(item.c_str()));
    }
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string pattern = (std::filesystem::temp_directory_path() / "verez-sim-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string db = pattern + "/book.db";
  // The server and the library in the workers take the same setting.
  setenv("VEREZ_BASE_KEY", "PX41LUMO", /*overwrite=*/0);
  const char* key = std::getenv("VEREZ_BASE_KEY");

  std::printf("%-7s %11s %12s %10s %10s %9s\n", "mode", "connections", "requests/s", "p50 us",
              "p99 us", "failures");
  int rc = 0;
  for (bool replay : {false, true}) {
    verez::sim::ServerOptions options;
    options.port = 0;
    options.base_key = key;
    std::string error;
    auto server = verez::sim::Server::Start(
        options,
        [&](std::string* why) -> std::unique_ptr<verez::sim::Book> {
          auto book = verez::sim::Book::Open(db, {}, why);
          if (!book || !replay) return book;
          return std::make_unique<ReplayBook>(std::move(book));
        },
        &error);
    if (!server) {
      std::fprintf(stderr, "verez_sim_bench: %s\n", error.c_str());
      return 1;
    }
    for (int level : levels) {
      Result r;
      if (!RunLevel(self, server->port(), level, seconds, &r)) {
        std::fprintf(stderr, "verez_sim_bench: the level of %d connections failed\n", level);
        rc = 1;
        continue;
      }
      std::printf("%-7s %11d %12.0f %10u %10u %9ld\n", replay ? "replay" : "book", level,
                  r.requests_per_second, r.p50, r.p99, r.failures);
      std::fflush(stdout);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);
  return rc;
}
