// verez-sim: a trading-server simulator that answers the library's requests
// from an SQLite book.
//
//   verez-sim [--db PATH] [--listen HOST:PORT] [options]
//   verez-sim settle --db PATH
//   verez-sim demo-accounts --db PATH
//
// The first line on standard output is "listening on HOST:PORT", flushed,
// once connections are accepted; then one log line per request.  Errors go
// to standard error as one line, with a non-zero exit code.
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "sim/book.h"
#include "sim/net/base_key.h"
#include "sim/net/server.h"

namespace {

using verez::sim::Book;
using verez::sim::BookOptions;

constexpr int kExitFailure = 1;
constexpr std::size_t kSpareDescriptors = 64;  // log, listener, event loop and a margin
constexpr std::size_t kDescriptorsPerStoreThread = 2;  // its database file and WAL file

int Fail(const std::string& message) {
  std::fprintf(stderr, "verez-sim: %s\n", message.c_str());
  return kExitFailure;
}

// HOST:PORT with an IPv4 address (or "localhost") and a port from 0 to 65535.
bool ParseListen(const std::string& text, std::string* host, std::uint16_t* port) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  std::string port_text = text.substr(colon + 1);
  if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  unsigned long value = std::stoul(port_text);
  if (value > 65535) return false;
  *host = text.substr(0, colon);
  if (*host == "localhost") *host = "127.0.0.1";
  *port = static_cast<std::uint16_t>(value);
  return true;
}

// A thousand and more connections need more descriptors than the usual soft
// limit of 1024: raise it to the hard limit, and serve no more connections
// than the descriptors allow once the store threads' databases and the
// clients being refused have theirs.
std::size_t FitConnectionsToDescriptors(std::size_t wanted, int store_threads) {
  const std::size_t reserved = kSpareDescriptors + verez::sim::kMaxRefusing +
                               kDescriptorsPerStoreThread * static_cast<std::size_t>(store_threads);
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur == RLIM_INFINITY) return wanted;
  std::size_t room = limit.rlim_cur > reserved ? limit.rlim_cur - reserved : 1;
  if (wanted > room) {
    std::fprintf(stderr,
                 "verez-sim: only %zu descriptors are available: serving at most %zu connections\n",
                 static_cast<std::size_t>(limit.rlim_cur), room);
    return room;
  }
  return wanted;
}

// Seconds from the command line as milliseconds.  More than the clock can
// count (here: beyond about 30,000 years) is kept at that, which the server
// waits for as "never"; a double beyond the range of the count would not
// convert at all.
std::chrono::milliseconds Milliseconds(double seconds) {
  constexpr double kMost = 1e15;
  return std::chrono::milliseconds(static_cast<long long>(std::min(seconds * 1000, kMost)));
}

// Standard output that did not take what was written to it (a full disk,
// closed): the reason, or "" when it did.
std::string OutputError() {
  errno = 0;
  if (std::cout.flush()) return "";
  return std::string("the output could not be written") + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
}

std::unique_ptr<Book> OpenBook(const std::string& path, const BookOptions& options) {
  std::string error;
  std::unique_ptr<Book> book = Book::Open(path, options, &error);
  if (!book) Fail(error.empty() ? "cannot open the book " + path : error);
  return book;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"verez-sim: a trading-server simulator for the VEREZ client library.\n"
               "Answers every request of the library from an SQLite book; prints\n"
               "\"listening on HOST:PORT\" as its first line once it accepts connections,\n"
               "then one log line per request, and runs until SIGINT or SIGTERM.\n"
               "The base key comes from VEREZ_BASE_KEY, else base_key in the file named by\n"
               "VEREZ_CONFIG, else in verez.ini beside verez-sim or in the current directory.",
               "verez-sim"};
  app.require_subcommand(0, 1);

  std::string db = "verez-sim.db";
  std::string listen = "127.0.0.1:7708";
  int store_threads = 4;
  std::size_t max_connections = 2048;
  double idle_timeout = 300;
  double block_timeout = 10;
  int settle_every = 0;
  int pending_polls = BookOptions{}.pending_polls;
  std::vector<std::string> faults;
  std::string fault_file;
  bool quiet = false;

  app.add_option("--db", db, "The book's SQLite file; created and seeded when new")
      ->capture_default_str();
  app.add_option("--listen", listen, "IPv4 address and port to listen on; port 0 picks a free one")
      ->capture_default_str();
  app.add_option("--store-threads", store_threads,
                 "Threads that run the store work, each with its own database connection")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  app.add_option("--max-connections", max_connections,
                 "Connections served at once; a client beyond it is refused with error 9104")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--idle-timeout", idle_timeout,
                 "Seconds a connection may stay silent between requests before it is closed")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--block-timeout", block_timeout,
                 "Seconds in which a block that has begun must be complete (also the wait for "
                 "the key exchange)")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--settle-every", settle_every,
                 "Settle open orders every N seconds while serving; 0: only by 'settle'")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--pending-polls", pending_polls,
                 "Polls of a bank transfer (types 20 to 22) answered \"pending\" before its outcome")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--fault", faults,
                 "FUNCTION:KIND[:ARG], repeatable.  FUNCTION: a function code (101, 2900, ...), "
                 "a function number (40000001), 0 for the key exchange, or * for every request "
                 "but the key exchange.  "
                 "KIND: delay:MS, silence, error:CODE[:MESSAGE], close[:BYTES], checksum, "
                 "trickle[:MS]")
      ->type_name("SPEC");
  app.add_option("--fault-file", fault_file, "A file of faults, one FUNCTION:KIND[:ARG] a line, # comments")
      ->check(CLI::ExistingFile);
  app.add_flag("--quiet,-q", quiet, "No log line per request or connection");

  CLI::App* settle = app.add_subcommand("settle", "Settle open orders into trades and holdings, then exit");
  settle->add_option("--db", db, "The book's SQLite file")->capture_default_str();
  CLI::App* demo = app.add_subcommand(
      "demo-accounts", "Print the seeded demo customers as JSON (account, password, cash, bank_account)");
  demo->add_option("--db", db, "The book's SQLite file")->capture_default_str();

  CLI11_PARSE(app, argc, argv);

  // A book that reaches a file size limit is a full disk to SQLite: the
  // write fails and the request is refused with a store error.  Left at
  // its default, the signal that comes with such a write ends the process.
  std::signal(SIGXFSZ, SIG_IGN);

  BookOptions book_options;
  book_options.pending_polls = pending_polls;

  if (settle->parsed() || demo->parsed()) {
    std::unique_ptr<Book> book = OpenBook(db, book_options);
    if (!book) return kExitFailure;
    if (demo->parsed()) {
      // A book whose customers cannot be read (a damaged page) fails here.
      std::string json;
      try {
        json = book->DemoAccountsJson();
      } catch (const std::exception& e) {
        return Fail("cannot read the demo accounts of " + db + ": " + e.what());
      }
      std::cout << json << '\n';
      const std::string lost = OutputError();
      return lost.empty() ? 0 : Fail(lost);
    }
    std::string error;
    int settled = book->Settle(&error);
    if (settled < 0) return Fail("settling failed: " + error);
    const std::string count = "settled " + std::to_string(settled) + (settled == 1 ? " order" : " orders");
    std::cout << count << '\n';
    // The settlement stands: the count goes to standard error instead.
    const std::string lost = OutputError();
    return lost.empty() ? 0 : Fail(count + ", but " + lost);
  }

  verez::sim::ServerOptions options;
  if (!ParseListen(listen, &options.host, &options.port))
    return Fail("--listen " + listen + ": expected HOST:PORT with an IPv4 address");
  // CLI11's positive-number check lets "nan" through: no wait is NaN seconds.
  if (std::isnan(idle_timeout)) return Fail("--idle-timeout nan: expected a number of seconds");
  if (std::isnan(block_timeout)) return Fail("--block-timeout nan: expected a number of seconds");
  std::string error;
  std::optional<std::string> base_key = verez::sim::LoadBaseKey(&error);
  if (!base_key) return Fail(error);
  options.base_key = *base_key;
  for (const std::string& spec : faults) {
    if (!options.faults.Add(spec, &error)) return Fail(error);
  }
  if (!fault_file.empty() && !options.faults.AddFile(fault_file, &error)) return Fail(error);
  options.store_threads = store_threads;
  options.max_connections = FitConnectionsToDescriptors(max_connections, store_threads);
  options.idle_timeout = Milliseconds(idle_timeout);
  options.block_timeout = Milliseconds(block_timeout);
  options.settle_every = std::chrono::seconds(settle_every);

  // The book is opened (created and seeded) once here, so that a file that
  // is not a book is reported before anything listens.
  if (!OpenBook(db, book_options)) return kExitFailure;

  // SIGINT and SIGTERM are taken by sigwait below: blocked before any
  // thread starts, so that every thread inherits the mask.  A client or a
  // reader of our output that goes away must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  verez::sim::RequestLog log(stdout, quiet, /*held=*/true);
  options.log = &log;
  std::unique_ptr<verez::sim::Server> server = verez::sim::Server::Start(
      options, [&](std::string* why) { return Book::Open(db, book_options, why); }, &error);
  if (!server) return Fail(error);

  // The log holds its lines until this one is out.
  std::printf("listening on %s:%u\n", server->host().c_str(), static_cast<unsigned>(server->port()));
  std::fflush(stdout);
  log.Release();

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  log.Notice(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
  server->Stop();
  return 0;
}
