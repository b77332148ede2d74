// verez-sim as a program: its first line, its log, a clean stop, and one
// clear message with a non-zero exit for each way it cannot start.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sqlite3.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

#include "book_fixture.h"
#include "net_support.h"

namespace verez::simtest::net {
namespace {

using namespace std::chrono_literals;

// "listening on 127.0.0.1:PORT" -> PORT, or 0.
std::uint16_t ListeningPort(const std::optional<std::string>& line) {
  std::smatch m;
  // The whole line must match, so a missing line, other text or anything after the digits gives 0.
  // The callers assert a non-zero port before they connect.
  if (!line || !std::regex_match(*line, m, std::regex(R"(listening on 127\.0\.0\.1:(\d+))"))) return 0;
  return static_cast<std::uint16_t>(std::stoi(m[1]));
}

TEST(NetMain, ListensOnAFreePortLogsEachRequestAndStopsOnSigterm) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  TempDir dir;
  // Port 0 lets the kernel pick a free port, so tests that run side by side do not collide. The
  // number it picked is known only from the first line of output.
  Child sim({VEREZ_SIM_BINARY, "--db", dir.path() + "/book.db", "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(sim.started());
  // Reading this line also synchronises the two processes: once it is out, a client may connect.
  std::uint16_t port = ListeningPort(sim.ReadLine(30s));
  ASSERT_NE(port, 0);

  VQHandle h = Connect(port);
  ASSERT_NE(h, 0u);
  Echo e = SendEcho(h, "000001");  // answered by the book, whatever it says
  // A result of 0 or more passes with any code. A negative one passes only if the code is neither
  // 99997 nor 99998, so a refusal by the book is fine here.
  EXPECT_TRUE(e.request_result >= 0 || (e.code != 99997 && e.code != 99998))
      << e.request_result << " " << e.code;
  VQ_Release(h);

  sim.Signal(SIGTERM);
  // The exit comes before the log is read, so that the output is complete, the lines written
  // during shutdown included.
  EXPECT_EQ(sim.Wait(10s), 0);
  std::string log = sim.ReadAllOutput();
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(conn=1 fn=30000000 outcome="key exchange" us=\d+)")))
      << log;
  // The book decides this outcome, so any non-empty text will do, whereas the key exchange above
  // has a fixed one. Both lines carry conn=1, as one connection made both requests.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(conn=1 fn=30000111 outcome="[^"]+" us=\d+)")))
      << log;
}

TEST(NetMain, QuietWritesNoRequestLines) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  TempDir dir;
  Child sim({VEREZ_SIM_BINARY, "--quiet", "--db", dir.path() + "/book.db", "--listen", "127.0.0.1:0"});
  std::uint16_t port = ListeningPort(sim.ReadLine(30s));
  ASSERT_NE(port, 0);
  VQHandle h = Connect(port);
  ASSERT_NE(h, 0u);
  SendEcho(h, "000001");
  VQ_Release(h);
  // SIGINT here and SIGTERM in the test above: both must end in an exit status of 0.
  sim.Signal(SIGINT);
  EXPECT_EQ(sim.Wait(10s), 0);
  // Each request line has an "fn=" field and the listening line has none, so this one search
  // covers requests of every kind.
  EXPECT_EQ(sim.ReadAllOutput().find("fn="), std::string::npos);
}

// A port that a socket of this process listens on.
class TakenPort {
 public:
  TakenPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so bind takes a free one and getsockname reads back
    // which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 1);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    // The kernel reports the port in network byte order, while the command line needs it as a
    // plain number.
    port_ = ntohs(a.sin_port);
  }
  // Closing the socket frees the port, so the object has to outlive each child that should find it
  // taken.
  ~TakenPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST(NetMain, EachWayItCannotStartGivesOneClearLineAndANonZeroExit) {
  TempDir dir;
  const std::string db = dir.path() + "/book.db";
  const std::string not_ours = dir.path() + "/notes.txt";
  // The stream is a temporary, closed at the end of this statement, so the text is in the file
  // before a child opens it.
  std::ofstream(not_ours) << "these are my notes, not a book\n";
  TakenPort taken;
  const std::string taken_at = "127.0.0.1:" + std::to_string(taken.port());

  // One start that must fail: the arguments after the program name, the environment variables to
  // set and to remove for the child, and a text its error line must contain.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env_set, env_unset;
    std::string says;
  };
  // Each case has one thing wrong, so the message can only be about that. The two cases without a
  // key also remove VEREZ_BASE_KEY, since a key inherited from the environment would let the
  // simulator start.
  const Case cases[] = {
      {"port taken", {"--db", db, "--listen", taken_at}, {}, {}, "cannot listen on " + taken_at},
      {"no base key anywhere", {"--db", db, "--listen", "127.0.0.1:0"}, {"VEREZ_CONFIG="},
       {"VEREZ_BASE_KEY"}, "no base key"},
      {"configuration file missing", {"--db", db, "--listen", "127.0.0.1:0"},
       {"VEREZ_CONFIG=" + dir.path() + "/none.ini"}, {"VEREZ_BASE_KEY"}, "none.ini"},
      {"base key too short", {"--db", db, "--listen", "127.0.0.1:0"}, {"VEREZ_BASE_KEY=SHORT"}, {},
       "VEREZ_BASE_KEY"},
      {"not a book", {"--db", not_ours, "--listen", "127.0.0.1:0"}, {}, {}, "notes.txt"},
      {"database cannot be opened", {"--db", dir.path() + "/no/such/dir/book.db", "--listen", "127.0.0.1:0"},
       {}, {}, "book.db"},
      {"not an address", {"--db", db, "--listen", "somewhere:7708"}, {}, {}, "IPv4"},
      {"bad fault", {"--db", db, "--listen", "127.0.0.1:0", "--fault", "101:explode"}, {}, {},
       "101:explode"},
      {"time-out not a number", {"--db", db, "--listen", "127.0.0.1:0", "--idle-timeout", "nan"},
       {}, {}, "--idle-timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv{VEREZ_SIM_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child sim(argv, c.env_set, c.env_unset);
    ASSERT_TRUE(sim.started());
    std::optional<int> code = sim.Wait(30s);
    // No exit code within the 30 seconds fails here, before it is dereferenced. That is how a
    // simulator that starts after all shows up.
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
    std::string errors = sim.ReadAllErrors();
    // With a start position of 0, rfind can match only at the very beginning, so this is a test
    // for the prefix.
    EXPECT_EQ(errors.rfind("verez-sim: ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    // Standard output stays empty, so a script waiting for the listening line cannot take a failed
    // start for a good one.
    EXPECT_EQ(sim.ReadAllOutput(), "");
  }
}

// Time-outs of any size in seconds, the largest meaning "never": the
// connection is served after its key exchange, not closed at once.
TEST(NetMain, HugeTimeoutsCloseNothing) {
  TempDir dir;
  // 1e10 seconds are 1e13 milliseconds, which fit a 64-bit count, but 1e19 nanoseconds, which do
  // not (the largest is about 9.2e18). 1e300 fits in neither unit, so the two values strain
  // different conversions.
  for (const char* seconds : {"1e10", "1e300"}) {
    SCOPED_TRACE(seconds);
    Child sim({VEREZ_SIM_BINARY, "--quiet", "--db", dir.path() + "/book.db", "--listen",
               "127.0.0.1:0", "--idle-timeout", seconds, "--block-timeout", seconds});
    std::uint16_t port = ListeningPort(sim.ReadLine(30s));
    ASSERT_NE(port, 0);
    RawClient c(port);
    ASSERT_TRUE(c.KeyExchange());
    // A deadline that had overflowed into the past would close the connection during this pause,
    // and the request below would fail.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(c.Send(c.Request(kFundInfo, {"110001"})));
    EXPECT_TRUE(c.ReadAnswer());
  }
}

TEST(NetMain, HelpDocumentsEveryOption) {
  Child sim({VEREZ_SIM_BINARY, "--help"});
  ASSERT_EQ(sim.Wait(10s), 0);
  std::string help = sim.ReadAllOutput();
  // The space after "--fault" matters: without it the text would also be found inside
  // "--fault-file", and a missing "--fault" would go unnoticed.
  for (const char* option : {"--db", "--listen", "--store-threads", "--max-connections",
                             "--idle-timeout", "--block-timeout", "--settle-every",
                             "--pending-polls", "--fault ", "--fault-file", "--quiet", "settle",
                             "demo-accounts", "VEREZ_BASE_KEY", "VEREZ_CONFIG", "verez.ini"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

TEST(NetMain, SubcommandsCallTheBook) {
  TempDir dir;
  const std::string db = dir.path() + "/book.db";
  Child demo({VEREZ_SIM_BINARY, "demo-accounts", "--db", db});
  ASSERT_EQ(demo.Wait(30s), 0) << demo.ReadAllErrors();
  std::string json = demo.ReadAllOutput();
  EXPECT_EQ(json.front(), '[');
  Child settle({VEREZ_SIM_BINARY, "settle", "--db", db});
  ASSERT_EQ(settle.Wait(30s), 0) << settle.ReadAllErrors();
  // The noun must agree with the count: "settled 1 order", "settled 0 orders" and "settled 12
  // orders" match, "settled 1 orders" does not. The newline in the pattern keeps "1 order" from
  // matching the start of "1 orders".
  EXPECT_TRUE(std::regex_search(settle.ReadAllOutput(),
                                std::regex(R"(settled (1 order|(0|[2-9]|[1-9]\d+) orders)\n)")));
}

// A subcommand whose output goes nowhere (a full disk, standard output
// closed) has not done what a script asked of it: settle has settled, but
// the count it prints is lost, so neither may end as a success.
TEST(NetMain, SubcommandsWhoseOutputCannotBeWrittenFail) {
  TempDir dir;
  const std::string db = dir.path() + "/book.db";
  struct Case {
    const char* subcommand;
    const char* redirect;
    const char* says;
  };
  // Writing to /dev/full fails for want of space, and ">&-" starts the program with descriptor 1
  // closed. Each subcommand meets both, and the system's own error text must reach the user.
  const Case cases[] = {
      {"demo-accounts", "> /dev/full", "No space left on device"},
      {"settle", "> /dev/full", "No space left on device"},
      {"demo-accounts", ">&-", "Bad file descriptor"},
      {"settle", ">&-", "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subcommand) + " " + c.redirect);
    // The program, subcommand and path are passed as $0, $1 and $2, not pasted into the script, so
    // no character in the path needs quoting. Only the redirection is script text. With exec the
    // program replaces the shell, so the exit status is its own.
    Child sim({"/bin/sh", "-c", std::string("exec \"$0\" \"$1\" --db \"$2\" ") + c.redirect, VEREZ_SIM_BINARY,
               c.subcommand, db});
    ASSERT_TRUE(sim.started());
    std::optional<int> code = sim.Wait(30s);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
    std::string errors = sim.ReadAllErrors();
    EXPECT_EQ(errors.rfind("verez-sim: ", 0), 0u) << errors;
    EXPECT_NE(errors.find(std::string("could not be written: ") + c.says), std::string::npos) << errors;
    // The orders are settled by the time the output fails, so the error text has to carry the
    // count that standard output lost.
    if (std::string(c.subcommand) == "settle") {
      EXPECT_TRUE(std::regex_search(errors, std::regex(R"(settled \d+ orders?)"))) << errors;
    }
  }
}

// A damaged book (a table's page overwritten, a column dropped) makes the
// simulator and its subcommands end with one line that says what is wrong
// and a non-zero exit, never with a crash, and never look like a success.
TEST(NetMain, ADamagedBookGivesOneClearLineAndANonZeroExit) {
  TempDir dir;
  // Makes a good book under the given name, then hands the damage function a plain SQLite
  // connection and the path, as one kind of damage is done in SQL and the other in the file's
  // bytes. Returns the path for the command line.
  auto damaged = [&](const std::string& name, auto damage) {
    const std::string path = dir.path() + "/" + name;
    std::string error;
    EXPECT_NE(sim::Book::Open(path, {}, &error), nullptr) << error;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    damage(db, path);
    sqlite3_close(db);
    return path;
  };
  const std::string no_column = damaged("no-column.db", [](sqlite3* db, const std::string&) {
    // The file stays a valid database, so it is a statement naming bank_account that fails, and
    // the error names the column.
    EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE customers DROP COLUMN bank_account", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
  });
  // The customers' table page overwritten: the header and schema still read.
  const std::string bad_page = damaged("bad-page.db", [](sqlite3* db, const std::string& path) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) "
                                     "FROM sqlite_schema WHERE name = 'customers'",
                                 -1, &s, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    const long page = sqlite3_column_int(s, 0), size = sqlite3_column_int(s, 1);
    // A statement still open would hold a read transaction on this connection, and the checkpoint
    // below would be refused.
    sqlite3_finalize(s);
    // Moves what the write-ahead log holds into the main file and empties the log. A good copy of
    // the page left there would be read in place of the damaged one.
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    // Opening for both input and output keeps the contents; output alone would truncate the file.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so with pages of 4096 bytes page 3 starts at byte 8192.
    f.seekp((page - 1) * size);
    // Exactly one page is written, so its neighbours stay intact. 0xff is no valid type byte for a
    // b-tree page, so SQLite reports the image as malformed when it reads the table.
    f << std::string(static_cast<std::size_t>(size), '\xff');
  });
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"settle", "--db", no_column}, "bank_account"},
      {{"demo-accounts", "--db", no_column}, "bank_account"},
      {{"demo-accounts", "--db", bad_page}, "malformed"},
      {{"--db", no_column, "--listen", "127.0.0.1:0"}, "bank_account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    std::vector<std::string> argv{VEREZ_SIM_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child sim(argv);
    ASSERT_TRUE(sim.started());
    std::optional<int> code = sim.Wait(30s);
    ASSERT_TRUE(code);
    // Exactly 1, not merely non-zero, so that another kind of failing end does not pass.
    EXPECT_EQ(*code, 1);
    std::string errors = sim.ReadAllErrors();
    EXPECT_EQ(errors.rfind("verez-sim: ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
  }
}

// Under a descriptor limit too low for --max-connections, the limit is cut
// so that every connection it lets in can be served: clients are served up
// to the number the warning names, and the next one is told 9104 (rather
// than left unaccepted for want of a descriptor).
TEST(NetMain, ACutConnectionLimitLeavesDescriptorsForWhatItServes) {
  constexpr rlim_t kLimit = 400;
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  // An unprivileged process cannot raise its hard limit, and the child's ulimit could not reach
  // 400 either.
  if (own.rlim_max < kLimit) GTEST_SKIP() << "the hard descriptor limit is below " << kLimit;
  if (own.rlim_cur < kLimit) {
    own.rlim_cur = kLimit;  // for this side's clients
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);
  }
  TempDir dir;
  // 64 store threads hold 128 descriptors of their own.
  Child sim({"/bin/sh", "-c", "ulimit -n " + std::to_string(kLimit) + " && exec \"$0\" \"$@\"",
             VEREZ_SIM_BINARY, "--quiet", "--db", dir.path() + "/book.db", "--listen",
             "127.0.0.1:0", "--store-threads", "64", "--max-connections", "100000"});
  std::uint16_t port = ListeningPort(sim.ReadLine(60s));
  ASSERT_NE(port, 0);

  std::vector<std::unique_ptr<RawClient>> served;
  std::optional<std::vector<peer::AnswerBlock>> refusal;
  // Some of the child's 400 descriptors go to things other than connections, so a refusal must
  // come before the 400th client. The bound ends the loop if it does not.
  while (served.size() < kLimit) {
    auto c = std::make_unique<RawClient>(port);
    ASSERT_TRUE(c->connected());
    // The key exchange is played by hand under the first key, so that an error answer can be read
    // and kept.
    c->UseKey(c->FirstKey());
    ASSERT_TRUE(c->Send(c->Request(peer::kKeyExchangeFunction, {})));
    auto answer = c->ReadAnswer(5s);
    // No answer at all also ends the loop, but leaves the refusal empty, and the assertion after
    // the loop then fails.
    if (!answer || answer->front().error_flag != 0) {
      refusal = std::move(answer);
      break;
    }
    // Served clients stay connected, so each goes on holding its place and its descriptor in the
    // server.
    served.push_back(std::move(c));
  }
  ASSERT_TRUE(refusal) << "client " << served.size() + 1 << " got no answer";
  EXPECT_EQ(ErrorFields(*refusal).first, sim::kErrBusy);

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(10s), 0);
  std::smatch m;
  std::string errors = sim.ReadAllErrors();
  ASSERT_TRUE(std::regex_search(errors, m, std::regex(R"(serving at most (\d+) connections)")))
      << errors;
  // The warning must be exact: if it names N connections, N clients were served and client N + 1
  // was refused.
  EXPECT_EQ(served.size(), std::stoul(m[1]));
}

}  // namespace
}  // namespace verez::simtest::net
