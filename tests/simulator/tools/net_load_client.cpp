// A child process of the concurrency tests: CONNECTIONS library connections
// on threads of their own against the simulator on PORT.  Prints "ready"
// once every connection is made, waits for a line on standard input, then
// each thread sends REQUESTS requests and checks every answer:
//   echo  a type-111 request carrying a text of the thread's own, answered
//         by the echoing book: the answer must carry that text;
//   buy   a purchase on the direct demo account of an amount of the
//         thread's own (1.00 plus OFFSET + thread cents), then the order
//         query of its serial: the order must be that fund and amount.
//         Each acknowledged serial is printed as "serial N".
// Exit code 0 when nothing was lost or crossed; the first mismatches are
// printed on standard error.
//   net_load_client echo PORT CONNECTIONS REQUESTS TAG
//   net_load_client buy PORT CONNECTIONS REQUESTS OFFSET
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net_support.h"

namespace {

template <std::size_t N>
void Put(char (&slot)[N], const std::string& text) {
  std::memset(slot, 0, N);
  std::memcpy(slot, text.data(), std::min(text.size(), N - 1));
}
template <std::size_t N>
std::string Text(const char (&slot)[N]) {
  return std::string(slot, strnlen(slot, N));
}

// One purchase and the query of its order; the serial, or an error text.
bool BuyAndFind(VQHandle h, const std::string& amount, std::int32_t* serial, std::string* why) {
  PurchaseInput buy;
  std::memset(&buy, 0, sizeof buy);
  buy.mode = '0';
  Put(buy.fund_code, "110003");
  Put(buy.account, "100100000001");
  Put(buy.funds_password, "111111");
  buy.option = 'A';
  Put(buy.number1, amount);
  Put(buy.business_code, "JJSG");
  TradeResult result;
  std::memset(&result, 0, sizeof result);
  std::int32_t rc = VQ_Jjmr(&buy, &result, h);
  if (rc < 0 || result.done != '1') {
    *why = "purchase " + std::to_string(rc);
    return false;
  }
  JjwtcxInput query;
  std::memset(&query, 0, sizeof query);
  query.mode = '0';
  Put(query.account, "100100000001");
  query.number = result.serial;
  if ((rc = VQ_Jjwtcx(&query, h)) != 1) {
    *why = "order query " + std::to_string(rc);
    return false;
  }
  CxResult row;
  std::memset(&row, 0, sizeof row);
  VQ_GetCxResult(&row, h);
  if (row.jjwt.lsh != result.serial || Text(row.jjwt.jjdm) != "110003" ||
      Text(row.jjwt.wtje) != amount) {
    *why = "order " + std::to_string(row.jjwt.lsh) + " " + Text(row.jjwt.jjdm) + " " +
           Text(row.jjwt.wtje);
    return false;
  }
  *serial = result.serial;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: net_load_client echo|buy PORT CONNECTIONS REQUESTS TAG\n");
    return 2;
  }
  const bool buy = std::string(argv[1]) == "buy";
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  const int connections = std::atoi(argv[3]);
  const int requests = std::atoi(argv[4]);
  const std::string tag = argv[5];
  if (VQAPI_InitSystem(30) != 1) {
    std::fprintf(stderr, "the companion library is not on the search path\n");
    return 2;
  }

  for (int i = 0; i < connections; ++i) {
    if (verez::simtest::net::Connect(port, i) == 0) {
      std::fprintf(stderr, "connection %d failed\n", i);
      return 1;
    }
  }
  std::cout << "ready" << std::endl;
  std::string go;
  std::getline(std::cin, go);

  std::atomic<int> good{0};
  std::mutex print;
  std::vector<std::int32_t> serials;
  int reported = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&, i] {
      // The handle is taken by the thread that uses it.
      std::int32_t slot = i;
      VQHandle h = 0;
      if (VQAPI_GetConnect_MT(&slot, &h) != 1) return;
      for (int n = 0; n < requests; ++n) {
        std::string text, why;
        std::int32_t serial = 0;
        bool ok;
        if (buy) {
          int cents = std::atoi(tag.c_str()) + i;
          text = std::to_string(1 + cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                 std::to_string(cents % 100);
          ok = BuyAndFind(h, text, &serial, &why);
        } else {
          text = tag + "-" + std::to_string(i) + "-" + std::to_string(n);
          verez::simtest::net::Echo e = verez::simtest::net::SendEcho(h, text);
          ok = e.request_result == -4 && e.code == verez::simtest::net::kEchoCode &&
               e.message == text;
          why = std::to_string(e.request_result) + " " + std::to_string(e.code) + " " + e.message;
        }
        std::lock_guard<std::mutex> g(print);
        if (ok) {
          ++good;
          if (buy) serials.push_back(serial);
        } else if (reported++ < 5) {
          std::fprintf(stderr, "%s: %s\n", text.c_str(), why.c_str());
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < connections; ++i) {
    std::int32_t slot = i;
    VQAPI_Disconnect_MT(&slot);
  }
  for (std::int32_t s : serials) std::cout << "serial " << s << "\n";
  std::cout << "good " << good.load() << std::endl;
  return good.load() == connections * requests ? 0 : 1;
}
