#include "session.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <regex>
#include <thread>

#include "catalog.h"
#include "text.h"

namespace verez::cli {
namespace {

// Library codes of an error answer that the library itself produces.
constexpr int32_t kMalformedAnswer = 99995;
constexpr int32_t kNoRows = 99996;
constexpr int32_t kTimedOut = 99997;
constexpr int32_t kConnectionLost = 99998;
constexpr int32_t kLibraryRefusal = 99999;

// A line on stderr that says what is being waited for and for how long,
// with a spinner; only on a terminal.
class Progress {
 public:
  Progress(bool enabled, std::string label) : label_(std::move(label)) {
    if (!enabled) return;
    thread_ = std::thread([this] {
      const char spin[] = "|/-\\";
      const auto start = std::chrono::steady_clock::now();
      std::unique_lock<std::mutex> lock(mutex_);
      for (int i = 0; !done_; ++i) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\r%c %s ... %.1fs", spin[i % 4], label_.c_str(), s);
        std::fflush(stderr);
        wake_.wait_for(lock, std::chrono::milliseconds(100));
      }
      std::fprintf(stderr, "\r\033[K");
      std::fflush(stderr);
    });
  }
  ~Progress() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

std::string Address(const Server &s) { return s.host + ":" + std::to_string(s.port); }

std::string Addresses(const std::vector<Server> &servers) {
  std::string out;
  for (const Server &s : servers) out += (out.empty() ? "" : ", ") + Address(s);
  return out;
}

// Whether anything accepts TCP connections at the address.
bool Reachable(const Server &s, int timeout_seconds) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(s.port));
  inet_pton(AF_INET, s.host.c_str(), &a.sin_addr);
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    ok = poll(&p, 1, timeout_seconds * 1000) == 1 &&
         getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
  }
  close(fd);
  return ok;
}

// Where the library will find a base key, as the library looks for it:
// VEREZ_BASE_KEY, else the file in VEREZ_CONFIG, else verez.ini beside the
// shared object.  Empty when there is none.
std::string BaseKeySource() {
  if (const char *key = std::getenv("VEREZ_BASE_KEY")) {
    if (std::strlen(key) != 8)
      throw Failure(kNoSession, "VEREZ_BASE_KEY is set but is not 8 printable characters, so no session can be opened",
                    "set it to the server's 8-character base key, or unset it to use the configuration file");
    return "VEREZ_BASE_KEY";
  }
  std::string path;
  const char *named = std::getenv("VEREZ_CONFIG");
  if (named != nullptr && named[0] != '\0') {
    path = named;
  } else {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&VQAPI_InitSystem), &info) == 0 || info.dli_fname == nullptr)
      return "";
    path = (std::filesystem::path(info.dli_fname).parent_path() / "verez.ini").string();
  }
  try {
    const auto values = ReadConfig(path);
    if (values.count("base_key") != 0) return "base_key in " + path;
  } catch (const std::runtime_error &) {
  }
  return "";
}

void PutText(std::uint8_t *slot, std::size_t width, const std::string &gbk, bool fills_slot = false) {
  std::memset(slot, 0, width);
  std::memcpy(slot, gbk.data(), std::min(gbk.size(), fills_slot ? width : width - 1));
}

std::string SlotText(const std::uint8_t *slot, std::size_t width) {
  std::size_t n = 0;
  while (n < width && slot[n] != 0) ++n;
  std::string gbk(reinterpret_cast<const char *>(slot), n);
  const auto b = gbk.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  gbk = gbk.substr(b, gbk.find_last_not_of(' ') - b + 1);
  return GbkToUtf8(gbk);
}

int32_t LoadI32(const std::uint8_t *p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::string Shown(const std::uint8_t *record, const verez::cli::Shown &s) {
  const std::uint8_t *p = record + s.offset;
  switch (s.kind) {
    case Output::Text:
    case Output::Amount: return SlotText(p, s.width);
    case Output::Char: return p[0] == 0 ? "" : std::string(1, static_cast<char>(p[0]));
    case Output::Int32: return std::to_string(LoadI32(p));
    case Output::Flag: return p[0] == '1' ? "yes" : p[0] == '0' ? "no" : "";
    case Output::Money: {
      Money m;
      std::memcpy(&m, p, sizeof m);
      return VQAPI_MoneyToStr(m);
    }
  }
  return "";
}

Kind KindOf(Output o) {
  return o == Output::Int32 ? Kind::Number
         : (o == Output::Amount || o == Output::Money) ? Kind::Amount
                                                       : Kind::Text;
}

Result Columns(const std::vector<verez::cli::Shown> &shown) {
  Result r;
  for (const auto &s : shown) r.columns.push_back({s.key, s.header, KindOf(s.kind)});
  return r;
}

std::vector<std::string> Row(const std::uint8_t *record, const std::vector<verez::cli::Shown> &shown) {
  std::vector<std::string> row;
  for (const auto &s : shown) row.push_back(Shown(record, s));
  return row;
}

// The columns of an answer record of a type, by its layout.
std::vector<verez::cli::Shown> LayoutColumns(const AnswerLayout &layout) {
  std::vector<verez::cli::Shown> shown;
  for (const auto &f : layout.fields) shown.push_back({f.name, f.name, f.offset, f.width, Output::Text});
  return shown;
}

std::string AnswerValue(const AnswerRecord &record, const AnswerField &f) {
  const auto *base = reinterpret_cast<const std::uint8_t *>(&record);
  const std::uint8_t *p = base + f.offset;
  switch (f.kind) {
    case AnswerKind::Char: return p[0] == 0 ? "" : std::string(1, static_cast<char>(p[0]));
    case AnswerKind::Text: return SlotText(p, f.width);
    case AnswerKind::Int16: {
      uint16_t v;
      std::memcpy(&v, p, sizeof v);
      return std::to_string(v);
    }
    case AnswerKind::Int32: return std::to_string(LoadI32(p));
    case AnswerKind::Money: {
      Money m;
      std::memcpy(&m, p, sizeof m);
      return VQAPI_MoneyToStr(m);
    }
    case AnswerKind::SmallMoney: return VQAPI_SmallMoneyToStr(LoadI32(p));
  }
  return "";
}

Kind KindOf(AnswerKind k) {
  switch (k) {
    case AnswerKind::Int16:
    case AnswerKind::Int32: return Kind::Number;
    case AnswerKind::Money:
    case AnswerKind::SmallMoney: return Kind::Amount;
    default: return Kind::Text;
  }
}

// After a refusal (-4), the error record of the connection's last answer:
// the request type 99 puts the answer cursor back on record 1, so the
// record a fund operation has already read can be read again for its code.
struct ErrorAnswer {
  bool found = false;
  bool from_record = false;  // the last answer is the error record itself
  // With from_record: the request type answered before the one that
  // failed (an error answer leaves the last request type as it was).
  uint32_t answered_before = 0;
  int32_t code = 0;
  std::string message;
};

// The library's own error texts, for an error text that stays on the
// connection after a later request of the same operation was answered (a
// cancellation's order check goes out after its refund failed).
int32_t LibraryCode(const char *gbk) {
  const std::string_view m(gbk);
  // 请求超时！
  if (m == "\xc7\xeb\xc7\xf3\xb3\xac\xca\xb1\xa3\xa1") return kTimedOut;
  // 连接已被断开！, 数据发送错误！
  if (m == "\xc1\xac\xbd\xd3\xd2\xd1\xb1\xbb\xb6\xcf\xbf\xaa\xa3\xa1" ||
      m == "\xca\xfd\xbe\xdd\xb7\xa2\xcb\xcd\xb4\xed\xce\xf3\xa3\xa1")
    return kConnectionLost;
  // 数据分组错误！
  if (m == "\xca\xfd\xbe\xdd\xb7\xd6\xd7\xe9\xb4\xed\xce\xf3\xa3\xa1") return kMalformedAnswer;
  return 0;
}

ErrorAnswer LastError(VQHandle h) {
  ErrorAnswer e;
  RequestRecord again{};
  again.request_type = VQ_REQ_SET_CURSOR;
  again.operation_mode = '0';
  const uint32_t first = 1;
  std::memcpy(again.body, &first, sizeof first);
  VQAPI_Request(&again, h);
  AnswerRecord record{};
  const int32_t n = VQAPI_Answer(&record, h);
  if (n == VQ_ANSWER_HEADER_LEN && record.result_code != 0) {
    e.found = true;
    e.from_record = true;
    e.answered_before = record.request_type;
    e.code = record.result_code;
    e.message = SlotText(record.payload, VQ_ANSWER_ERROR_MESSAGE_SIZE);
  } else if (const char *m = VQ_GetErrormsg(h); m != nullptr && m[0] != '\0') {
    e.found = true;
    e.message = GbkToUtf8(m);
    e.code = LibraryCode(m);
  }
  return e;
}

std::string CodeText(int32_t r) {
  switch (r) {
    case VQ_ERR_NO_SERVER: return "-1 (no server)";
    case VQ_ERR_FAILED: return "-4 (refused)";
    case VQ_ERR_RECONNECT: return "-5 (reconnect failed)";
    case VQ_ERR_LOST: return "-6 (connection lost)";
    case VQ_ERR_NO_HANDLE: return "-7 (no connection)";
  }
  return std::to_string(r);
}

// What a request whose answer did not come whole may have done: nothing
// (one that only reads: run it again), changed the book for certain (an
// order, a bank transfer), or, for a raw request of any type, changed the
// book if its type does.  unknown ends the message and look is the hint of
// where to see it; both empty for a request that only reads.
struct Effect {
  std::string unknown;
  std::string look;
};

constexpr char kMayHaveBeenDone[] = "; it may or may not have been carried out";

Effect Changes(const std::string &check) {
  return {kMayHaveBeenDone, "check with " + check + " before you repeat it"};
}

// Turns a negative result of a library call into a Failure.  A query
// answered without rows is no failure: it returns false, and the caller
// shows an empty result.  A request that changes the book and whose
// answer did not come whole may have been carried out, and must not be
// repeated blindly (effect says so and where it shows).
bool Fail(int32_t r, const char *action, Session &session, const Effect &effect = {}) {
  const VQHandle h = session.handle();
  const std::string servers = Addresses(session.settings().servers);
  if (r == VQ_ERR_RECONNECT)
    throw Failure(kLost, "the connection to the server was lost and no server answers again (" + servers + ")",
                  "check that the trading server is running, then run the command again");
  const bool reads = effect.look.empty();
  const std::string &unknown = effect.unknown;
  const std::string &look = effect.look;
  if (r == VQ_ERR_LOST)
    throw Failure(kLost, std::string("the connection was lost during ") + action + unknown,
                  reads ? "check the connection to the server (" + servers + ") and run the command again" : look);
  if (r != VQ_ERR_FAILED) throw Failure(kLost, std::string(action) + " failed: library result " + CodeText(r));

  const ErrorAnswer e = LastError(h);
  std::string detail = "library result " + CodeText(r);
  if (e.code != 0) detail += ", code " + std::to_string(e.code);
  if (!e.found) {
    Failure f(kUsage, std::string("the library did not send ") + action + ": it refused the input",
              "for this operation the funds account must begin with 0 (counter account) or 1 (direct account)");
    f.detail = detail;
    throw f;
  }
  switch (e.code) {
    case kNoRows: return false;
    case kTimedOut: {
      Failure f(kLost, std::string("no answer to ") + action + " within " +
                           std::to_string(session.settings().timeout) +
                               (session.settings().timeout == 1 ? " second: " : " seconds: ") + e.message + unknown,
                reads ? "the server is slow or stuck; try again, or allow more time with --timeout SECONDS"
                              : look + "; allow more time with --timeout SECONDS");
      f.detail = detail;
      throw f;
    }
    case kConnectionLost:
    case kMalformedAnswer: {
      Failure f(kLost, std::string(action) + " failed on the way: " + e.message + unknown,
                reads ? "check the connection to the server (" + servers + ") and run the command again"
                              : "check the connection to the server (" + servers + "), then " + look);
      f.detail = detail;
      throw f;
    }
    case kLibraryRefusal: {
      Failure f(kUsage, std::string("the library refused ") + action + ": " + e.message,
                "check the values given (`verez describe TYPE` lists a request's fields)");
      f.detail = detail;
      throw f;
    }
  }
  Failure f(kRefused, std::string("the server refused ") + action + ": " + e.message,
            "the server's message says what it objects to; correct that and try again");
  f.detail = detail;
  throw f;
}

Result Empty(const std::vector<verez::cli::Shown> &shown) { return Columns(shown); }

// Digits with at most two decimal places: [0-9]+(\.[0-9]{1,2})?, checked
// in one pass (std::regex recurses once per character, and an argument of
// some 40,000 digits ran it out of stack).
bool IsAmount(const std::string &value) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const std::size_t dot = value.find('.');
  const std::size_t whole = dot == std::string::npos ? value.size() : dot;
  if (whole == 0 || !std::all_of(value.begin(), value.begin() + static_cast<long>(whole), digit)) return false;
  if (dot == std::string::npos) return true;
  const std::size_t places = value.size() - dot - 1;
  return places >= 1 && places <= 2 && std::all_of(value.begin() + static_cast<long>(dot) + 1, value.end(), digit);
}

bool Upper(const char *name) { return name[0] >= 'A' && name[0] <= 'Z'; }

std::string Label(const Field &f) {
  if (f.kind == Input::Account) return "--account";
  if (std::strchr(f.name, ' ') != nullptr) return f.name;  // "field 15" of a raw request
  return Upper(f.name) ? std::string(f.name) : std::string("--") + f.name;
}

// The terminal's settings from before a secret is asked: a signal that ends
// the tool while it asks (Ctrl-C at the prompt) gives them back first, so
// that the shell is not left without echo.
int g_asking_tty = -1;
termios g_asking_old{};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreTerminalAndEnd(int sig) {
  tcsetattr(g_asking_tty, TCSAFLUSH, &g_asking_old);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Ctrl-Z at the prompt: the terminal gets its echo back (and loses what was
// typed, so that the shell does not read it) while verez is stopped; once
// it goes on (fg), the echo is off again, as a shell may have turned it on,
// and the prompt is shown again.  SA_NODEFER lets the raise stop it here.
termios g_asking_quiet{};
char g_asking_prompt[256];
struct sigaction g_asking_stop {};

void RestoreTerminalAndStop(int sig) {
  const int saved = errno;
  tcsetattr(g_asking_tty, TCSAFLUSH, &g_asking_old);
  signal(sig, SIG_DFL);
  raise(sig);
  sigaction(sig, &g_asking_stop, nullptr);
  tcsetattr(g_asking_tty, TCSAFLUSH, &g_asking_quiet);
  if (write(g_asking_tty, g_asking_prompt, std::strlen(g_asking_prompt)) < 0) {
  }
  errno = saved;
}

// The signal held while a change is under way, and what is under way.
volatile sig_atomic_t g_held_signal = 0;
char g_held_action[128];
bool g_held_on_terminal = false;
constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};

const char *SignalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
  }
  return "a signal";
}

void WriteAll(const char *text) {
  std::size_t n = std::strlen(text);
  while (n > 0) {
    const ssize_t w = write(STDERR_FILENO, text, n);
    if (w <= 0) return;  // stderr gone (the terminal closed): nothing to tell
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Only async-signal-safe calls: a flag and write(2).
void HoldSignal(int sig) {
  if (g_held_signal != 0) return;
  g_held_signal = sig;
  const int saved = errno;
  if (g_held_on_terminal) WriteAll("\r\033[K");  // over the progress line
  WriteAll("verez: ");
  WriteAll(SignalName(sig));
  WriteAll(": ");
  WriteAll(g_held_action);
  WriteAll(" is under way; verez stops once it is finished and its result shown\n");
  errno = saved;
}

}  // namespace

void HoldEndingSignals(const std::string &action) {
  if (g_held_action[0] != '\0') return;
  std::snprintf(g_held_action, sizeof g_held_action, "%s", action.c_str());
  g_held_on_terminal = isatty(STDERR_FILENO) != 0;
  struct sigaction hold {};
  hold.sa_handler = HoldSignal;
  hold.sa_flags = SA_RESTART;
  sigemptyset(&hold.sa_mask);
  for (int sig : kHeldSignals) sigaddset(&hold.sa_mask, sig);
  for (int sig : kHeldSignals) {
    struct sigaction was {};
    sigaction(sig, nullptr, &was);
    if (was.sa_handler != SIG_IGN) sigaction(sig, &hold, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}

bool ChangeSent() { return g_held_action[0] != '\0'; }

void EndIfSignalled() {
  const int sig = g_held_signal;
  if (sig == 0) return;
  std::cout.flush();
  std::cerr << "verez: stopped by " << SignalName(sig) << " once " << g_held_action
            << " was finished; its result is shown above" << std::endl;
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

std::string ReadSecret(const char *env, const std::string &prompt) {
  // Set but empty (a script's unset variable) counts as not set, as an
  // empty setting does: a purchase is not placed with an empty password.
  if (const char *v = std::getenv(env); v != nullptr && v[0] != '\0') return v;
  if (!isatty(STDIN_FILENO))
    throw Failure(kSetup, prompt + " is needed and cannot be asked: standard input is not a terminal",
                  std::string("set the environment variable ") + env);
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0)
    throw Failure(kSetup, prompt + " is needed and there is no terminal to ask it on",
                  std::string("set the environment variable ") + env);
  termios old{};
  tcgetattr(tty, &old);
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  const std::string ask = prompt + ": ";
  g_asking_tty = tty;
  g_asking_old = old;
  g_asking_quiet = quiet;
  std::snprintf(g_asking_prompt, sizeof g_asking_prompt, "%s", ask.c_str());
  struct sigaction restore {};
  restore.sa_handler = RestoreTerminalAndEnd;
  sigemptyset(&restore.sa_mask);
  struct sigaction kept[std::size(kEndingSignals)];
  // A signal the tool was started ignoring (nohup) stays ignored.
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], nullptr, &kept[i]);
    if (kept[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &restore, nullptr);
  }
  g_asking_stop.sa_handler = RestoreTerminalAndStop;
  g_asking_stop.sa_flags = SA_RESTART | SA_NODEFER;
  sigemptyset(&g_asking_stop.sa_mask);
  struct sigaction kept_stop {};
  sigaction(SIGTSTP, nullptr, &kept_stop);
  if (kept_stop.sa_handler != SIG_IGN) sigaction(SIGTSTP, &g_asking_stop, nullptr);
  // The echo goes off before the prompt shows: what is typed as soon as it
  // shows is then neither echoed nor thrown away by the switch (TCSAFLUSH
  // drops input not yet read).
  tcsetattr(tty, TCSAFLUSH, &quiet);
  if (write(tty, ask.data(), ask.size()) < 0) {
  }
  // A secret is given by Enter.  The input ending first (Ctrl-D) or failing
  // to be read gives none: what was typed so far is not sent as one.
  std::string secret;
  bool given = false;
  for (;;) {
    char ch;
    const ssize_t n = read(tty, &ch, 1);
    if (n == 1 && ch == '\n') {
      given = true;
      break;
    }
    if (n == 1) {
      secret += ch;
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  // Ctrl-Z from here on stops verez with the terminal as it was.
  sigaction(SIGTSTP, &kept_stop, nullptr);
  tcsetattr(tty, TCSAFLUSH, &old);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &kept[i], nullptr);
  close(tty);
  if (!given) {
    throw Failure(kSetup, prompt + " was not given: the terminal's input ended before Enter",
                  std::string("type it and press Enter, or set the environment variable ") + env);
  }
  return secret;
}

void PutField(const Field &f, const std::string &value, std::uint8_t *record) {
  std::uint8_t *slot = record + f.offset;
  const std::string label = Label(f);
  switch (f.kind) {
    case Input::Char:
    case Input::Fixed:
      if (f.kind == Input::Char && (value.size() != 1 || static_cast<unsigned char>(value[0]) > 0x7E ||
                                    value[0] < '!'))
        throw Failure(kUsage, label + " \"" + value + "\" must be one printable ASCII character, not a space");
      if (f.width == 1) {
        slot[0] = static_cast<std::uint8_t>(value[0]);
        return;
      }
      PutText(slot, f.width, value);
      return;
    case Input::Int32: {
      char *end = nullptr;
      errno = 0;
      const long long v = std::strtoll(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        throw Failure(kUsage, label + " \"" + value + "\" is not a whole number");
      const int32_t n = static_cast<int32_t>(v);
      std::memcpy(slot, &n, sizeof n);
      return;
    }
    case Input::Amount:
      if (!value.empty() && !IsAmount(value))
        throw Failure(kUsage, label + " \"" + value + "\" is not an amount",
                      "write digits with at most two decimal places, e.g. 1000 or 1000.50");
      if (value.size() + 1 > f.width)
        throw Failure(kUsage, label + " \"" + value + "\" has too many digits (at most " +
                                  std::to_string(f.width - 1) + " characters)");
      PutText(slot, f.width, value);
      return;
    case Input::Date:
      // YYYYMMDD of a day of the calendar: no 31st of a 30-day month, the
      // 29th of February only in a leap year.
      if (!value.empty() &&
          (!std::regex_match(value, std::regex("(19|20)[0-9]{2}(0[1-9]|1[0-2])(0[1-9]|[12][0-9]|3[01])")) ||
           !std::chrono::year_month_day(std::chrono::year(std::stoi(value.substr(0, 4))),
                                        std::chrono::month(static_cast<unsigned>(std::stoi(value.substr(4, 2)))),
                                        std::chrono::day(static_cast<unsigned>(std::stoi(value.substr(6, 2)))))
                .ok()))
        throw Failure(kUsage, label + " \"" + value + "\" is not a date", "write it as YYYYMMDD, e.g. 20261218");
      PutText(slot, f.width, value);
      return;
    case Input::Text:
    case Input::Account:
    case Input::Password: {
      // A password is never part of a message, nor any of its characters.
      const bool secret = f.kind == Input::Password || f.unshown;
      const std::string named = f.kind == Input::Password ? std::string(f.help) : label;
      std::string gbk;
      try {
        gbk = Utf8ToGbk(value);
      } catch (const TextError &e) {
        throw Failure(kUsage, secret ? named + " " + e.unshown : label + ": " + e.what(),
                      "use characters of simplified Chinese (GBK) and ASCII only");
      }
      const std::size_t room = f.fills_slot ? f.width : f.width - 1;
      if (gbk.size() > room) {
        throw Failure(kUsage, (secret ? named : label + " \"" + value + "\"") + " is too long: at most " +
                                  std::to_string(room) + " bytes in GBK (a Chinese character takes 2)");
      }
      PutText(slot, f.width, gbk, f.fills_slot);
      return;
    }
  }
}

VQHandle Session::handle() {
  if (handle_ == 0) Connect();
  return handle_;
}

void Session::Connect() {
  // The teller texts are checked before anything is connected.
  GyInfo gy;
  std::memset(&gy, 0, sizeof gy);
  auto put = [](char *slot, std::size_t size, const std::string &text, const char *what) {
    std::string gbk;
    try {
      gbk = Utf8ToGbk(text);
    } catch (const TextError &e) {
      throw Failure(kUsage, std::string(what) + ": " + e.what());
    }
    if (gbk.size() + 1 > size)
      throw Failure(kUsage, std::string(what) + " \"" + text + "\" is too long: at most " +
                                std::to_string(size - 1) + " bytes in GBK");
    std::memcpy(slot, gbk.data(), gbk.size());
  };
  put(gy.teller1, 7, settings_.teller, "--teller");
  put(gy.teller2, 21, settings_.teller_name, "--teller-name");
  put(gy.header1, 5, settings_.branch, "--branch");
  put(gy.header2, 11, settings_.terminal, "--terminal");

  // The companion is loaded before the log folder is entered, so that a
  // relative loader path still finds it.
  if (VQAPI_InitSystem(static_cast<uint32_t>(settings_.timeout)) != 1)
    throw Failure(kSetup, "the companion library DU20RAVA.DLL cannot be loaded, so the library cannot start",
                  "put the folder that holds DU20RAVA.DLL on the loader path, e.g. "
                  "LD_LIBRARY_PATH=build/companion (the build makes it there)");
  if (!settings_.log_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(settings_.log_dir, ec);
    if (chdir(settings_.log_dir.c_str()) != 0)
      throw Failure(kSetup, "cannot use the log folder " + settings_.log_dir + ": " + std::strerror(errno));
  }

  ServerAddr servers[3];
  std::memset(servers, 0, sizeof servers);
  for (int i = 0; i < 3; ++i) {
    const Server &s = settings_.servers[std::min<std::size_t>(i, settings_.servers.size() - 1)];
    std::snprintf(servers[i].address, sizeof servers[i].address, "%s", s.host.c_str());
    std::snprintf(servers[i].protocol, sizeof servers[i].protocol, "tcp");
    servers[i].port[0] = static_cast<uint8_t>(s.port & 0xFF);
    servers[i].port[1] = static_cast<uint8_t>(s.port >> 8);
  }
  const std::string where = Addresses(settings_.servers);
  int32_t r;
  {
    Progress p(progress_, "connecting to " + where);
    r = VQAPI_Connect_MT(servers, &handle_, &slot_);
  }
  if (r == VQ_ERR_NO_SERVER) {
    bool any = false;
    for (const Server &s : settings_.servers) any = any || Reachable(s, std::min(settings_.timeout, 3));
    if (!any)
      throw Failure(kNoSession, "no trading server answers at " + where,
                    "start one (./scripts/main.sh --keep starts the simulator) or give its address with "
                    "--server HOST:PORT or VEREZ_SERVERS");
    const std::string key = BaseKeySource();
    const char *named = std::getenv("VEREZ_CONFIG");
    if (key.empty())
      throw Failure(kNoSession, "no base key is set, so no session can be opened with " + where +
                                    (named != nullptr && named[0] != '\0'
                                         ? std::string(" (VEREZ_CONFIG names ") + named + ", which holds none or cannot be read)"
                                         : std::string()),
                    "set VEREZ_BASE_KEY to the server's 8-character base key, or base_key in the file "
                    "named by VEREZ_CONFIG (or verez.ini beside libverez.so)");
    throw Failure(kNoSession, "the server at " + where + " accepts connections but the session could not be opened",
                  "check that the base key (" + key + ") is the server's; the library's activity log "
                  "API<date>.log in " + (settings_.log_dir.empty() ? std::string("the current folder") : settings_.log_dir) +
                      " says why");
  }
  if (r != VQ_OK) throw Failure(kNoSession, "the library could not create a connection: result " + CodeText(r));
  VQAPI_GetConnect_MT(&slot_, &handle_);

  VQ_SetGyInfo(gy, handle_);
}

Session::~Session() {
  if (handle_ != 0) VQAPI_Disconnect_MT(&slot_);
}

// Where a teller sees whether a command that changes the book was carried
// out; none for a command that only reads (the funds query is an order
// call of the library, but changes nothing).
Effect Check(const Command &c) {
  if (std::string(c.name) == "set-main-account") return Changes("`verez main-accounts`");
  if (c.call == Call::Order && std::string(c.name) != "cash") return Changes("`verez orders`");
  if (c.request_type == VQ_REQ_BANK_TRANSFER) return Changes("`verez bank-records` and `verez cash`");
  return {};
}

Result RunCommand(const Command &c, const Values &values, Session &session) {
  const Settings &settings = session.settings();
  std::vector<std::uint8_t> input(std::max<std::size_t>(c.input_size, sizeof(RequestRecord)), 0);
  if (c.call == Call::Request) {
    RequestRecord *rec = reinterpret_cast<RequestRecord *>(input.data());
    rec->request_type = c.request_type;
    rec->operation_mode = static_cast<uint8_t>(settings.mode);
  } else {
    input[0] = static_cast<std::uint8_t>(settings.mode);
  }

  // Secrets are asked last, once everything else has been checked.
  std::vector<const Field *> order;
  for (const Field &f : c.fields)
    if (f.kind != Input::Password) order.push_back(&f);
  for (const Field &f : c.fields)
    if (f.kind == Input::Password) order.push_back(&f);
  std::string account;
  for (const Field *field : order) {
    const Field &f = *field;
    std::string value;
    if (auto it = values.find(f.name); it != values.end()) value = it->second;
    switch (f.kind) {
      case Input::Account:
        // -a "" is an option given, and an option wins over VEREZ_ACCOUNT:
        // it is refused, not replaced by the account of the environment.
        if (values.count(f.name) != 0 && value.empty())
          throw Failure(kUsage, "--account is empty", "give -a ACCOUNT, or leave it out to use VEREZ_ACCOUNT");
        if (value.empty()) value = settings.account;
        if (value.empty())
          throw Failure(kUsage, "no funds account given", "give -a ACCOUNT, or set VEREZ_ACCOUNT");
        account = value;
        break;
      case Input::Password:
        if (std::string(f.value) == "counter" && !account.empty() && account[0] == '1') continue;
        value = ReadSecret("VEREZ_FUNDS_PASSWORD", "Funds password of account " + account);
        break;
      case Input::Fixed: value = f.value; break;
      default:
        if (values.find(f.name) == values.end()) value = f.value;
        break;
    }
    // A value an operation cannot go without, given as "" (a script's unset
    // variable), is no value: sent, it is the amount 0, the serial 0 or a
    // transfer without a direction, with the funds password.  A query's
    // empty code stays: the server then answers every fund or business.
    if (value.empty() && f.required && f.value[0] == '\0' && f.kind != Input::Password &&
        c.call != Call::Query)
      throw Failure(kUsage, Label(f) + " is empty", "give it a value; `verez " + std::string(c.name) +
                                                        " --help` lists its arguments and options");
    // An optional char or number left empty stays 0 in the record.
    if (value.empty() && (f.kind == Input::Char || f.kind == Input::Int32)) continue;
    PutField(f, value, input.data());
  }

  const VQHandle h = session.handle();
  switch (c.call) {
    case Call::Query: {
      const int32_t rows = c.query(input.data(), h);
      if (rows < 0 && !Fail(rows, c.name, session)) return Empty(c.shown);
      Result r = Columns(c.shown);
      for (;;) {
        CxResult cx;
        std::memset(&cx, 0, sizeof cx);
        if (VQ_GetCxResult(&cx, h) <= 0) break;
        r.rows.push_back(Row(cx.bytes, c.shown));
      }
      return r;
    }
    case Call::Password: {
      char ok = 0;
      const int32_t r = VQ_CheckZjmm(reinterpret_cast<CheckZjmmInput *>(input.data()), &ok, h);
      if (r < 0) Fail(r, c.action, session);
      Result out = Columns(c.shown);
      out.single = true;
      std::vector<std::uint8_t> shown(input.begin(), input.end());
      shown[0] = static_cast<std::uint8_t>(ok);
      out.rows.push_back(Row(shown.data(), c.shown));
      return out;
    }
    case Call::Order: {
      std::uint8_t result[256];
      std::memset(result, 0, sizeof result);
      int32_t r;
      HoldEndingSignals(c.action);
      {
        Progress p(session.progress() && c.slow, c.action);
        r = c.order(input.data(), result, h);
      }
      Result out = Columns(c.shown);
      out.single = true;
      if (r < 0) {
        // An order whose follow-up step failed has its serial number and
        // the flag '0': it stands, and the user must know that.
        const auto flag = std::find_if(c.shown.begin(), c.shown.end(),
                                       [](const verez::cli::Shown &s) { return s.kind == Output::Flag; });
        const bool placed = flag != c.shown.end() && result[flag->offset] == '0' && c.order != nullptr &&
                            std::string(c.shown.front().key) == "serial";
        try {
          Fail(r, c.action, session, Check(c));
        } catch (Failure &f) {
          // However the follow-up step failed (refused, timed out, the
          // connection lost), the order itself stands with its serial.
          if (placed) {
            out.rows.push_back(Row(result, c.shown));
            std::string said = f.what();
            const auto colon = said.find(": ");
            const std::string message = colon == std::string::npos ? said : said.substr(colon + 2);
            // The error record of the step that failed names the step
            // answered before it; a lost connection leaves none to read
            // (and reading would connect again).
            const ErrorAnswer last = r == VQ_ERR_FAILED ? LastError(h) : ErrorAnswer{};
            std::string why, hint;
            if (std::string(c.name) == "cancel") {
              // A cancellation's funds step gives the order's cash back;
              // the order check that follows a refused one (flag "0")
              // tells the server the cancellation failed, so the order
              // stays open.  The order check itself goes out after the
              // refund, so when it is the step refused (its error record
              // is the last answer), the refund may have been made.
              const bool check_refused = f.exit == kRefused && last.from_record;
              why = check_refused       ? "its order check was refused: " + message
                    : f.exit == kRefused ? "its funds step was refused: " + message
                                         : "a follow-up step failed: " + said;
              hint = std::string(f.exit == kRefused && !check_refused
                                     ? "the cancellation did not happen: the order stands with its cash taken"
                                     : "whether the order is cancelled is not known") +
                     "; see `verez orders` and `verez cash` before you cancel it again";
            } else {
              // A purchase: the order is filed whatever followed.  Once
              // the funds step was answered its cash is taken, however
              // the order check then went; a refused funds step took
              // nothing; a funds step without an answer may have.
              // (The order went through: what may not have is a step.)
              if (const auto at = said.find(kMayHaveBeenDone); at != std::string::npos)
                said.erase(at, std::strlen(kMayHaveBeenDone));
              const bool funded = last.from_record && last.answered_before == VQ_REQ_FUNDS_DEBIT;
              why = funded               ? "its order check " + (f.exit == kRefused ? "was refused: " + message
                                                                                    : "failed: " + said)
                    : f.exit == kRefused ? "its funds step was refused: " + message
                                         : "a follow-up step failed: " + said;
              hint = std::string(funded               ? "the funds step took its cash: the order stands with it"
                                 : f.exit == kRefused ? "the order stands without its cash"
                                                      : "the order stands, but whether its cash was taken is "
                                                        "not known: do not place it again") +
                     "; see `verez orders` and `verez cash`, and cancel it with `verez cancel FUND SERIAL` "
                     "if it must not stand";
            }
            Failure partly(kPartly, std::string(c.action) + " was placed (serial " +
                                        std::to_string(LoadI32(result)) + ") but " + why,
                           hint);
            partly.detail = f.detail;
            partly.partial = out;
            partly.has_partial = true;
            throw partly;
          }
          throw;
        }
        return out;
      }
      out.rows.push_back(Row(result, c.shown));
      return out;
    }
    case Call::Request: {
      int32_t rows;
      if (!Check(c).unknown.empty()) HoldEndingSignals(c.action);
      {
        Progress p(session.progress() && c.slow, std::string(c.action) + ": waiting for the bank's answer");
        rows = VQAPI_Request(reinterpret_cast<RequestRecord *>(input.data()), h);
      }
      const AnswerLayout *layout = FindAnswerLayout(c.request_type);
      const std::vector<verez::cli::Shown> shown =
          !c.shown.empty() ? c.shown : layout ? LayoutColumns(*layout) : std::vector<verez::cli::Shown>{};
      Result out = Columns(shown);
      out.single = c.one_record;
      if (layout != nullptr && c.shown.empty())
        for (std::size_t i = 0; i < layout->fields.size(); ++i) out.columns[i].kind = KindOf(layout->fields[i].kind);
      if (rows < 0) {
        if (!Fail(rows, c.action, session, Check(c))) return out;
      }
      bool not_carried_out = false;
      for (;;) {
        AnswerRecord record{};
        if (VQAPI_Answer(&record, h) <= 0) break;
        std::vector<std::string> row;
        if (!c.shown.empty()) {
          row = Row(reinterpret_cast<const std::uint8_t *>(&record), c.shown);
        } else {
          for (const auto &f : layout->fields) row.push_back(AnswerValue(record, f));
        }
        out.rows.push_back(row);
        // A transfer whose outcome is not "0" (done) is answered with the
        // whole message "处理结果是:" and the bank's outcome character.
        static constexpr char kOutcomeIs[] = "\xb4\xa6\xc0\xed\xbd\xe1\xb9\xfb\xca\xc7:";
        not_carried_out = c.request_type == VQ_REQ_BANK_TRANSFER &&
                          std::memcmp(record.payload, kOutcomeIs, sizeof kOutcomeIs - 1) == 0;
      }
      if (not_carried_out)
        throw Failure(kRefused, std::string("the bank did not carry out ") + c.action + ": " + out.rows.back()[0],
                      "the character is the bank's outcome; `verez bank-records` and `verez cash` show the transfer and the cash");
      return out;
    }
  }
  return {};
}

Result RunRequest(std::uint32_t type, const std::vector<std::string> &assignments, Session &session) {
  RequestRecord rec{};
  rec.request_type = type;
  rec.operation_mode = static_cast<uint8_t>(session.settings().mode);
  const RequestType *known = FindRequestType(type);
  for (const std::string &a : assignments) {
    const auto eq = a.find('=');
    if (eq == std::string::npos)
      throw Failure(kUsage, "\"" + a + "\" is not OFFSET=VALUE", "e.g. `verez request 110 15=110001 22=0`");
    const std::string key = a.substr(0, eq);
    const std::string value = a.substr(eq + 1);
    if (key == "mode") {
      if (value.size() != 1) throw Failure(kUsage, "mode must be one single-byte (ASCII) character");
      rec.operation_mode = static_cast<uint8_t>(value[0]);
      continue;
    }
    char *end = nullptr;
    const long offset = std::strtol(key.c_str(), &end, 10);
    const BodyField *field = nullptr;
    if (known != nullptr && *end == '\0')
      for (const BodyField &b : known->fields)
        if (static_cast<long>(b.offset) == offset) field = &b;
    if (field == nullptr) {
      std::string list;
      if (known != nullptr)
        for (const BodyField &b : known->fields)
          list += (list.empty() ? "" : ", ") + std::to_string(b.offset) + " (" + BodyKindName(b.kind) + ")";
      throw Failure(kUsage, "request type " + std::to_string(type) + " has no field at \"" + key + "\"",
                    list.empty() ? "this type has no body fields" : "its fields are at " + list +
                                                                        "; see `verez describe " + std::to_string(type) + "`");
    }
    const std::string name = "field " + key;
    Field f{name.c_str(), "", field->offset, field->width, Input::Text};
    switch (field->kind) {
      case BodyKind::Char: f.kind = Input::Char; break;
      case BodyKind::Int32: f.kind = Input::Int32; break;
      case BodyKind::Numeric:
      case BodyKind::Text:
        f.kind = Input::Text;
        f.fills_slot = true;
        f.unshown = true;
        break;
    }
    PutField(f, value, reinterpret_cast<std::uint8_t *>(&rec));
  }

  const VQHandle h = session.handle();
  int32_t rows;
  // Any type may be an order or a bank transfer.
  HoldEndingSignals("request " + std::to_string(type));
  {
    Progress p(session.progress() && type >= 20 && type <= 22, "request " + std::to_string(type));
    rows = VQAPI_Request(&rec, h);
  }
  const AnswerLayout *layout = FindAnswerLayout(type);
  // The same columns with rows or without: an empty answer is an empty table.
  Result out;
  out.columns.push_back(Column{"record", "Record", Kind::Number});
  if (layout != nullptr)
    for (const auto &f : layout->fields) out.columns.push_back({f.name, f.name, KindOf(f.kind)});
  const std::string action = "request " + std::to_string(type);
  // A raw request may be of a type that moves money or units: whether it
  // does, the tool does not judge, so a request without a whole answer is
  // never said to be safe to repeat.
  const Effect effect{"; if it changes the book, it may or may not have been carried out",
                      "before you repeat a request that changes the book, check with `verez orders`, "
                      "`verez cash` or `verez bank-records` whether it was carried out"};
  if (rows < 0 && !Fail(rows, action.c_str(), session, effect)) return out;
  for (;;) {
    AnswerRecord record{};
    if (VQAPI_Answer(&record, h) <= 0) break;
    std::vector<std::string> row{std::to_string(record.number)};
    if (layout != nullptr)
      for (const auto &f : layout->fields) row.push_back(AnswerValue(record, f));
    out.rows.push_back(row);
  }
  return out;
}

std::vector<Result> Describe(std::uint32_t type) {
  const RequestType *req = FindRequestType(type);
  const AnswerLayout *layout = FindAnswerLayout(type);
  if (req == nullptr && layout == nullptr)
    throw Failure(kUsage, "no request type " + std::to_string(type),
                  "the types are 0 to 30 and the fund types 101 to 310 (see include/verez/verez.h)");
  Result body;
  body.columns = {{"offset", "Request field", Kind::Number}, {"kind", "Kind", Kind::Text},
                  {"width", "Bytes", Kind::Number}};
  if (req != nullptr)
    for (const BodyField &b : req->fields)
      body.rows.push_back({std::to_string(b.offset), BodyKindName(b.kind), std::to_string(b.width)});
  Result answer;
  answer.columns = {{"offset", "Answer field", Kind::Number}, {"name", "Name", Kind::Text},
                    {"kind", "Kind", Kind::Text}, {"width", "Bytes", Kind::Number}};
  if (layout != nullptr)
    for (const AnswerField &f : layout->fields)
      answer.rows.push_back({std::to_string(f.offset), f.name, AnswerKindName(f.kind), std::to_string(f.width)});
  return {body, answer};
}

Result MoneyParse(const std::string &text, bool small) {
  Result r;
  r.single = true;
  if (small) {
    SmallMoney v = 0;
    VQAPI_StrToSmallMoney(text.c_str(), &v);
    r.columns = {{"text", "Text", Kind::Text}, {"value", "SmallMoney", Kind::Number},
                 {"shown", "Shown", Kind::Amount}};
    r.rows.push_back({text, std::to_string(v), VQAPI_SmallMoneyToStr(v)});
  } else {
    Money m{};
    VQAPI_StrToMoney(text.c_str(), &m);
    const uint64_t raw = (static_cast<uint64_t>(m.high) << 32) | m.low;
    r.columns = {{"text", "Text", Kind::Text}, {"low", "Low word", Kind::Number},
                 {"high", "High word", Kind::Number}, {"value", "Money (64 bits)", Kind::Number},
                 {"shown", "Shown", Kind::Amount}};
    r.rows.push_back({text, std::to_string(m.low), std::to_string(m.high), std::to_string(raw), VQAPI_MoneyToStr(m)});
  }
  return r;
}

Result MoneyFormat(const std::string &value, bool small) {
  char *end = nullptr;
  errno = 0;
  Result r;
  r.single = true;
  if (small) {
    const long long v = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
      throw Failure(kUsage, "\"" + value + "\" is not a SmallMoney value (a 32-bit whole number of thousandths)");
    r.columns = {{"value", "SmallMoney", Kind::Number}, {"shown", "Shown", Kind::Amount}};
    r.rows.push_back({value, VQAPI_SmallMoneyToStr(static_cast<SmallMoney>(v))});
    return r;
  }
  uint64_t raw;
  // The sign decides the reading, also after the blanks strtoull passes
  // over: strtoull would take " -18446744073709551615" as 1.
  const std::size_t first = value.find_first_not_of(" \t\n\v\f\r");
  if (first != std::string::npos && value[first] == '-') {
    const long long v = std::strtoll(value.c_str(), &end, 10);
    raw = static_cast<uint64_t>(v);
  } else {
    raw = std::strtoull(value.c_str(), &end, 10);
  }
  if (value.empty() || *end != '\0' || errno != 0)
    throw Failure(kUsage, "\"" + value + "\" is not a Money value (a 64-bit whole number of ten-thousandths)");
  Money m{static_cast<uint32_t>(raw & 0xFFFFFFFFu), static_cast<uint32_t>(raw >> 32)};
  r.columns = {{"value", "Money (64 bits)", Kind::Number}, {"low", "Low word", Kind::Number},
               {"high", "High word", Kind::Number}, {"shown", "Shown", Kind::Amount}};
  r.rows.push_back({std::to_string(raw), std::to_string(m.low), std::to_string(m.high), VQAPI_MoneyToStr(m)});
  return r;
}

}  // namespace verez::cli
