// Nothing acknowledged is lost: verez-sim is killed with SIGKILL in the
// middle of a load of purchases; afterwards every order a client saw
// acknowledged is in the book, fully applied, and no other order is half
// applied.  Then the simulator starts again on the same book.  And a book
// that cannot grow is refused request by request, not by ending the process.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "book_fixture.h"

extern char **environ;

namespace verez::simtest {
namespace {

#ifdef VEREZ_SIM_BINARY

// verez-sim as a child process; the port from its first line.
struct Child {
  pid_t pid = -1;
  uint16_t port = 0;
  FILE *out = nullptr;

  bool Start(const std::string &db) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::string binary = VEREZ_SIM_BINARY;
    std::vector<std::string> args = {binary, "--db", db, "--listen", "127.0.0.1:0", "--quiet"};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
      close(pipe_fds[0]);
      return false;
    }
    out = fdopen(pipe_fds[0], "r");
    char line[256] = {};
    if (out == nullptr || std::fgets(line, sizeof line, out) == nullptr) return false;
    unsigned a, b, c, d, p;
    if (std::sscanf(line, "listening on %u.%u.%u.%u:%u", &a, &b, &c, &d, &p) != 5) return false;
    port = static_cast<uint16_t>(p);
    return true;
  }
  int Stop(int signal) {
    if (pid <= 0) return -1;
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    if (out != nullptr) std::fclose(out);
    out = nullptr;
    return status;
  }
  ~Child() { Stop(SIGKILL); }
};

VQHandle ConnectPort(uint16_t port, int32_t slot) {
  ServerAddr e[3];
  std::memset(e, 0, sizeof e);
  for (ServerAddr &a : e) {
    std::strcpy(a.address, "127.0.0.1");
    std::memcpy(a.protocol, "tcp", 3);
    a.port[0] = static_cast<uint8_t>(port);
    a.port[1] = static_cast<uint8_t>(port >> 8);
  }
  VQHandle h = 0;
  return VQAPI_Connect_MT(e, &h, &slot) == 0 ? h : 0;
}

// A direct account's purchase of 1.00 of the money fund: one request.
int32_t SmallPurchase(VQHandle h, const char *account, TradeResult *result) {
  PurchaseInput in;
  std::memset(&in, 0, sizeof in);
  in.mode = '0';
  Put(in.fund_code, "110003");
  Put(in.account, account);
  in.option = 'A';
  Put(in.number1, "1.00");
  Put(in.business_code, "JJSG");
  std::memset(result, 0, sizeof *result);
  return VQ_Jjmr(&in, result, h);
}

int64_t One(sqlite3 *db, const std::string &sql) {
  sqlite3_stmt *s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
  EXPECT_EQ(sqlite3_step(s), SQLITE_ROW) << sql;
  const int64_t v = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return v;
}

TEST(SimulatorKill, AcknowledgedOrdersSurviveKillNineAndNothingIsHalfApplied) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  TempDir dir;
  const std::string db_path = dir.path() + "/book.db";
  Child sim;
  ASSERT_TRUE(sim.Start(db_path));

  const char *accounts[] = {"100100000001", "100100000002"};
  constexpr int kClients = 4;
  std::atomic<int> acknowledged{0};
  std::mutex mutex;
  std::map<int32_t, std::string> acked;  // serial -> account
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      const VQHandle h = ConnectPort(sim.port, i);
      if (h == 0) return;
      const char *account = accounts[i % 2];
      for (;;) {
        TradeResult r;
        const int32_t rc = SmallPurchase(h, account, &r);
        if (rc <= 0 || r.done != '1') break;
        std::lock_guard<std::mutex> g(mutex);
        acked[r.serial] = account;
        ++acknowledged;
      }
      VQ_Release(h);
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (acknowledged < 300 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int status = sim.Stop(SIGKILL);  // the clients are still sending
  for (auto &c : clients) c.join();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_GE(acknowledged.load(), 300);

  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  for (const auto &[serial, account] : acked) {
    SCOPED_TRACE(serial);
    const std::string where = "FROM orders WHERE serial = " + std::to_string(serial) +
                              " AND account = '" + account + "'";
    EXPECT_EQ(One(db, "SELECT count(*) " + where + " AND state = 'O' AND amount = 100 AND funded = 100"),
              1);
  }
  // Every order is whole: what left each account's cash is exactly what its
  // new orders hold, and each has its one cash movement.
  const std::map<std::string, int64_t> seeded = {{"100100000001", 100000000},
                                                 {"100100000002", 20000000}};
  for (const auto &[account, cash] : seeded) {
    SCOPED_TRACE(account);
    const std::string of = " WHERE account = '" + account + "'";
    const int64_t orders = One(db, "SELECT count(*) FROM orders" + of + " AND serial > 10");
    EXPECT_EQ(cash - One(db, "SELECT cash FROM customers" + of),
              One(db, "SELECT coalesce(sum(funded), 0) FROM orders" + of + " AND serial > 10"));
    EXPECT_EQ(One(db, "SELECT count(*) FROM cash_moves" + of + " AND amount = -100"), orders);
    EXPECT_GE(orders, static_cast<int64_t>(std::count_if(
                          acked.begin(), acked.end(), [&](const auto &e) { return e.second == account; })));
  }
  const int64_t last = One(db, "SELECT max(serial) FROM orders");
  sqlite3_close(db);

  // The simulator starts again on the book and goes on numbering.
  Child again;
  ASSERT_TRUE(again.Start(db_path));
  const VQHandle h = ConnectPort(again.port, 10);
  ASSERT_NE(h, 0u);
  TradeResult r;
  EXPECT_EQ(SmallPurchase(h, accounts[0], &r), VQ_ANSWER_LEN_130);
  EXPECT_EQ(int32_t{r.serial}, last + 1);
  VQ_Release(h);
  const int end = again.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(end) && WEXITSTATUS(end) == 0) << end;
}

// A book that cannot grow (a file size limit on the simulator) is a full
// disk: the purchase that does not fit gets the store's error answer, the
// simulator goes on serving, and once the book may grow again it takes
// orders again.  Nothing a client saw acknowledged is missing, nothing
// refused is in the book.
TEST(SimulatorKill, FileSizeLimitRefusesTheRequestInsteadOfEndingTheSimulator) {
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  TempDir dir;
  const std::string db_path = dir.path() + "/book.db";
  Child sim;
  ASSERT_TRUE(sim.Start(db_path));
  struct stat st {};
  ASSERT_EQ(stat(db_path.c_str(), &st), 0);
  // The write-ahead log may grow to a few dozen pages, far less than the
  // purchases below need.
  const rlimit small{static_cast<rlim_t>(st.st_size), RLIM_INFINITY};
  ASSERT_EQ(prlimit(sim.pid, RLIMIT_FSIZE, &small, nullptr), 0);

  const char *account = "100100000001";
  const VQHandle h = ConnectPort(sim.port, 0);
  ASSERT_NE(h, 0u);
  std::vector<int32_t> acked;
  int32_t refused = 0;
  for (int i = 0; i < 400 && refused == 0; ++i) {
    TradeResult r;
    const int32_t rc = SmallPurchase(h, account, &r);
    if (rc > 0 && r.done == '1')
      acked.push_back(r.serial);
    else
      refused = rc;
  }
  EXPECT_EQ(refused, VQ_ERR_FAILED) << VQ_GetErrormsg(h);
  EXPECT_FALSE(acked.empty());

  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(prlimit(sim.pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
  TradeResult r;
  ASSERT_EQ(SmallPurchase(h, account, &r), VQ_ANSWER_LEN_130) << VQ_GetErrormsg(h);
  acked.push_back(r.serial);
  VQ_Release(h);
  const int end = sim.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(end) && WEXITSTATUS(end) == 0) << end;

  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  const std::string mine = " FROM orders WHERE serial > 10 AND account = '" + std::string(account) + "'";
  EXPECT_EQ(One(db, "SELECT count(*)" + mine), static_cast<int64_t>(acked.size()));
  for (int32_t serial : acked)
    EXPECT_EQ(One(db, "SELECT count(*)" + mine + " AND funded = 100 AND serial = " + std::to_string(serial)), 1)
        << serial;
  EXPECT_EQ(One(db, "SELECT cash FROM customers WHERE account = '" + std::string(account) + "'"),
            100000000 - 100 * static_cast<int64_t>(acked.size()));
  sqlite3_close(db);
}

#endif  // VEREZ_SIM_BINARY

}  // namespace
}  // namespace verez::simtest
