// verez: the command-line counter host.  It uses the VEREZ library only
// through its public header and shared object, as any host does.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "catalog.h"
#include "commands.h"
#include "session.h"
#include "settings.h"
#include "table.h"
#include "text.h"

namespace verez::cli {
namespace {

constexpr const char *kFooter = R"(Settings (an option wins over the environment, which wins over the file):
  --server     VEREZ_SERVERS (comma-separated)   servers = ...
  --timeout    VEREZ_TIMEOUT                     timeout = ...
  --teller     VEREZ_TELLER                      teller = ...
  --teller-name VEREZ_TELLER_NAME                teller_name = ...
  --branch     VEREZ_BRANCH                      branch = ...
  --terminal   VEREZ_TERMINAL                    terminal = ...
  --mode       VEREZ_MODE                        mode = ...
  -a/--account VEREZ_ACCOUNT                     account = ...
  --log-dir    VEREZ_LOG_DIR                     log_dir = ...
  The file is --config PATH or VEREZ_CONFIG, the library's own verez.ini,
  which also holds the base key (base_key; or VEREZ_BASE_KEY).
  The funds password: VEREZ_FUNDS_PASSWORD, else asked on the terminal
  without echo; never on the command line.

Exit codes:
  0 done   1 refused by the server or the bank   2 bad command line or value
  3 no session (no server, no base key)   4 time-out or connection lost
  5 setup (companion library, settings, password unavailable, output unwritable)
  6 order placed but a follow-up step failed
  SIGINT, SIGTERM or SIGHUP during an order, cancellation, bank transfer or
  raw request: it is finished and its result shown, then verez ends by the
  signal (SIGQUIT ends it at once).)";

struct Sub {
  const Command *command;
  CLI::App *app;
  Values values;
};

// What was printed as the command's result, for Finish to tell when
// standard output did not take it.
struct Printed {
  Result result;
  Format format = Format::Table;
  bool any = false;
} g_printed;

void PrintResult(const Result &result, Format format, bool to_terminal) {
  g_printed = {result, format, true};
  Print(std::cout, result, format, to_terminal);
}

// The message may quote a server's text: its control bytes are shown, not
// sent to the terminal raw.
void Report(const Failure &f) {
  std::cerr << "verez: " << Printable(f.what()) << '\n';
  if (!f.detail.empty()) std::cerr << "  (" << Printable(f.detail) << ")\n";
  if (!f.hint.empty()) std::cerr << "  hint: " << Printable(f.hint) << '\n';
}

int Main(int argc, char **argv) {
  CLI::App app{"verez: fund business at the counter through the VEREZ library.\n"
               "Global options come before the command: verez --server 127.0.0.1:7708 funds --json"};
  app.require_subcommand(1);
  app.fallthrough();
  app.set_version_flag("--version", std::string("verez ") + VEREZ_VERSION_STRING);
  app.footer(kFooter);

  GivenOptions given;
  std::string mode, teller, teller_name, branch, terminal, account, log_dir, config;
  int timeout = 0;
  bool json = false, csv = false, quiet = false;
  app.add_option("-s,--server", given.servers, "trading server HOST:PORT; up to three, tried in order")
      ->allow_extra_args(false)->type_name("HOST:PORT");
  auto *o_timeout = app.add_option("-t,--timeout", timeout, "answer timeout in seconds (default 10)");
  auto *o_teller = app.add_option("--teller", teller, "teller code sent with fund requests (at most 6 bytes in GBK, a Chinese character takes 2)");
  auto *o_teller_name = app.add_option("--teller-name", teller_name, "second teller text (at most 20 bytes in GBK, a Chinese character takes 2)");
  auto *o_branch = app.add_option("--branch", branch, "branch code in every request header (at most 4 bytes in GBK, a Chinese character takes 2)");
  auto *o_terminal = app.add_option("--terminal", terminal, "terminal text in every request header (at most 10 bytes in GBK, a Chinese character takes 2)");
  auto *o_mode = app.add_option("--mode", mode, "operation mode digit (default 3)");
  auto *o_config = app.add_option("--config", config, "settings file (default: VEREZ_CONFIG)");
  auto *o_log = app.add_option("--log-dir", log_dir, "folder for the library's activity log (default: here)");
  auto *o_json = app.add_flag("--json", json, "print JSON: an array for a query, an object for an operation");
  auto *o_csv = app.add_flag("--csv", csv, "print CSV with a header line");
  o_json->excludes(o_csv);
  app.add_flag("-q,--quiet", quiet, "no progress on standard error");

  std::vector<std::unique_ptr<Sub>> subs;
  for (const Command &c : Commands()) {
    auto sub = std::make_unique<Sub>();
    sub->command = &c;
    sub->app = app.add_subcommand(c.name, c.help);
    sub->app->group(c.group);
    for (const Field &f : c.fields) {
      if (f.kind == Input::Fixed || f.kind == Input::Password) continue;
      std::string help = f.help;
      if (f.value[0] != '\0') help += std::string(" (default ") + f.value + ")";
      CLI::Option *opt;
      if (f.kind == Input::Account) {
        opt = sub->app->add_option("-a,--account", sub->values[f.name], help);
      } else if (f.name[0] >= 'A' && f.name[0] <= 'Z') {
        opt = sub->app->add_option(f.name, sub->values[f.name], help)->required();
      } else {
        opt = sub->app->add_option(std::string("--") + f.name, sub->values[f.name], help);
        // An option the command cannot go without (the bank account of a
        // bank request): CLI11 asks for it before anything is sent.
        if (f.required && f.value[0] == '\0') opt->required();
      }
    }
    bool has_password = false;
    for (const Field &f : c.fields) has_password = has_password || f.kind == Input::Password;
    if (has_password)
      sub->app->footer("The funds password is read from VEREZ_FUNDS_PASSWORD, else asked on the terminal.");
    subs.push_back(std::move(sub));
  }

  // The raw request and the offline commands.
  std::uint32_t raw_type = 0;
  std::vector<std::string> raw_fields;
  auto *request = app.add_subcommand("request", "Send any request type and show its answer records by their layout");
  request->group("Developer");
  request->add_option("TYPE", raw_type, "request type, 0 to 30 or 101 to 310")->required();
  request->add_option("FIELDS", raw_fields, "body fields as OFFSET=VALUE (see `verez describe TYPE`), and mode=C");
  std::uint32_t describe_type = 0;
  auto *describe = app.add_subcommand("describe", "List the body fields and the answer layout of a request type");
  describe->group("Developer");
  describe->add_option("TYPE", describe_type, "request type")->required();

  auto *money = app.add_subcommand("money", "Convert amounts between text and the library's money values");
  money->group("Developer");
  money->require_subcommand(1);
  bool small = false;
  std::string money_arg;
  auto *parse = money->add_subcommand("parse", "Text to Money (ten-thousandths) or, with --small, SmallMoney");
  parse->add_option("TEXT", money_arg, "amount, e.g. -12.5")->required();
  parse->add_flag("--small", small, "SmallMoney (thousandths, 32 bits)");
  auto *format = money->add_subcommand("format", "Money value (64 bits) or, with --small, SmallMoney to text");
  format->add_option("VALUE", money_arg, "the stored value as a whole number")->required()->allow_extra_args(false);
  format->add_flag("--small", small, "SmallMoney (32 bits)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    std::string what = e.what();
    // An unknown command is the first extra argument of the main app.
    if (app.get_subcommands().empty() && !app.remaining().empty() && app.remaining().front()[0] != '-')
      what = "unknown command \"" + app.remaining().front() + "\"";
    std::string help = "`verez --help` lists the commands and options";
    for (CLI::App *sub : app.get_subcommands())
      help = "`verez " + sub->get_name() + " --help` lists its arguments and options";
    std::cerr << "verez: " << what << "\n  hint: " << help << '\n';
    return kUsage;
  }

  const Format fmt = json ? Format::Json : csv ? Format::Csv : Format::Table;
  const bool to_terminal = isatty(STDOUT_FILENO) != 0;
  try {
    if (money->parsed()) {
      Print(std::cout, parse->parsed() ? MoneyParse(money_arg, small) : MoneyFormat(money_arg, small), fmt);
      return kOk;
    }
    if (describe->parsed()) {
      const std::vector<Result> parts = Describe(describe_type);
      if (fmt == Format::Json) {
        // One document: {"request": [...], "answer": [...]}.
        std::ostringstream request_fields, answer_fields;
        PrintJson(request_fields, parts[0]);
        PrintJson(answer_fields, parts[1]);
        std::cout << "{\"request\": " << request_fields.str() << ", \"answer\": " << answer_fields.str() << "}\n";
      } else if (fmt == Format::Csv) {
        // One table, so that every line has the header's fields: the body
        // fields (without a name) and then the answer layout, told by part.
        Result both;
        both.columns = {{"part", "Part", Kind::Text}, {"offset", "Offset", Kind::Number},
                        {"name", "Name", Kind::Text}, {"kind", "Kind", Kind::Text},
                        {"width", "Bytes", Kind::Number}};
        for (const auto &f : parts[0].rows) both.rows.push_back({"request", f[0], "", f[1], f[2]});
        for (const auto &f : parts[1].rows) both.rows.push_back({"answer", f[0], f[1], f[2], f[3]});
        PrintCsv(std::cout, both);
      } else {
        for (const Result &r : parts) Print(std::cout, r, fmt);
      }
      return kOk;
    }
    if (o_timeout->count() != 0) given.timeout = timeout;
    auto take = [](CLI::Option *o, const std::string &v, std::optional<std::string> *out) {
      if (o->count() != 0) *out = v;
    };
    take(o_teller, teller, &given.teller);
    take(o_teller_name, teller_name, &given.teller_name);
    take(o_branch, branch, &given.branch);
    take(o_terminal, terminal, &given.terminal);
    take(o_mode, mode, &given.mode);
    take(o_log, log_dir, &given.log_dir);
    take(o_config, config, &given.config);
    Settings settings;
    try {
      settings = Resolve(given);
    } catch (const std::invalid_argument &e) {
      throw Failure(kUsage, e.what());
    } catch (const std::runtime_error &e) {
      throw Failure(kSetup, e.what(), "name a readable file with --config or VEREZ_CONFIG");
    }
    // The library reads its base key from the same file, after --log-dir
    // may have changed the folder: hand it on as an absolute path.  A
    // relative one whose folder was removed is left as it is: it names no
    // file from anywhere.
    if (!settings.config.empty()) {
      std::error_code ec;
      const std::filesystem::path whole = std::filesystem::absolute(settings.config, ec);
      setenv("VEREZ_CONFIG", ec ? settings.config.c_str() : whole.c_str(), 1);
    }

    const bool progress = !quiet && isatty(STDERR_FILENO) != 0;
    // CLI11 reads an empty TYPE (a script's unset variable) as 0, which
    // would go out as request type 0 and be shown as done.
    if (request->parsed() && request->get_option("TYPE")->results().front().empty())
      throw Failure(kUsage, "TYPE is empty", "give it a value; `verez request --help` lists its arguments and options");
    Session session(settings, progress);
    Result result;
    if (request->parsed()) {
      result = RunRequest(raw_type, raw_fields, session);
    } else {
      for (auto &s : subs) {
        if (!s->app->parsed()) continue;
        Values given_values;
        for (const Field &f : s->command->fields) {
          if (f.kind == Input::Fixed || f.kind == Input::Password) continue;
          const std::string name = f.kind == Input::Account ? "--account"
                                   : (f.name[0] >= 'A' && f.name[0] <= 'Z') ? f.name
                                                                            : std::string("--") + f.name;
          if (s->app->get_option(name)->count() != 0) given_values[f.name] = s->values[f.name];
        }
        result = RunCommand(*s->command, given_values, session);
      }
    }
    PrintResult(result, fmt, to_terminal);
    return kOk;
  } catch (const Failure &f) {
    if (f.has_partial) PrintResult(f.partial, fmt, to_terminal);
    Report(f);
    return f.exit;
  }
}

// Standard output that cannot be written (a full disk, a pipe closed while
// SIGPIPE is ignored) is no success: whoever reads it never sees the result,
// an order's serial number among them.  The result of a change is then
// shown on standard error, so that the receipt is not lost.
int Finish(int code) {
  errno = 0;
  if (std::cout.flush()) return code;
  const int error = errno;
  std::cerr << "verez: the output could not be written"
            << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
  if (g_printed.any && ChangeSent()) {
    std::cerr << "  its result:\n";
    Print(std::cerr, g_printed.result, g_printed.format, isatty(STDERR_FILENO) != 0);
  }
  std::cerr << "  hint: the command itself was carried out; see `verez orders` before you repeat an order\n";
  return code == kOk ? kSetup : code;
}

// A standard descriptor that the tool was started without (`>&-`) would be
// the lowest one free when the library, as it is loaded, opens its lock
// file: the result would then be written into that file, and the command
// would end as done.  Before any shared object is initialised, each closed
// one of 0, 1 and 2 gets /dev/null opened for reading, so that a write to
// it fails as the write to a closed one does.
void OpenClosedStandardDescriptors(int, char **, char **) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// The executable's pre-initialisers run before those of its shared objects.
__attribute__((section(".preinit_array"), used)) void (*const kOpenClosedStandardDescriptors)(int, char **,
                                                                                               char **) =
    OpenClosedStandardDescriptors;

}  // namespace
}  // namespace verez::cli

int main(int argc, char **argv) {
  // Standard output that is a file at the file-size limit (ulimit -f) is
  // output that cannot be written, as on a full disk: the write fails and
  // Finish says so.  Left at its default, the signal that comes with such a
  // write ends the tool without a word, an order's receipt unshown.
  signal(SIGXFSZ, SIG_IGN);
  const int code = verez::cli::Finish(verez::cli::Main(argc, argv));
  verez::cli::EndIfSignalled();
  return code;
}
