// Records the seed corpus of fuzz_Session: each seed is a short client
// session run against a real server on 127.0.0.1 (the test peer answering
// by the answer layouts, or the simulator's book), with what the server
// sent kept as the script's events.
//
//   verez_session_record OUT_DIR BOOK_PATH          the peer and the book
//   verez_session_record OUT_DIR --port PORT PREFIX  the book's scenarios
//                                                    against a running server
// (tests/fuzz/session/record_corpus.sh records the whole corpus.)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/session/session.h"
#include "peer/server.h"
#include "sim/book.h"

namespace {

using namespace verez;
using session::Op;

struct TableLayout {
  uint32_t type;
  std::vector<std::pair<const char *, int>> fields;
};

// Field names and widths of the table layouts, taken from the answer layout table.
const TableLayout kTableLayouts[] = {
    {0, {{"JYSDM", 1}, {"JYSJC", 6}, {"JYSBS", 4}, {"HBDM", 1}, {"GDDMCD", 12}, {"NBGDDMCD", 12}, {"ZQDMCD", 12}, {"NBZQDMCD", 12}}},
    {1, {{"HBDM", 1}, {"HBBS", 4}, {"HBMC", 8}}},
    {2, {{"HBDM", 1}, {"YHDM", 2}, {"YHMC", 8}, {"FQFX", 1}, {"YHMMCD", 12}, {"ZR_ZJMM", 12}, {"ZR_CZMM", 12}, {"ZC_ZJMM", 12}, {"ZC_CZMM", 12}, {"YHGM", 12}, {"YHGM_ZJMM", 12}, {"YHGM_CZMM", 12}, {"YHYE", 12}, {"YHYE_ZJMM", 12}, {"YHYE_CZMM", 12}, {"JW", 12}, {"TIMEOUT", 12}}},
    {3, {{"JYSDM", 1}, {"JYSJC", 6}, {"ZQDM", 7}, {"ZQMC", 8}, {"NBZQDM", 7}, {"PYBM", 4}}},
    {4, {{"JYSDM", 1}, {"GDDM", 10}, {"HTXH", 6}}},
    {5, {{"ZJZH", 12}, {"JYSDM", 1}, {"JYSJC", 6}, {"GDDM", 10}, {"GDXM", 12}}},
    {6, {{"JYSDM", 1}, {"JYSJC", 6}, {"GDDM", 10}, {"GDXM", 12}, {"ZJZH", 12}}},
    {12, {{"ZJZH", 12}, {"HBDM", 1}, {"ZJYE", 12}, {"ZJKYS", 12}}},
    {13, {{"JYSDM", 1}, {"JYSJC", 6}, {"GDDM", 10}, {"GDXM", 12}, {"ZQDM", 7}, {"ZQMC", 8}, {"GFYE", 12}, {"GFKYS", 12}, {"MRDJS", 12}, {"MCDJS", 12}, {"YCDJS", 12}, {"CKCB", 12}, {"CKCBJG", 12}, {"CKSZ", 12}, {"CKSZJG", 12}, {"CKYK", 12}}},
    {14, {{"WTSJ", 8}, {"HTXH", 6}, {"JYSDM", 1}, {"JYSJC", 6}, {"GDDM", 10}, {"GDXM", 12}, {"ZQDM", 7}, {"ZQMC", 8}, {"MMLB", 1}, {"MMLBSM", 8}, {"CDBZ", 1}, {"CDBZSM", 8}, {"WTJG", 12}, {"WTSL", 12}, {"CJJG", 12}, {"CJSL", 12}, {"CDSL", 12}}},
    {15, {{"WTRQ", 8}, {"HTXH", 6}, {"JYSJC", 6}, {"GDDM", 10}, {"GDXM", 12}, {"ZQDM", 7}, {"ZQMC", 8}, {"MMLB", 1}, {"MMLBSM", 8}, {"WTJG", 12}, {"WTSL", 12}, {"CJJG", 12}, {"CJSL", 12}, {"CDSL", 12}}},
    {16, {{"JYSDM", 1}, {"HTXH", 6}, {"JYSJC", 6}, {"GDDM", 10}, {"GDXM", 12}, {"ZQDM", 7}, {"ZQMC", 8}, {"MMLB", 1}, {"MMLBSM", 8}, {"WTSJ", 8}, {"CJSJ", 8}, {"WTJG", 12}, {"WTSL", 12}, {"CJJG", 12}, {"CJSL", 12}, {"CJJE", 12}}},
    {17, {{"RQ", 8}, {"JYSJC", 6}, {"GDDM", 10}, {"GDXM", 12}, {"HTXH", 6}, {"ZQDM", 7}, {"ZQMC", 8}, {"CJSL", 12}, {"SGPH", 20}, {"ZQBZSM", 8}}},
    {18, {{"WTRQ", 8}, {"HTXH", 6}, {"JYSDM", 1}, {"JYSJC", 6}, {"GDDM", 10}, {"GDXM", 12}, {"ZQDM", 7}, {"ZQMC", 8}, {"ZYDMSM", 12}, {"ZYDM", 12}, {"WTJG", 12}, {"WTSL", 12}, {"CJJG", 12}, {"CJSL", 12}, {"CJJE", 12}, {"SXF", 12}, {"YHS", 12}, {"GHF", 12}, {"QSF", 12}, {"JYGF", 12}, {"WTDF", 12}, {"CJDF", 12}, {"CDDF", 12}, {"ZJFSS", 12}, {"ZJBCYE", 12}, {"GFBCYE", 12}}},
    {19, {{"FSRQ", 8}, {"HTXH", 6}, {"JYSJC", 6}, {"GDDM", 10}, {"GDXM", 12}, {"ZQDM", 7}, {"ZQMC", 8}, {"ZYDMSM", 12}, {"WTJG", 12}, {"WTSL", 12}, {"CJJG", 12}, {"CJSL", 12}, {"CJJE", 12}, {"SXF", 12}, {"YHS", 12}, {"GHF", 12}, {"QSF", 12}, {"JYGF", 12}, {"WTDF", 12}, {"CJDF", 12}, {"CDDF", 12}, {"ZJFSS", 12}, {"ZJBCYE", 12}, {"GFBCYE", 12}}},
    {23, {{"WTSJ", 8}, {"YHDM", 2}, {"YHMC", 8}, {"HTXH", 6}, {"CQLBSM", 8}, {"WTJE", 12}, {"ZTSM", 8}, {"YHYE", 12}, {"FQFXSM", 7}}},
    {28, {{"FSRQ", 8}, {"FSSJ", 8}, {"ZJZH", 12}, {"ZJFSS", 12}, {"HBMC", 8}, {"CXFLBSM", 16}, {"CZFSSM", 8}}},
    {30, {{"YYBDM", 4}, {"YYBMC", 10}, {"ZJZHQZ", 10}, {"FZDM", 4}}},
    {110, {{"JJDM", 6}, {"JJMC", 8}, {"ZTBZ", 1}, {"FXZS", 18}, {"FXJG", 18}, {"JJJG", 18}, {"GRZDRGJE", 18}, {"FRZDRGJE", 18}, {"ZDCYFE", 18}, {"ZGSHFE", 18}, {"GRZGCYBL", 18}, {"FRZGCYBL", 18}}},
    {111, {{"JJDM", 6}, {"DJGSJC", 8}, {"JJMC", 8}, {"ZTBZ", 1}, {"FXZS", 18}, {"FXJG", 18}, {"JJJG", 18}, {"GRZDRGJE", 18}, {"FRZDRGJE", 18}, {"ZDCYFE", 18}, {"ZGSHFE", 18}, {"SFFS", 8}}},
    {112, {{"JJDM", 6}, {"DJGSJC", 8}, {"JJMC", 8}, {"ZTBZ", 1}, {"FXZS", 18}, {"JYLXMC", 29}, {"GRZDFSS", 18}, {"FRZDFSS", 18}, {"FXJG", 18}, {"JJJG", 18}, {"SFFS", 8}}},
    {120, {{"TADM", 12}, {"JJDM", 6}, {"JJMC", 8}, {"ZRGFYE", 18}, {"GFYE", 18}, {"GFKYS", 18}, {"GFYCDJS", 18}, {"ZQSZ", 18}}},
    {190, {{"JJDM", 6}, {"TADM", 12}, {"JYZH", 12}, {"LSH", 12}, {"JYLX", 29}, {"WTJE", 18}, {"WTSL", 18}, {"WTSJ", 8}, {"SHFS", 4}, {"FSBZ", 40}, {"HFBZ", 40}}},
    {200, {{"TADM", 12}, {"JYZH", 12}, {"ZJZH", 13}, {"JJMC", 8}, {"JJDM", 6}, {"WTRQ", 8}, {"LSH", 12}, {"WTSL", 18}, {"WTJE", 18}, {"CJRQ", 8}, {"CJSL", 18}, {"CJJE", 18}, {"CJJG", 18}, {"JYLX", 29}, {"ERRCODE", 12}}},
    {210, {{"ZHZT", 1}, {"TADM", 12}, {"GDXM", 16}, {"ZJHM", 18}}},
    {250, {{"JYZH", 12}}},
    {260, {{"JYZH", 12}, {"MAINJYZH", 1}}},
    {280, {{"JJDM", 6}, {"TADM", 12}, {"JYZH", 12}, {"LSH", 12}, {"JYLX", 29}, {"WTJE", 18}, {"WTSL", 18}, {"WTSJ", 8}, {"SHFS", 4}, {"FSBZ", 40}, {"HFBZ", 40}, {"WTERRINFO", 29}, {"WTRQ", 8}, {"JJMC", 8}}},
    {290, {{"FHRQ", 8}, {"JJDM", 6}, {"JJMC", 8}, {"FHDJGS", 18}, {"DJGSDM", 2}, {"ZJZH", 13}, {"TADM", 12}, {"YYBDM", 4}, {"CITY", 4}, {"FHBZ", 1}, {"FHJE", 18}, {"FHGS", 18}, {"FHBL", 6}, {"MGFHJE", 18}, {"SXF", 18}, {"YHS", 8}, {"ZF1", 8}, {"ZF2", 8}}},
    {310, {{"TADM", 12}, {"JYZH", 12}, {"ZJZH", 13}, {"JJMC", 8}, {"JJDM", 6}, {"WTRQ", 8}, {"LSH", 12}, {"WTSL", 18}, {"WTJE", 18}, {"CJRQ", 8}, {"CJSL", 18}, {"CJJE", 18}, {"CJJG", 18}, {"JYLX", 29}, {"ERRCODE", 12}}},
};


// The index of a request type in the target's list (session_target.cpp).
constexpr uint32_t kTypes[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,
                               12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,
                               24,  25,  26,  27,  28,  29,  30,  101, 102, 103, 104, 105,
                               110, 111, 112, 120, 130, 140, 142, 150, 160, 170, 190, 200,
                               210, 220, 230, 240, 250, 260, 270, 280, 290, 310, 99,  106};
uint8_t IndexOf(uint32_t type) {
  for (uint8_t i = 0; i < sizeof kTypes / sizeof kTypes[0]; ++i) {
    if (kTypes[i] == type) return i;
  }
  return 0;
}

// Three rows of a layout's fields: digits, so that numbers and money read.
std::vector<peer::AnswerBlock> Rows(const TableLayout &l) {
  std::vector<peer::FieldSpec> specs;
  for (const auto &[name, width] : l.fields) specs.push_back({name, width});
  std::vector<peer::Row> rows;
  for (int r = 1; r <= 3; ++r) {
    peer::Row row;
    for (size_t i = 0; i < specs.size(); ++i) {
      std::string v = std::to_string(r * 100 + static_cast<int>(i)) + ".25";
      row.push_back(v.substr(0, static_cast<size_t>(specs[i].width)));
    }
    rows.push_back(row);
  }
  peer::TableSplit split;
  split.run_rows = {2};
  return peer::TableAnswer(specs, rows, split);
}

struct Recorder {
  std::string out_dir;
  int count = 0;

  uint16_t port = 0;  // a running server; 0: the handler's own peer

  void Record(const std::string &name, peer::Handler handler, std::vector<Op> ops) {
    std::unique_ptr<peer::Server> server;
    if (port == 0) server = std::make_unique<peer::Server>(std::move(handler));
    session::net::RecordFrom(port != 0 ? port : server->port());
    std::vector<uint8_t> head = {3, static_cast<uint8_t>(ops.size())};
    for (const Op &op : ops) head.insert(head.end(), {op.kind, op.selector, op.a, op.b});
    session::RunSession(head.data(), head.size());
    session::Script s = session::Parse(head.data(), head.size());
    s.events = session::net::TakeRecording();
    const std::vector<uint8_t> bytes = session::Serialize(s);
    std::ofstream(out_dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
    ++count;
  }
};

}  // namespace

// Orders, account operations, bank polling and queries, answered by the
// simulator's book.
void BookScenarios(Recorder &rec, const std::string &prefix, const peer::Handler &from_book) {
  for (uint8_t k = 0; k < 5; ++k) {
    // The demo customer (b even) with each business code (a), and a refusal.
    for (uint8_t a : {0, 1, 2, 3}) {
      rec.Record(prefix + "-order-" + std::to_string(k) + "-" + std::to_string(a), from_book,
                 {{3, k, a, 2}});
    }
  }
  // A purchase, a redemption and a conversion, each cancelled: the
  // cancellation names the serial of the order before it.
  for (uint8_t k : {0, 2, 3}) {
    rec.Record(prefix + "-cancel-" + std::to_string(k), from_book, {{3, k, 0, 2}, {3, 4, 0, 2}});
  }
  for (uint8_t k = 0; k < 4; ++k) rec.Record(prefix + "-account-" + std::to_string(k), from_book, {{4, k, 3, 9}});
  // The funds password check of each kind ('0' with the teller head, '1').
  for (uint8_t a : {0, 1}) {
    rec.Record(prefix + "-check-" + std::to_string(a), from_book, {{4, 0, a, 2}});
  }
  for (uint32_t t : {2u, 20u, 21u, 22u, 23u}) {
    rec.Record(prefix + "-bank-" + std::to_string(t), from_book, {{0, IndexOf(t), 3, 4}});
  }
  for (uint8_t q = 0; q < 13; ++q) rec.Record(prefix + "-query-" + std::to_string(q), from_book, {{2, q, 3, 11}});
}

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[2], "--port") == 0) {
    Recorder rec{argv[1]};
    rec.port = static_cast<uint16_t>(std::atoi(argv[3]));
    BookScenarios(rec, argv[4], {});
    std::printf("%d seeds in %s\n", rec.count, argv[1]);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR BOOK_PATH | OUT_DIR --port PORT PREFIX\n", argv[0]);
    return 2;
  }
  Recorder rec{argv[1]};

  // The test peer: every table layout, read to its end.
  for (const TableLayout &l : kTableLayouts) {
    rec.Record("peer-table-" + std::to_string(l.type),
               [&l](const peer::Request &, peer::Reply &reply) { reply.Send(Rows(l)); },
               {{0, IndexOf(l.type), 3, 1}});
  }
  // Fund queries through VQ_GetCxResult, each over its own layout.
  const uint32_t kQueryTypes[] = {110, 111, 112, 120, 190, 200, 210, 220, 240, 250, 290, 310};
  for (uint8_t q = 0; q < sizeof kQueryTypes / sizeof kQueryTypes[0]; ++q) {
    for (const TableLayout &l : kTableLayouts) {
      if (l.type != kQueryTypes[q]) continue;
      rec.Record("peer-query-" + std::to_string(l.type),
                 [&l](const peer::Request &, peer::Reply &reply) { reply.Send(Rows(l)); },
                 {{2, q, 3, 2}});
    }
  }
  // Text answers, error answers, a table without rows, a lost connection.
  rec.Record("peer-text", {}, {{0, IndexOf(7), 3, 1}, {0, IndexOf(103), 3, 4}, {7, 0, 1, 1}});
  rec.Record("peer-error",
             [](const peer::Request &, peer::Reply &reply) {
               reply.Send(peer::ErrorAnswer("1002", "no such account"));
             },
             {{0, IndexOf(110), 3, 1}, {5, 0, 1, 0}, {4, 0, 3, 3}});
  rec.Record("peer-no-rows",
             [](const peer::Request &, peer::Reply &reply) {
               reply.Send(peer::TableAnswer({{"JJDM", 6}}, {}));
             },
             {{2, 0, 3, 5}});
  rec.Record("peer-lost",
             [](const peer::Request &, peer::Reply &reply) { reply.Close(); },
             {{0, IndexOf(110), 3, 1}, {0, IndexOf(110), 3, 1}, {6, 0, 1, 0}});

  // The bank types over every ending of their polls: the request is taken
  // with a contract number, then the polls answer with no outcome first and
  // then with outcome "0", another outcome (one byte or a GBK character),
  // or never with one until the time limit has passed.
  struct BankEnding {
    const char *name;
    std::vector<const char *> outcomes;  // per poll; the last one repeats
  };
  const BankEnding kEndings[] = {{"done", {"", "0"}},
                                 {"other", {"", "3"}},
                                 {"gbk", {"\xB3\xC9"}},  // "成"
                                 {"pending", {""}},
                                 {"refused", {}}};
  for (uint32_t t : {20u, 21u, 22u}) {
    const char *outcome_field = t == 20 ? "CLJG" : "CJBZ";
    for (const BankEnding &e : kEndings) {
      auto polls = std::make_shared<size_t>(0);
      rec.Record("peer-bank-" + std::to_string(t) + "-" + e.name,
                 [&e, outcome_field, polls](const peer::Request &r, peer::Reply &reply) {
                   if (r.function_number != 30002917) {
                     reply.Send(e.outcomes.empty() ? peer::ErrorAnswer("1105", "no bank link")
                                                   : peer::TextAnswer({"0", "HT20261218"}));
                     return;
                   }
                   const char *o = e.outcomes[std::min(*polls, e.outcomes.size() - 1)];
                   ++*polls;
                   reply.Send(peer::TableAnswer({{outcome_field, 2}, {"YHYE", 12}},
                                                {{o, "12345.67"}}));
                 },
                 {{0, IndexOf(t), 3, 4}});
    }
  }

  // The simulator's book: orders, account operations and bank polling.
  std::string error;
  std::unique_ptr<sim::Book> book = sim::Book::Open(argv[2], {}, &error);
  if (book == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto from_book = [&book](const peer::Request &r, peer::Reply &reply) {
    reply.Send(book->Handle(r).blocks);
  };
  BookScenarios(rec, "book", from_book);
  std::printf("%d seeds in %s\n", rec.count, argv[1]);
  return 0;
}
