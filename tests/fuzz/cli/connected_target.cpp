/*
 * Turns one fuzz input into a command line and a script of server answers, runs the tool's main in
 * this process against a local peer server, and aborts when the result breaks a rule. CliConnected
 * drives it: it gets the server, installs the script, builds the arguments, runs the tool with its
 * streams caught, then checks exit code and output. The server's handler, Serve, takes one step
 * per request from the shared g_script, under g_mutex. ScriptWriter writes the byte format that
 * Reader and ReadSteps read, so a change to one side needs the same change to the other.
 */
#include "fuzz/cli/connected_target.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "catalog.h"
#include "commands.h"
#include "fuzz/cli/library_calls.h"
#include "peer/server.h"

// The tool's main (cli/src/main.cpp), under another name: cli_main_entry.cpp.
int VerezCliMain(int argc, char **argv);

namespace verez::clifuzz {
namespace {

using namespace verez::cli;
namespace peer = verez::peer;

// Prints the exit code and both caught streams before aborting, so a finding can be understood
// without running the input again.
void Check(bool ok, const char *what, const Connected &c) {
  if (ok) return;
  std::fprintf(stderr, "finding: %s\nexit %d\n--- stdout\n%s\n--- stderr\n%s\n", what, c.exit, c.out.c_str(),
               c.err.c_str());
  std::abort();
}

// Collected once from the answer layouts of types 0 to 399. The set sorts the names and drops
// duplicates, so an index depends only on which names exist; adding a field name shifts the later
// ones and changes what stored inputs mean.
const std::vector<std::string> &LayoutNames() {
  static const std::vector<std::string> names = [] {
    std::set<std::string> all;
    for (uint32_t t = 0; t < 400; ++t)
      if (const AnswerLayout *l = FindAnswerLayout(t))
        for (const AnswerField &f : l->fields) all.insert(f.name);
    return std::vector<std::string>(all.begin(), all.end());
  }();
  return names;
}

// Reading never fails: past the end Byte gives 0 and Bytes gives what is left, perhaps nothing. So
// every byte string is a usable input, and a truncated one still yields complete steps.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
  bool more() const { return p_ < end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  std::string Bytes(size_t n) {
    n = std::min<size_t>(n, static_cast<size_t>(end_ - p_));
    std::string s(reinterpret_cast<const char *>(p_), n);
    p_ += n;
    return s;
  }
  std::string String() { return Bytes(Byte()); }
  // One byte decides the form: 0x85 is layout name 5 (modulo the number of names), while 0x05
  // means that five literal bytes follow.
  std::string Name() {
    const uint8_t b = Byte();
    if (b & 0x80) return LayoutNames()[(b & 0x7F) % LayoutNames().size()];
    return Bytes(b);
  }

 private:
  const uint8_t *p_;
  const uint8_t *end_;
};

// The order is part of the input format: ReadSteps casts the low three bits straight to Op, and
// the eight values fill that range.
enum Op : uint8_t { kText, kError, kTable, kRaw, kClose, kAbort, kMidBlock, kSilentClose };
constexpr uint8_t kCloseAfter = 0x08, kBadChecksum = 0x10, kNoFirstFlag = 0x20, kOverlong = 0x40,
                  kStrayFirst = 0x80;

struct Step {
  Op op = kClose;
  std::vector<peer::AnswerBlock> blocks;
  std::string raw;
  bool close_after = false;
};

std::vector<Step> ReadSteps(Reader &in) {
  std::vector<Step> steps;
  while (in.more() && steps.size() < 16) {
    const uint8_t op = in.Byte();
    Step s;
    s.op = static_cast<Op>(op & 7);
    // The stray block alone does not force a close: op 0x82 is a table after a stray block on a
    // connection left open, while 0x12 is a table with a broken checksum, then a close.
    s.close_after = (op & (kCloseAfter | kBadChecksum | kNoFirstFlag | kOverlong)) != 0;
    switch (s.op) {
      case kText:
      case kMidBlock: {
        std::vector<std::string> fields(in.Byte() % 8);
        for (auto &f : fields) f = in.String();
        s.blocks = peer::TextAnswer(fields);
        break;
      }
      case kError: {
        // Read in a statement of its own, because C++ leaves the order of evaluating call
        // arguments open and the code must come before the message.
        const std::string code = in.String();
        s.blocks = peer::ErrorAnswer(code, in.String());
        break;
      }
      case kTable: {
        std::vector<peer::FieldSpec> specs(in.Byte() % 12);
        for (auto &f : specs) {
          f.name = in.Name();
          // The cast makes widths above 127 negative: byte 0xFF is a width of -1.
          f.width = static_cast<int8_t>(in.Byte());
        }
        std::vector<peer::Row> rows(in.Byte() % 8);
        for (auto &r : rows)
          for (size_t i = 0; i < specs.size(); ++i) r.push_back(in.String());
        const uint8_t split = in.Byte();
        peer::TableSplit how;
        // Gives 16 to 79 bytes a block: 0x85 is 133, 133 % 64 is 5, so 21 bytes. Small blocks
        // spread a table over several of them.
        if (split & 0x80) how.block_payload = 16 + split % 64;
        s.blocks = peer::TableAnswer(specs, rows, how);
        break;
      }
      case kRaw:
        s.raw = in.String();
        s.close_after = true;
        break;
      default: break;
    }
    // Steps without blocks (raw, close, reset) skip the faults. The stray block goes in last, so
    // that front() above still means the answer's own first block.
    if (!s.blocks.empty()) {
      if (op & kBadChecksum) s.blocks.back().corrupt_checksum = true;
      if (op & kNoFirstFlag) s.blocks.front().flags &= static_cast<uint8_t>(~peer::kFirstBlock);
      if (op & kOverlong) s.blocks.front().declared_length = 465;
      if (op & kStrayFirst) s.blocks.insert(s.blocks.begin(), peer::StrayBlock());
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

// What the server answers for the current input.
struct Script {
  std::vector<Step> steps;
  size_t next = 0;
  size_t first_connection = 0;  // connections before it belong to earlier inputs
};

// Guards g_script, which CliConnected replaces and Serve reads and advances.
std::mutex g_mutex;
Script g_script;

void Serve(const peer::Request &, peer::Reply &reply) {
  // The default op is kClose, so a request beyond the last step falls through to a close.
  Step step;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A late request from an earlier input must not use up a step of this one, or the same input
    // could give different results.
    if (static_cast<size_t>(reply.connection()) < g_script.first_connection) {
      reply.Close();
      return;
    }
    if (g_script.next < g_script.steps.size()) step = g_script.steps[g_script.next++];
  }
  switch (step.op) {
    case kText:
    case kError:
    case kTable: reply.Send(step.blocks); break;
    case kRaw: reply.SendRaw(step.raw.data(), step.raw.size()); break;
    // This case and the ones below end the connection themselves, so they return before the
    // close_after test.
    case kAbort: reply.Abort(); return;
    case kMidBlock: reply.CloseMidBlock(step.blocks.front()); return;
    case kClose:
    case kSilentClose: reply.Close(); return;
  }
  if (step.close_after) reply.Close();
}

// One server for many inputs (its logs grow with every request, so it is
// made anew now and then), with the key exchange of the input.
peer::Server &ServerFor(peer::KeyExchange mode) {
  static std::unique_ptr<peer::Server> server;
  static int uses = 0;
  // The count rises only when a server exists: the first call makes one, and call 257 replaces it.
  // Port and connection count belong to the server returned, so the caller must read them after
  // this call.
  if (!server || ++uses % 256 == 0) {
    server.reset();
    peer::ServerOptions options;
    options.session_key = peer::Key{0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F};  // the same every run
    server = std::make_unique<peer::Server>(Serve, options);
  }
  server->SetKeyExchange(mode);
  return *server;
}

void SetUpEnvironment() {
  // The static initializer runs once per process. Clearing the other variables keeps the settings
  // of the machine out of the results.
  static const bool done = [] {
    ::setenv("VEREZ_BASE_KEY", "PX41LUMO", 1);
    ::setenv("VEREZ_LOG", "off", 1);
    ::setenv("VEREZ_CONFIG", "", 1);
    ::setenv("VEREZ_FUNDS_PASSWORD", "123456", 1);
    for (const char *name : {"VEREZ_SERVERS", "VEREZ_TIMEOUT", "VEREZ_TELLER", "VEREZ_TELLER_NAME", "VEREZ_BRANCH",
                             "VEREZ_TERMINAL", "VEREZ_ACCOUNT", "VEREZ_LOG_DIR", "VEREZ_MODE"})
      ::unsetenv(name);
    return true;
  }();
  (void)done;
}

// A value of each kind that the tool takes, for the command's arguments.
std::string ValueFor(const Field &f) {
  // Names are tested before kinds where a kind's general value will not do; what is left over gets
  // the last value.
  const std::string name = f.name;
  if (name == "DIRECTION") return "1";
  switch (f.kind) {
    case Input::Char: return "0";
    case Input::Int32: return "1";
    case Input::Amount: return "1000.00";
    case Input::Date: return "20261218";
    default: break;
  }
  if (name == "BUSINESS") return "JJSG";
  if (name == "bank-account") return "6222000011112222";
  return "110001";
}

// A null command means the raw request. The short time-out bounds how long one input can wait for
// the server.
std::vector<std::string> CommandLine(const Command *c, uint8_t flags, uint8_t raw_type, uint16_t port) {
  std::vector<std::string> argv = {"verez", "--server", "127.0.0.1:" + std::to_string(port), "--timeout", "1", "-q"};
  if ((flags & 3) == 1) argv.push_back("--json");
  if ((flags & 3) == 2) argv.push_back("--csv");
  const std::string account = flags & 4 ? "100000000001" : "000100000001";
  const bool wait = (flags & 8) != 0;
  if (c == nullptr) {
    const auto &types = RequestTypes();
    const RequestType &t = types[raw_type % types.size()];
    argv.push_back("request");
    argv.push_back(std::to_string(t.type));
    // The bank types' time limit: no poll, or one after a second.
    for (const BodyField &b : t.fields)
      if (b.kind == BodyKind::Int32 && wait) argv.push_back(std::to_string(b.offset) + "=1");
    return argv;
  }
  argv.push_back(c->name);
  for (const Field &f : c->fields) {
    // Constants are never typed, and the password comes from the environment.
    if (f.kind == Input::Fixed || f.kind == Input::Password) continue;
    if (f.kind == Input::Account) {
      argv.insert(argv.end(), {"-a", account});
    } else if (std::string(f.name) == "wait") {
      argv.insert(argv.end(), {"--wait", wait ? "1" : "0"});
    } else if (f.name[0] >= 'A' && f.name[0] <= 'Z') {
      // A name starting with a capital is a positional argument, so only its value is added.
      // Others become "--name value", and only when required and without a preset value.
      argv.push_back(ValueFor(f));
    } else if (f.required && f.value[0] == '\0') {
      argv.insert(argv.end(), {std::string("--") + f.name, ValueFor(f)});
    }
  }
  return argv;
}

// A control character that a terminal would obey: C0 but the line feed,
// DEL, or C1 (U+0080 to U+009F, C2 80 to C2 9F in UTF-8).
bool HasControl(const std::string &s) {
  // Tab and carriage return count as controls too. In UTF-8 the byte C2 is only ever a lead byte,
  // so the pair test cannot hit the middle of another character: C2 85 is caught, C2 A0 (no-break
  // space) passes.
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

// RFC 4180 with CR LF: every record has the header's number of fields.
bool CsvWellFormed(const std::string &s) {
  // The number of fields starts at 1 because a record has one more field than commas. at_start
  // holds only at the start of a field, the one place where an opening quote is accepted.
  size_t fields_in_header = 0, fields = 1;
  bool header = true, quoted = false, at_start = true;
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (quoted) {
      if (ch == '"') {
        // A doubled quote inside a quoted field is data, so both are skipped and the field stays
        // open.
        if (i + 1 < s.size() && s[i + 1] == '"') {
          ++i;
        } else {
          quoted = false;
        }
      }
      continue;
    }
    if (ch == '"') {
      if (!at_start) return false;
      quoted = true;
      at_start = false;
    } else if (ch == ',') {
      ++fields;
      at_start = true;
    } else if (ch == '\r') {
      if (i + 1 >= s.size() || s[i + 1] != '\n') return false;
      ++i;
      if (header) fields_in_header = fields;
      // After the header "a,b" a record "1" has one field against two and is refused.
      if (fields != fields_in_header) return false;
      header = false;
      fields = 1;
      at_start = true;
    } else if (ch == '\n') {
      return false;
    } else {
      at_start = false;
    }
  }
  // The text must end right after a CR LF. The count catches a trailing "1,", where at_start is
  // true but fields is 2; the header test refuses empty text.
  return !quoted && at_start && fields == 1 && !header;
}

}  // namespace

Connected CliConnected(const uint8_t *data, size_t size) {
  SetUpEnvironment();
  Reader in(data, size);
  const auto &commands = Commands();
  const uint8_t which = in.Byte(), flags = in.Byte(), raw_type = in.Byte();
  const Command *command = which % (commands.size() + 1) == commands.size() ? nullptr : &commands[which % (commands.size() + 1)];
  const peer::KeyExchange exchange = (flags >> 4 & 3) == 2   ? peer::KeyExchange::kCloseOnRequest
                                     : (flags >> 4 & 3) == 3 ? peer::KeyExchange::kErrorAnswer
                                                             : peer::KeyExchange::kAnswer;
  peer::Server &server = ServerFor(exchange);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Installed after the server is chosen and before the tool runs, so that connections already
    // counted are told apart from this run's.
    g_script = Script{ReadSteps(in), 0, server.Connections().size()};
  }

  std::vector<std::string> args = CommandLine(command, flags, raw_type, server.port());
  // These pointers lead into args, which must not change until the tool returns. The closing null
  // is not counted in argc.
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Connected c;
  std::ostringstream out, err;
  // Both buffers are local, so the streams must get their own back before this function returns.
  std::streambuf *const was_out = std::cout.rdbuf(out.rdbuf());
  std::streambuf *const was_err = std::cerr.rdbuf(err.rdbuf());
  // Clears the record of earlier inputs, so that the call read after the run is this run's first.
  ResetLibraryCalls();
  c.exit = VerezCliMain(static_cast<int>(args.size()), argv.data());
  std::cout.rdbuf(was_out);
  std::cerr.rdbuf(was_err);
  c.out = out.str();
  c.err = err.str();
  const LibraryCall call = FirstLibraryCall();

  Check(c.exit >= 0 && c.exit <= 6 && c.exit != 5, "an exit code that is none of the documented ones", c);
  Check(!HasControl(c.err), "a control character on standard error", c);
  switch (flags & 3) {
    case 1:
      // A failed run may print nothing; exit 0 with no output is caught further down.
      if (!c.out.empty()) {
        bool parses = true;
        try {
          parses = !nlohmann::json::parse(c.out).is_discarded();
        } catch (const nlohmann::json::exception &) {
          parses = false;
        }
        Check(parses, "JSON output that does not parse", c);
      }
      break;
    case 2:
      if (!c.out.empty()) Check(CsvWellFormed(c.out), "CSV output whose lines are not all the header's fields", c);
      break;
    // Only the table is tested for controls here: CSV ends its lines in CR LF, and HasControl
    // would refuse the CR.
    default: Check(!HasControl(c.out), "a control character in the table", c); break;
  }
  if (c.exit == 0) {
    Check(!c.out.empty(), "done without output", c);
    Check(call.made, "done without a library call", c);
    Check(call.result >= 0 || call.no_rows, "done although the library refused the command's call", c);
  }
  if (c.exit == 6) Check(!c.out.empty(), "an order placed in part without its result", c);
  return c;
}

ScriptWriter &ScriptWriter::Op(uint8_t op) {
  bytes_.push_back(op);
  return *this;
}

// The length is one byte, so longer strings are cut: 300 bytes become the length 255 and the first
// 255 bytes, which keeps the reader in step.
void ScriptWriter::String(const std::string &s) {
  bytes_.push_back(static_cast<uint8_t>(std::min<size_t>(s.size(), 255)));
  bytes_.insert(bytes_.end(), s.begin(), s.begin() + static_cast<long>(std::min<size_t>(s.size(), 255)));
}

// Pass at most 7 fields: ReadSteps takes the count modulo 8, so 8 would read as none and the
// strings as further steps.
ScriptWriter &ScriptWriter::Text(const std::vector<std::string> &fields, uint8_t faults) {
  Op(static_cast<uint8_t>(kText | faults));
  bytes_.push_back(static_cast<uint8_t>(fields.size()));
  for (const auto &f : fields) String(f);
  return *this;
}

ScriptWriter &ScriptWriter::Error(const std::string &code, const std::string &message, uint8_t faults) {
  Op(static_cast<uint8_t>(kError | faults));
  String(code);
  String(message);
  return *this;
}

// Pass at most 11 columns and 7 rows, since ReadSteps takes the counts modulo 12 and 8.
ScriptWriter &ScriptWriter::Table(const std::vector<std::pair<std::string, int>> &columns,
                                  const std::vector<std::vector<std::string>> &rows, uint8_t split, uint8_t faults) {
  Op(static_cast<uint8_t>(kTable | faults));
  bytes_.push_back(static_cast<uint8_t>(columns.size()));
  for (const auto &[name, width] : columns) {
    // "#5" is written as 0x85. The index must be a number from 0 to 127, and a literal name must
    // stay under 128 bytes, or its length byte would read as an index.
    if (!name.empty() && name[0] == '#') {
      bytes_.push_back(static_cast<uint8_t>(0x80 | std::stoi(name.substr(1))));
    } else {
      String(name);
    }
    bytes_.push_back(static_cast<uint8_t>(static_cast<int8_t>(width)));
  }
  bytes_.push_back(static_cast<uint8_t>(rows.size()));
  // The reader takes exactly one string per column, so short rows are filled with empty strings
  // and extra cells dropped.
  for (const auto &r : rows)
    for (size_t i = 0; i < columns.size(); ++i) String(i < r.size() ? r[i] : "");
  bytes_.push_back(split);
  return *this;
}

ScriptWriter &ScriptWriter::Raw(const std::string &bytes) {
  Op(kRaw);
  String(bytes);
  return *this;
}

// An unknown name gives the raw request's index too.
uint8_t CommandIndex(const char *name) {
  const auto &commands = Commands();
  for (size_t i = 0; i < commands.size(); ++i)
    if (std::strcmp(commands[i].name, name) == 0) return static_cast<uint8_t>(i);
  return static_cast<uint8_t>(commands.size());
}

// Only an index below 128 fits the seven bits of a column name's byte.
int LayoutNameIndex(const char *name) {
  const auto &names = LayoutNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

}  // namespace verez::clifuzz
