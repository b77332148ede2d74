// The engine that runs the subcommands against the library: one
// connection per run, the input records filled from the command table, the
// answers turned into Results, and every failure turned into a message for
// the user with an exit code.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"
#include "settings.h"
#include "table.h"

namespace verez::cli {

// Exit codes of `verez` (documented in the README and in `verez --help`).
enum Exit : int {
  kOk = 0,
  kRefused = 1,      // the server refused the request; its message is shown
  kUsage = 2,        // bad command line, bad value, text GBK cannot hold
  kNoSession = 3,    // no server answered, no base key, or the session could not be opened
  kLost = 4,         // time-out or connection lost during a request
  kSetup = 5,        // companion library missing, settings unreadable, no password
  kPartly = 6,       // an order was placed but one of its follow-up steps failed
};

struct Failure : std::runtime_error {
  Failure(int exit_code, const std::string &what, std::string hint = "")
      : std::runtime_error(what), exit(exit_code), hint(std::move(hint)) {}
  int exit;
  std::string hint;         // what to do
  std::string detail;       // library result and server code
  Result partial;           // what was done before the failure, if anything
  bool has_partial = false;
};

class Session {
 public:
  // Nothing happens until the first handle(): inputs are checked before
  // anything is sent or connected.
  Session(const Settings &settings, bool progress) : settings_(settings), progress_(progress) {}
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Connects on first use; throws Failure when no session can be opened.
  VQHandle handle();
  const Settings &settings() const { return settings_; }
  bool progress() const { return progress_; }

 private:
  Settings settings_;
  bool progress_;
  int32_t slot_ = 0;
  VQHandle handle_ = 0;
  void Connect();
};

// Input values by field name, as the user gave them (UTF-8).
using Values = std::map<std::string, std::string>;

Result RunCommand(const Command &command, const Values &values, Session &session);

// `verez request TYPE OFFSET=VALUE...`
Result RunRequest(std::uint32_t type, const std::vector<std::string> &assignments,
                  Session &session);

// Offline commands.
std::vector<Result> Describe(std::uint32_t type);
Result MoneyParse(const std::string &text, bool small);
Result MoneyFormat(const std::string &value, bool small);

// Checks one input value and puts it into the record; exposed for tests.
void PutField(const Field &field, const std::string &value, std::uint8_t *record);

// From the moment a request that may change the book goes out, SIGINT,
// SIGTERM and SIGHUP no longer end the tool in the middle of it: an order's
// later steps (funds step, order check) or a bank transfer's polls would be
// cut off, and its serial and outcome never shown.  The first such signal
// is noted on standard error and held; the command finishes and shows its
// result, and EndIfSignalled then ends the process by the signal held.  A
// signal the tool was started ignoring stays ignored; SIGQUIT is not held.
// SIGPIPE is ignored from then on: a reader of standard output that went
// away before the result came is then a write that fails, told on standard
// error with the result, not an end without a word.
void HoldEndingSignals(const std::string &action);

// Whether a request that may change the book has gone out (HoldEndingSignals).
bool ChangeSent();

// Ends the process by the signal that HoldEndingSignals held, with a line
// that says so; returns when none came.
void EndIfSignalled();

// Reads a secret from the environment variable, else from the terminal
// without echo; fails when neither is possible.
std::string ReadSecret(const char *env, const std::string &prompt);

}  // namespace verez::cli
