// Benchmarks of the hot paths: the block cipher, the first-key derivation,
// filing answer blocks, fetching rows, the money conversions, and whole
// exchanges over loopback against the test peer.
//
//   build/bench/verez_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/codec.h"
#include "peer/server.h"
#include "verez/core/record_set.h"
#include "verez/registry.h"
#include "verez/verez.h"
#include "verez/xsocket/cipher.h"
#include "verez/xsocket/xsocket.h"

namespace {

using namespace verez;

void BM_EncryptBody(benchmark::State &state) {
  uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t src[504], dst[504], sum[8];
  std::memset(src, 0x5A, sizeof src);
  for (auto _ : state) {
    EncryptBody(src, 504, key, dst, sum);
    benchmark::DoNotOptimize(dst);
  }
  state.SetBytesProcessed(state.iterations() * 504);
}
BENCHMARK(BM_EncryptBody);

void BM_DeriveSessionKey(benchmark::State &state) {
  const uint8_t base[8] = {'P', 'X', '4', '1', 'L', 'U', 'M', 'O'};
  uint8_t key[8];
  uint32_t port = 40000;
  for (auto _ : state) {
    DeriveSessionKey("127000000001", port++, base, key);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_DeriveSessionKey);

// Files one pre-encrypted text block of a full payload per iteration.
void BM_FileTextBlock(benchmark::State &state) {
  auto x = std::make_unique<XSocket>(0);
  peer::Key key{9, 8, 7, 6, 5, 4, 3, 2};
  std::memcpy(x->session_key, key.data(), 8);
  std::vector<std::string> fields(40, std::string(10, 'v'));
  auto blocks = peer::TextAnswer(fields);  // 440 bytes: one block, flags 0x94
  if (blocks.size() != 1) {
    state.SkipWithError("the text answer takes more than one block");
    return;
  }
  const peer::Block wire = peer::EncodeAnswer(blocks[0], key);
  for (auto _ : state) {
    x->answer_length = kNoAnswerYet;
    std::memcpy(x->in_block, wire.data(), wire.size());
    benchmark::DoNotOptimize(FileAnswerBlock(*x));
  }
}
BENCHMARK(BM_FileTextBlock);

void BM_FetchRow(benchmark::State &state) {
  auto rs = std::make_unique<RecordSet>();
  std::vector<peer::FieldSpec> specs;
  peer::Row row;
  for (int i = 0; i < 20; ++i) {
    specs.push_back({"F" + std::to_string(i), 18});
    row.push_back("  value " + std::to_string(i));
  }
  std::string defs = peer::EncodeFieldSpecs(specs);
  rs->DefineFields(defs.data(), static_cast<int32_t>(specs.size()));
  std::string raw = peer::EncodeRow(specs, row);
  for (uint32_t r = 1; r <= 100; ++r) rs->StoreRows(raw.data(), r, 1);
  rs->SetRowCount(100);
  uint32_t n = 0;
  for (auto _ : state) {
    rs->FetchRow(1 + (n++ % 100));
    benchmark::DoNotOptimize(rs->Value("F7"));
  }
}
BENCHMARK(BM_FetchRow);

void BM_StrToMoney(benchmark::State &state) {
  Money m;
  for (auto _ : state) {
    VQAPI_StrToMoney("  -1234567.8912", &m);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_StrToMoney);

void BM_MoneyToStr(benchmark::State &state) {
  Money m{123456789u, 3u};
  for (auto _ : state) benchmark::DoNotOptimize(VQAPI_MoneyToStr(m));
}
BENCHMARK(BM_MoneyToStr);

// A whole request and answer over loopback: SendRequest, the peer's parse
// and answer, ReceiveAnswerBlock.  Dominated by the two socket round trips.
void BM_ExchangeLoopback(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0));
  peer::Server server([rows](const peer::Request &, peer::Reply &reply) {
    if (rows == 0) {
      reply.Send(peer::TextAnswer({"0", "OK", "1234.56"}));
    } else {
      std::vector<peer::Row> r(rows, peer::Row{"000001", "FUND NAME", "1.2345"});
      reply.Send(peer::TableAnswer({{"JJDM", 6}, {"JJMC", 20}, {"JJJG", 10}}, r));
    }
  });
  VQAPI_InitSystem(5);
  ::setenv("VEREZ_BASE_KEY", "PX41LUMO", 0);
  ServerAddr e[3];
  std::memset(e, 0, sizeof e);
  std::strcpy(e[0].address, "127.0.0.1");
  std::memcpy(e[0].protocol, "tcp", 3);
  e[0].port[0] = static_cast<uint8_t>(server.port());
  e[0].port[1] = static_cast<uint8_t>(server.port() >> 8);
  e[1] = e[2] = e[0];
  VQHandle h = 0;
  int32_t slot = 0;
  if (VQAPI_Connect_MT(e, &h, &slot) != 0) {
    state.SkipWithError("cannot connect to the peer");
    return;
  }
  XSocket *x = LiveConnection(h);
  // Without the companion library on the search path VQAPI_InitSystem
  // fails and the timeout would be 0, which polls without blocking.
  x->answer_timeout = 5;
  for (auto _ : state) benchmark::DoNotOptimize(x->Exchange(2900, "A\x01"));
  VQ_Release(h);
}
BENCHMARK(BM_ExchangeLoopback)->Arg(0)->Arg(250)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
