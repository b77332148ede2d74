#include "fuzz/sim/sim_target.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "sim/book.h"
#include "sim/schema.h"
#include "sim/store.h"

namespace verez::simfuzz {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Finding(const std::string &what) {
  std::fprintf(stderr, "simulator fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// The client's first key as the simulator derives it for 127.0.0.1:40000:
// the key every block of an input is sealed under.
const peer::Key &ConnectionKey() {
  static const peer::Key key = peer::DeriveFirstKey({127, 0, 0, 1}, 40000, "PX41LUMO");
  return key;
}

// A new book, seeded once per process and copied for every input.  Its
// customers' password hashes are redone with one PBKDF2 iteration (the
// iteration count is the customer's own column, which the book reads for
// every check), so that a password check costs microseconds, not
// milliseconds, and the fuzzer runs requests instead of hashes.
class Books {
 public:
  Books() {
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                        ? fs::path("/dev/shm")
                        : fs::temp_directory_path();
    std::string pattern = (base / "verez-simfuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Finding("no temporary folder for the book");
    dir_ = pattern;
    template_ = dir_ / "template.db";
    path_ = dir_ / "book.db";
    std::string error;
    if (!sim::Book::Open(template_.string(), {}, &error)) Finding("seed book: " + error);
    std::unique_ptr<sim::Db> db = sim::Db::Open(template_.string(), &error);
    if (!db) Finding("seed book: " + error);
    for (const sim::DemoCustomer &c : sim::DemoCustomers()) {
      sim::Stmt &s = db->Prepare("SELECT salt FROM customers WHERE account = ?1");
      s.Bind(1, c.account);
      if (!s.Step()) continue;
      const std::string salt = s.Text(0);
      s.Reset();
      db->Prepare("UPDATE customers SET iterations = 1, password_hash = ?2 WHERE account = ?1")
          .Bind(1, c.account)
          .BindBlob(2, sim::HashPassword(c.password, salt, 1))
          .Run();
    }
    db.reset();
    std::ifstream in(template_, std::ios::binary);
    seed_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (seed_.empty()) Finding("the seed book is empty");
  }
  ~Books() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The book of one input: the seeded one as it was made.  Written from
  // memory through a stream, which goes on after a signal (libFuzzer's
  // timers) where a copy_file by sendfile would give up.
  std::unique_ptr<sim::Book> Fresh() {
    Remove();
    std::ofstream out(path_, std::ios::binary);
    out.write(seed_.data(), static_cast<std::streamsize>(seed_.size()));
    out.close();
    if (!out) Finding("cannot write the seed book " + path_.string());
    return Reopen();
  }
  std::unique_ptr<sim::Book> Reopen() {
    std::string error;
    std::unique_ptr<sim::Book> book = sim::Book::Open(path_.string(), {}, &error);
    if (!book) Finding("the book does not open again: " + error);
    return book;
  }

 private:
  void Remove() {
    std::error_code ec;
    for (const char *suffix : {"", "-wal", "-shm"}) fs::remove(path_.string() + suffix, ec);
  }
  fs::path dir_, template_, path_;
  std::string seed_;  // the bytes of the seeded book
};

Books &TheBooks() {
  static Books books;
  return books;
}

// Reads the input front to back; past its end every byte is zero.
struct Reader {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool done() const { return at >= size; }
  uint8_t U8() { return at < size ? data[at++] : (at++, 0); }
  uint16_t U16() {
    const uint16_t lo = U8();
    return static_cast<uint16_t>(lo | U8() << 8);
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    return lo | static_cast<uint32_t>(U16()) << 16;
  }
  std::string Bytes(size_t n) {
    const size_t have = at < size ? std::min(n, size - at) : 0;
    std::string out(reinterpret_cast<const char *>(data + std::min(at, size)), have);
    at += n;
    return out;
  }
};

void PutU16(peer::Block &b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The request block of one record, as a client would send it.
peer::Block Wire(const Record &r) {
  peer::Request q;
  q.function_number = r.function_number;
  q.operation_mode = r.mode;
  q.gy_text1 = "T01";
  q.gy_text2 = "TELLER-TWO";
  q.payload = r.payload;
  peer::Block plain = peer::Open(peer::EncodeRequest(q, ConnectionKey()), ConnectionKey());
  if (r.control & kClaimLonger) PutU16(plain, 10, static_cast<uint16_t>(peer::kPayloadSize + r.argument));
  peer::Key key = ConnectionKey();
  if (r.control & kWrongKey) key[r.argument % 8] ^= static_cast<uint8_t>(0x80 | r.argument);
  peer::Block wire = peer::Seal(plain, key);
  if (r.control & kBreakByte) wire[static_cast<size_t>(r.argument) * 2] ^= 0xFF;
  return wire;
}

// What the server-side codec must make of the block of r.
void CheckDecoded(const Record &r, const peer::Request &q) {
  const bool broken = (r.control & (kBreakByte | kWrongKey)) != 0;
  if (q.checksum_ok == broken)
    Finding(broken ? "a broken block passes its checksum" : "a sound block fails its checksum");
  if (broken) return;
  const size_t claimed = (r.control & kClaimLonger) ? peer::kPayloadSize + r.argument
                                                    : r.payload.size();
  std::string expected = r.payload;
  expected.resize(std::min(claimed, peer::kPayloadSize), '\0');
  if (q.function_number != r.function_number || q.operation_mode != r.mode ||
      q.payload_length != claimed || q.payload != expected || q.tag != 0x15 || q.flags != 0xF1 ||
      q.gy_text1 != std::string("T01\0", 4) || q.gy_text2 != "TELLER-TWO")
    Finding("a request block does not read back as it was sealed");
  if (q.fields != peer::SplitFields(q.payload)) Finding("the fields are not the payload's");
}

// The network side hands a block to the book when it passes its checksum
// and its payload fits the block (its header checks hold for every block
// built here); every answer goes back encoded under the connection's key.
void Serve(sim::Book &book, const Record &r, Stats &stats) {
  const peer::Request q = peer::ParseRequest(Wire(r), ConnectionKey());
  CheckDecoded(r, q);
  if (!q.checksum_ok || q.payload_length > peer::kPayloadSize) {
    ++stats.turned_away;
    return;
  }
  const sim::Answer answer = book.Handle(q);
  ++stats.answered;
  // VEREZ_SIM_FUZZ_TRACE=1 shows what the book made of each request, for
  // reading a finding.
  static const bool trace = std::getenv("VEREZ_SIM_FUZZ_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "%u: %s\n", q.function_number, answer.outcome.c_str());
  if (answer.outcome.rfind("error", 0) == 0) ++stats.refused;
  if (const std::string fault = AnswerFault(answer.blocks); !fault.empty())
    Finding("function " + std::to_string(q.function_number) + ": " + fault + " (" +
            answer.outcome + ")");
  if (answer.outcome.rfind("error 1099", 0) == 0)
    Finding("function " + std::to_string(q.function_number) + ": store error: " + answer.outcome);
}

}  // namespace

std::string AnswerFault(const std::vector<peer::AnswerBlock> &blocks) {
  if (blocks.empty()) return "no answer blocks";
  const uint8_t kind0 = blocks[0].flags & peer::kKindMask;
  if (kind0 != peer::kKindText && kind0 != peer::kKindFieldDefs) return "the answer starts with a row block";
  std::string run;
  size_t row_size = 0;  // a table's, once its field definitions are read
  bool fields_done = false;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const peer::AnswerBlock &b = blocks[i];
    const bool last = i + 1 == blocks.size();
    const uint8_t kind = b.flags & peer::kKindMask;
    if (b.payload.size() > peer::kPayloadSize) return "a block payload above 464 bytes";
    if (((b.flags & peer::kFirstBlock) != 0) != (i == 0)) return "first-block flag out of place";
    if (b.error_flag != blocks[0].error_flag) return "error flag not on every block";
    if (kind0 == peer::kKindText ? kind != peer::kKindText
                                 : kind != (fields_done ? peer::kKindRows : peer::kKindFieldDefs))
      return "block kind " + std::to_string(kind) + " out of place";
    const peer::AnswerBlock back = peer::ParseAnswer(peer::EncodeAnswer(b, ConnectionKey()), ConnectionKey());
    if (back.flags != b.flags || back.payload != b.payload || back.error_flag != b.error_flag ||
        back.corrupt_checksum || back.declared_length)
      return "an answer block does not read back as it was encoded";
    run += b.payload;
    if (run.size() >= 4096) return "a run of 4096 bytes or more";
    const bool closes = (b.flags & peer::kEndOfRun) != 0;
    if (((b.flags & peer::kLastRun) != 0) != (last && kind == peer::kKindRows))
      return "last-run flag out of place";
    if (last && !closes) return "the last block does not close its run";
    if (!closes) continue;
    if (kind == peer::kKindFieldDefs) {
      if (run.empty() || run.size() % peer::kFieldSpecSize != 0) return "field definitions cut";
      row_size = 1;
      for (size_t at = 0; at < run.size(); at += peer::kFieldSpecSize) {
        const int width = static_cast<int8_t>(run[at + 11]);
        if (width <= 0) return "a field of width " + std::to_string(width);
        row_size += static_cast<size_t>(width);
      }
      fields_done = true;
      if (last) return "a table without its row run";
    } else if (kind == peer::kKindRows) {
      if (run.size() % row_size != 0) return "a row run that is not whole rows";
      for (size_t at = 0; at < run.size(); at += row_size)
        if (run[at] != peer::kRowLeadByte) return "a row without its lead byte";
    } else if (b.error_flag != 0) {
      const size_t sep = run.find(peer::kSeparator);
      if (sep == 0 || sep == std::string::npos ||
          run.find_first_not_of("-0123456789") < sep)
        return "an error answer without its code";
    }
    run.clear();
  }
  return {};
}

std::vector<uint8_t> Serialize(const std::vector<Record> &records) {
  std::vector<uint8_t> out;
  for (const Record &r : records) {
    out.push_back(r.kind);
    if (r.kind != kRequest) continue;
    out.insert(out.end(), {r.control, r.argument, r.mode});
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(r.function_number >> (8 * i)));
    const size_t n = std::min(r.payload.size(), peer::kPayloadSize);
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.insert(out.end(), r.payload.begin(), r.payload.begin() + static_cast<long>(n));
  }
  return out;
}

Stats RunRequests(const uint8_t *data, size_t size) {
  Stats stats;
  Books &books = TheBooks();
  std::unique_ptr<sim::Book> book = books.Fresh();
  Reader in{data, size};
  while (!in.done()) {
    const uint8_t kind = in.U8() % 4;
    if (kind == kSettle) {
      std::string error;
      if (book->Settle(&error) < 0) Finding("settlement failed: " + error);
      ++stats.settled;
      continue;
    }
    if (kind == kReopen) {
      book.reset();
      book = books.Reopen();
      continue;
    }
    Record r;
    r.control = in.U8();
    r.argument = in.U8();
    r.mode = in.U8();
    r.function_number = in.U32();
    const uint16_t n = in.U16();
    r.payload = in.Bytes(n);
    if (r.payload.size() > peer::kPayloadSize) r.payload.resize(peer::kPayloadSize);
    Serve(*book, r, stats);
  }
  return stats;
}

}  // namespace verez::simfuzz
