// Fixture of the book tests: a fresh book in a temporary folder, served by
// the loopback test peer, and a library connection to it with teller
// information set.  The tests drive the book through the library's public
// API only, so what they check is what a host would see.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/sim/sim_target.h"
#include "peer/server.h"
#include "sim/book.h"
#include "verez/verez.h"

namespace verez::simtest {

// GBK of a UTF-8 text, by glibc's iconv, for comparing with what the
// library hands out.
inline std::string Gbk(const std::string &utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  std::string out(utf8.size() * 2 + 1, '\0');
  char *in = const_cast<char *>(utf8.data());
  std::size_t in_left = utf8.size();
  char *o = out.data();
  std::size_t out_left = out.size();
  iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}
// True when the GBK text holds the UTF-8 one.
inline bool Says(const std::string &gbk, const std::string &utf8) {
  return gbk.find(Gbk(utf8)) != std::string::npos;
}

template <std::size_t N>
void Put(char (&slot)[N], const std::string &text) {
  std::memset(slot, 0, N);
  std::memcpy(slot, text.data(), std::min(N, text.size()));
}
template <std::size_t N>
std::string Text(const char (&slot)[N]) {
  return std::string(slot, strnlen(slot, N));
}
inline std::string Text(const char *slot, std::size_t size) {
  return std::string(slot, strnlen(slot, size));
}
inline std::int32_t I32(const void *at) {
  std::int32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "verez-sim-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// A RequestRecord filled field by field at its offsets.
struct Record {
  RequestRecord r;
  explicit Record(uint32_t type, uint8_t mode = '0') {
    std::memset(&r, 0, sizeof r);
    r.request_type = type;
    r.operation_mode = mode;
  }
  uint8_t *At(int offset) { return reinterpret_cast<uint8_t *>(&r) + offset; }
  Record &T(int offset, const std::string &text) {
    std::memcpy(At(offset), text.data(), text.size());
    return *this;
  }
  Record &C(int offset, char c) {
    *At(offset) = static_cast<uint8_t>(c);
    return *this;
  }
  Record &I(int offset, int32_t v) {
    std::memcpy(At(offset), &v, 4);
    return *this;
  }
};

class BookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    db_path_ = dir_.path() + "/book.db";
    OpenBook();
    ASSERT_EQ(VQAPI_InitSystem(5), 1);
    server_ = std::make_unique<peer::Server>([this](const peer::Request &r, peer::Reply &reply) {
      std::lock_guard<std::mutex> g(mutex_);
      Keep(simfuzz::Record{simfuzz::kRequest, 0, 0, r.operation_mode, r.function_number, r.payload});
      last_blocks_ = book_->Handle(r).blocks;
      reply.Send(last_blocks_);
    });
    handle_ = Connect();
  }
  void TearDown() override {
    if (handle_ != 0) VQ_Release(handle_);
    server_.reset();
    // With VEREZ_SIM_FUZZ_RECORD=DIR the test's requests, settlements and
    // reopenings become a seed of fuzz_Simulator named after the test.
    const char *record = std::getenv("VEREZ_SIM_FUZZ_RECORD");
    if (record != nullptr && *record != '\0' && !kept_.empty()) {
      const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
      const std::vector<uint8_t> bytes = simfuzz::Serialize(kept_);
      std::ofstream(std::string(record) + "/" + info->test_suite_name() + "." + info->name(),
                    std::ios::binary)
          .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
    }
  }

  void OpenBook(sim::BookOptions options = {}) {
    std::lock_guard<std::mutex> g(mutex_);
    if (book_) Keep(Marker(simfuzz::kReopen));
    book_.reset();
    std::string error;
    book_ = sim::Book::Open(db_path_, options, &error);
    ASSERT_NE(book_, nullptr) << error;
  }

  VQHandle Connect() { return Connect(server_->port()); }
  VQHandle Connect(std::uint16_t port) {
    ServerAddr e[3];
    std::memset(e, 0, sizeof e);
    for (ServerAddr &a : e) {
      std::strcpy(a.address, "127.0.0.1");
      std::memcpy(a.protocol, "tcp", 3);
      a.port[0] = static_cast<std::uint8_t>(port);
      a.port[1] = static_cast<std::uint8_t>(port >> 8);
    }
    VQHandle h = 0;
    std::int32_t slot = next_slot_++;
    EXPECT_EQ(VQAPI_Connect_MT(e, &h, &slot), 0);
    GyInfo gy;
    std::memset(&gy, 0, sizeof gy);
    std::memcpy(gy.teller1, "T01", 3);
    std::memcpy(gy.teller2, "TELLER-TWO", 10);
    EXPECT_EQ(VQ_SetGyInfo(gy, h), 0);
    return h;
  }

  std::string ErrorText() const {
    const char *t = VQ_GetErrormsg(handle_);
    return t == nullptr ? std::string() : std::string(t);
  }

  int Settle() {
    std::lock_guard<std::mutex> g(mutex_);
    Keep(Marker(simfuzz::kSettle));
    std::string error;
    const int n = book_->Settle(&error);
    EXPECT_GE(n, 0) << error;
    return n;
  }

  // The two values of the funds query (cash balance, cash available), by
  // the request path the account's first character selects.
  std::pair<std::string, std::string> CashOf(const std::string &account,
                                             const std::string &password) {
    JJZjcxInput in;
    std::memset(&in, 0, sizeof in);
    in.mode = '0';
    Put(in.account, account);
    Put(in.funds_password, password);
    in.option = '0';
    JJZjcxOutput out;
    std::memset(&out, 0, sizeof out);
    EXPECT_GT(VQ_JJZjcx(&in, &out, handle_), 0) << ErrorText();
    return {Text(out.field1), Text(out.field2)};
  }

  struct Placed {
    int32_t rc;
    TradeResult result;
  };
  Placed Buy(const std::string &account, const std::string &password, const std::string &fund,
             const std::string &amount, const std::string &business = "JJSG") {
    PurchaseInput in;
    std::memset(&in, 0, sizeof in);
    in.mode = '0';
    Put(in.fund_code, fund);
    Put(in.account, account);
    Put(in.funds_password, password);
    in.option = 'A';
    Put(in.number1, amount);
    Put(in.business_code, business);
    Placed p{};
    std::memset(&p.result, 0, sizeof p.result);
    p.rc = VQ_Jjmr(&in, &p.result, handle_);
    return p;
  }
  Placed Redeem(const std::string &account, const std::string &fund, const std::string &units) {
    RedeemInput in;
    std::memset(&in, 0, sizeof in);
    in.mode = '0';
    Put(in.fund_code, fund);
    Put(in.account, account);
    in.option1 = '1';
    Put(in.number1, units);
    in.option2 = '0';
    Put(in.business_code, "JJSH");
    Placed p{};
    std::memset(&p.result, 0, sizeof p.result);
    p.rc = VQ_Jjsh(&in, &p.result, handle_);
    return p;
  }
  Placed CancelOrder(const std::string &account, const std::string &password,
                     const std::string &fund, int32_t serial) {
    CancelInput in;
    std::memset(&in, 0, sizeof in);
    in.mode = '0';
    Put(in.fund_code, fund);
    Put(in.account, account);
    Put(in.funds_password, password);
    in.serial = serial;
    Placed p{};
    std::memset(&p.result, 0, sizeof p.result);
    p.rc = VQ_Jycd(&in, &p.result, handle_);
    return p;
  }
  // Units of one fund (GFYE, GFKYS, GFYCDJS), or empty texts without a holding.
  struct Units {
    std::string total, available, frozen;
  };
  Units UnitsOf(const std::string &account, const std::string &fund) {
    JjgfcxInput in;
    std::memset(&in, 0, sizeof in);
    in.mode = '0';
    Put(in.account, account);
    Put(in.fund_code, fund);
    in.option = '0';
    if (VQ_Jjgfcx(&in, handle_) != 1) return {};
    CxResult r;
    std::memset(&r, 0, sizeof r);
    EXPECT_GT(VQ_GetCxResult(&r, handle_), 0);
    return {Text(r.jjgf.gfye), Text(r.jjgf.gfkys), Text(r.jjgf.gfycdjs)};
  }
  // The rows of the account's orders (VQ_Jjwtcx), serial 0 for all.
  std::vector<JjwtcxResult> OrdersOf(const std::string &account, int32_t serial = 0) {
    JjwtcxInput in;
    std::memset(&in, 0, sizeof in);
    in.mode = '0';
    Put(in.account, account);
    in.number = serial;
    std::vector<JjwtcxResult> rows;
    const int32_t n = VQ_Jjwtcx(&in, handle_);
    for (int32_t i = 0; i < n; ++i) {
      CxResult r;
      std::memset(&r, 0, sizeof r);
      EXPECT_GT(VQ_GetCxResult(&r, handle_), 0);
      rows.push_back(r.jjwt);
    }
    return rows;
  }

  // The values of the last table answer the book gave, by field name: one
  // map per row, each value as the book sent it, without the spaces that
  // pad it to its field's width.
  std::vector<std::map<std::string, std::string>> LastTable() {
    std::lock_guard<std::mutex> g(mutex_);
    std::string specs, rows;
    for (const peer::AnswerBlock &b : last_blocks_) {
      if ((b.flags & peer::kKindMask) == peer::kKindFieldDefs) specs += b.payload;
      if ((b.flags & peer::kKindMask) == peer::kKindRows) rows += b.payload;
    }
    std::vector<std::pair<std::string, std::size_t>> fields;
    std::size_t row_size = 1;
    for (std::size_t at = 0; at + peer::kFieldSpecSize <= specs.size(); at += peer::kFieldSpecSize) {
      std::string name = specs.substr(at, 10);
      name.erase(name.find_last_not_of(' ') + 1);
      const auto width = static_cast<std::size_t>(static_cast<unsigned char>(specs[at + 11]));
      fields.emplace_back(name, width);
      row_size += width;
    }
    std::vector<std::map<std::string, std::string>> out;
    for (std::size_t at = 0; !fields.empty() && at + row_size <= rows.size(); at += row_size) {
      std::map<std::string, std::string> row;
      std::size_t from = at + 1;
      for (const auto &[name, width] : fields) {
        std::string value = rows.substr(from, width);
        value.erase(value.find_last_not_of(' ') + 1);
        row[name] = value;
        from += width;
      }
      out.push_back(std::move(row));
    }
    return out;
  }

  // What the book was asked, for the recording (under mutex_).
  void Keep(simfuzz::Record record) { kept_.push_back(std::move(record)); }
  static simfuzz::Record Marker(uint8_t kind) {
    simfuzz::Record r;
    r.kind = kind;
    return r;
  }

  TempDir dir_;
  std::string db_path_;
  std::vector<simfuzz::Record> kept_;
  std::mutex mutex_;
  std::unique_ptr<sim::Book> book_;
  std::vector<peer::AnswerBlock> last_blocks_;  // the book's last answer (under mutex_)
  std::unique_ptr<peer::Server> server_;
  VQHandle handle_ = 0;
  std::int32_t next_slot_ = 0;
};

}  // namespace verez::simtest
