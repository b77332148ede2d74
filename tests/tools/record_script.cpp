// Writes the answer script of the record session (tests/windows/records.c)
// for verez_peer_server --script: one fixed answer for every request that
// the session sends, so that the records a host gets depend on nothing but
// the library that fills them.
//
//   verez_record_script FILE
//
// The answers hold GBK texts (some cut inside a double-byte character by
// their slot), numbers beyond the 32-bit range, negative and oversized
// amounts, fixed serial numbers, a server error answer whose message is
// longer than the error record's slot, and a table without rows.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace {

using namespace verez::peer;

// GBK texts.
const std::string kHuaxia = "\xBB\xAA\xCF\xC4\xB3\xC9\xB3\xA4";  // 华夏成长
const std::string kFund = "\xBB\xF9\xBD\xF0";                    // 基金
const std::string kShanghai = "\xC9\xCF\xBA\xA3";                // 上海
const std::string kShenzhen = "\xC9\xEE\xDB\xDA";                // 深圳
const std::string kPurchase = "\xC9\xEA\xB9\xBA";                // 申购
const std::string kRedeem = "\xCA\xEA\xBB\xD8";                  // 赎回
const std::string kZhangsan = "\xD5\xC5\xC8\xFD";                // 张三
const std::string kBank = "\xB9\xA4\xC9\xCC\xD2\xF8\xD0\xD0";    // 工商银行
const std::string kDone = "\xBD\xBB\xD2\xD7\xB3\xC9\xB9\xA6";    // 交易成功
// 密码错误请重新输入
const std::string kBadPassword =
    "\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3\xC7\xEB\xD6\xD8\xD0\xC2\xCA\xE4\xC8\xEB";

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

void Put(std::ofstream &f, std::uint32_t function, const std::vector<AnswerBlock> &blocks) {
  for (const AnswerBlock &b : blocks)
    f << function << " block " << unsigned(b.flags) << " " << b.error_flag << " " << Hex(b.payload)
      << "\n";
}

// A table whose columns are all 20 bytes wide (wider than most slots, so
// that texts are cut by the library), one row per entry of `rows`.
void Table(std::ofstream &f, std::uint32_t function, const std::vector<std::string> &names,
           const std::vector<Row> &rows) {
  std::vector<FieldSpec> specs;
  for (const std::string &n : names) specs.push_back({n, 20});
  Put(f, function, TableAnswer(specs, rows));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::ofstream f(argv[1]);

  // ---- The host's own types -------------------------------------------------
  // 2902 banks: derived password flags, digit class, timeout.
  Table(f, 30002902,
        {"HBDM", "YHDM", "YHMC", "FQFX", "YHMMCD", "ZR_ZJMM", "ZR_CZMM", "ZC_ZJMM", "ZC_CZMM",
         "YHGM", "YHGM_ZJMM", "YHGM_CZMM", "YHYE", "YHYE_ZJMM", "YHYE_CZMM", "JW", "TIMEOUT"},
        {{"1", "01", kBank, "0", "6", "1", "1", "0", "1", "0", "1", "1", "1", "1", "0", "-50",
          "70000"},
         {"2", "02", "A" + kBank, "1", "99999999999", "-1", "0", "1", "1", "1", "0", "1", "0",
          "0", "1", "7", "-3"}});
  // 2903 securities: GBK names, one cut inside a character by its slot.
  Table(f, 30002903, {"JYSDM", "JYSJC", "ZQDM", "ZQMC", "NBZQDM", "PYBM"},
        {{"1", kShanghai, "600000", "A" + kHuaxia, "600000", "HXCZ"},
         {"2", kShenzhen, "000001", kHuaxia + kFund, "000001", "PYBM-LONGER"},
         {"1", "X" + kShanghai, "60000012345", kFund, "", ""}});
  // 2906 funds balance: amounts at and beyond the edges of Money.
  Table(f, 30002906, {"ZJZH", "HBDM", "ZJYE", "ZJKYS"},
        {{"000000000001", "1", "922337203685477.5807", "-922337203685477.5808"},
         {"000000000002", "2", "-0.0001", "0.005"},
         {"0000000000031234", "3", "99999999999999999999", "-12.5"},
         {"", "", "abc", "  -42949.67296"}});
  // 2909 quote: a text answer of 36 fields with every kind of number.
  {
    std::vector<std::string> fields;
    for (int i = 1; i <= 36; ++i) fields.push_back(std::to_string(i * 1111));
    fields[0] = "1";
    fields[1] = "A" + kFund + kFund;  // cut inside a character at 7
    fields[3] = "70000";              // int16 beyond its range
    fields[4] = "600000";
    fields[5] = kHuaxia;
    fields[9] = "-922337203685477.58";   // Money
    fields[10] = "4294967296";           // int32 beyond its range
    fields[11] = "";                     // an empty char
    fields[13] = "2147483.648";          // SmallMoney beyond its range
    fields[14] = "-2147483.648";
    fields[15] = "-0.0005";
    fields[19] = "12345678901.2345";
    fields[20] = "-2147483649";
    fields[21] = "0.9999";
    Put(f, 30002909, TextAnswer(fields));
  }
  // 2922 statement (type 18 with digit '0'): the side from the hundreds digit.
  Table(f, 30002922,
        {"WTRQ", "HTXH", "JYSDM", "JYSJC", "GDDM", "GDXM", "ZQDM", "ZQMC", "ZYDMSM", "ZYDM",
         "WTJG", "WTSL", "CJJG", "CJSL", "CJJE", "SXF", "YHS", "GHF", "QSF", "JYGF", "WTDF",
         "CJDF", "CDDF", "ZJFSS", "ZJBCYE", "GFBCYE"},
        {{"20240102", "123456", "1", kShanghai, "A000000001", kZhangsan, "600000", kHuaxia,
          kPurchase, "100", "12.345", "1000", "12.3", "-1000", "-12345.6789", "5", "0.001",
          "-0.001", "1", "2", "3", "4", "5", "-99.99", "123456789012.34", "2147483648"},
         {"20240103", "1", "2", kShenzhen, "", "", "000001", "", kRedeem, "-12", "", "", "", "",
          "", "", "", "", "", "", "", "", "", "", "", "-2147483649"}});
  // 2911 shareholder totals and 2919 estimate: text answers of numbers.
  Put(f, 30002911, TextAnswer({"-17", "-0.00005", "2147483647"}));
  Put(f, 30002919, TextAnswer({"-0.0001", "1e5"}));
  // 3903 cash that may leave: a server error whose message is longer than
  // the error record's slot, cut inside a double-byte character.
  {
    std::string message = "X";
    while (message.size() < 120) message += kBadPassword;
    Put(f, 30003903, ErrorAnswer("-1234", message));
  }
  // The bank requests (3902, 4901, 4902): the contract number, then the
  // poll (2917) reports the outcome at once: '5' for the transfer, '0' for
  // the balance and the password change.
  Put(f, 30003902, TextAnswer({"HT" + kBank + "0001", "rest"}));
  Put(f, 30004901, TextAnswer({"HT0002", "rest"}));
  Put(f, 30004902, TextAnswer({kBank + kBank + kBank + kBank + kBank + kBank}));
  Table(f, 30002917, {"CLJG", "CJBZ", "YHYE", "WTSJ", "YHMC", "WTJE"},
        {{"5", "0", "-12345.6789", "093000", kBank, "100.5"}});
  // 2900 exchanges: a table without rows.
  Table(f, 30002900, {"JYSDM", "JYSJC"}, {});

  // ---- Fund operations --------------------------------------------------------
  // Orders: the serial numbers are fixed here.
  auto order = [&](std::uint32_t function, const std::string &serial) {
    Put(f, function,
        TextAnswer({serial, "TA" + kFund + "0001", "1234.56", "AB", "WXYZ", "CONTRACT" + kFund,
                    "20240102"}));
  };
  order(30000130, "100001");
  order(30000140, "100002");
  order(30000142, "100003");
  order(30000150, "-100004");
  order(30000160, "100005");
  order(30000170, "4294967295");
  Put(f, 40001010, TextAnswer({"0", kDone}));  // funds debit
  Put(f, 40001020, TextAnswer({"0", kDone}));  // funds credit
  Put(f, 20101002, TextAnswer({"0"}));         // order check
  // Funds query ('0' account: 101, '1' account: 220, which shares its
  // number with the password check 104).
  Put(f, 40000001, TextAnswer({"12345.67", kHuaxia + kHuaxia + kHuaxia}));
  Put(f, 50000630, TextAnswer({"-0.01", "A" + kFund + kFund + kFund + kFund}));
  Put(f, 40000630, TextAnswer({"0"}));  // password check 102
  // Counter information: ten fields.
  Put(f, 30000240,
      TextAnswer({"01", "0001", kBank, kBank + kBank + kBank, "COUNTER", "ABCDEFGH", kZhangsan,
                  "-2147483648", "XY", "ABCDE"}));
  Put(f, 30000270, TextAnswer({"A" + kHuaxia + kHuaxia, "rest"}));

  const std::vector<std::string> fund_columns = {
      "JJDM", "JJMC", "ZTBZ", "FXZS", "FXJG", "JJJG", "GRZDRGJE", "FRZDRGJE", "ZDCYFE",
      "ZGSHFE", "GRZGCYBL", "FRZGCYBL", "DJGSJC", "SFFS", "JYLXMC", "GRZDFSS", "FRZDFSS"};
  const std::vector<Row> fund_rows = {
      {"000001", kHuaxia, "0", "1000000000", "1.0000", "1.0123", "1000", "100000", "100",
       "10", "0.3", "0.5", kFund, "A", kPurchase + kRedeem, "1", "2"},
      {"000002", "A" + kHuaxia, "1", "", "", "", "", "", "", "", "", "", "A" + kFund + kFund,
       "B", "", "", ""},
      {"0000031", "ABCDEFGHIJ", "", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "",
       "", "X" + kHuaxia + kHuaxia + kHuaxia + kHuaxia, "", ""}};
  Table(f, 30000110, fund_columns, fund_rows);
  Table(f, 30000111, fund_columns, fund_rows);
  Table(f, 30000112, fund_columns, fund_rows);
  Table(f, 30000120, {"TADM", "JJDM", "JJMC", "ZRGFYE", "GFYE", "GFKYS", "GFYCDJS", "ZQSZ"},
        {{"TA0001", "000001", kHuaxia, "100", "200", "300", "400", "500.5"},
         {"TA0002", "000002", "A" + kHuaxia, "-1", "", "", "", "12345678901234567890"}});
  const std::vector<std::string> order_columns = {
      "JJDM", "TADM", "JYZH", "LSH",  "JYLX", "WTJE", "WTSL", "WTSJ",
      "SHFS", "FSBZ", "HFBZ", "WTERRINFO", "WTRQ", "JJMC"};
  const std::vector<Row> order_rows = {
      {"000001", "TA0001", "JY0001", "123", kPurchase, "1000.00", "0", "093000", "1", kDone,
       kDone + kDone, kBadPassword + kBadPassword, "20240102", kHuaxia},
      {"000002", "TA0002", "JY0002", "4294967296", kRedeem, "", "500", "150000", "", "", "",
       "", "20240103", "A" + kHuaxia},
      {"000003", "", "", "-2147483649", "", "", "", "", "", "", "", "", "", ""}};
  Table(f, 30000190, order_columns, order_rows);
  Table(f, 30000280, order_columns, order_rows);
  const std::vector<std::string> trade_columns = {
      "TADM", "JYZH", "ZJZH", "JJMC", "JJDM", "WTRQ", "LSH", "WTSL",
      "WTJE", "CJRQ", "CJSL", "CJJE", "CJJG", "JYLX", "ERRCODE"};
  const std::vector<Row> trade_rows = {
      {"TA0001", "JY0001", "000000000001", kHuaxia, "000001", "20240102", "77", "100", "1000",
       "20240103", "100", "1000", "10", kPurchase, "0"},
      {"TA0002", "JY0002", "0000000000021234", "A" + kHuaxia, "000002", "20240102", "-78",
       "1", "2", "20240104", "3", "4", "5", kRedeem + kRedeem, "-2147483648"}};
  Table(f, 30000200, trade_columns, trade_rows);
  Table(f, 30000400, trade_columns, trade_rows);
  Table(f, 30000210, {"ZHZT", "TADM", "GDXM", "ZJHM"},
        {{"0", "TA0001", kZhangsan, "110101199001011234"},
         {"1", "TA0002", "A" + kZhangsan + kZhangsan + kZhangsan + kZhangsan, "X"}});
  Table(f, 30000250, {"JYZH"}, {{"JY0001"}, {"JY0002LONGERTHANSLOT"}, {""}});
  Table(f, 30000260, {"JYZH", "MAINJYZH"}, {{"JY0001", "1"}, {"JY0002", "01"}});
  Table(f, 30000290,
        {"FHRQ", "JJDM", "JJMC", "FHDJGS", "DJGSDM", "ZJZH", "TADM", "YYBDM", "CITY", "FHBZ",
         "FHJE", "FHGS", "FHBL", "MGFHJE", "SXF", "YHS", "ZF1", "ZF2"},
        {{"20240102", "000001", kHuaxia, kFund + kFund, "01", "000000000001", "TA0001", "0001",
          kShanghai, "1", "100.00", "10", "0.1", "0.01", "1", "2", "3", "4"},
         {"", "", "A" + kHuaxia, "", "", "", "", "", "A" + kShanghai, "", "", "", "", "", "", "",
          "", ""}});
  return f ? 0 : 1;
}
