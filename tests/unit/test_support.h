// Helpers shared by the library's tests: server entries for the loopback
// test peer, a port nobody listens on, and a connected handle.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "peer/server.h"
#include "verez/verez.h"

namespace verez::test {

inline ServerAddr Entry(const char *address, uint16_t port, const char *protocol = "tcp") {
  ServerAddr e;
  std::memset(&e, 0, sizeof e);
  std::strncpy(e.address, address, sizeof e.address - 1);
  std::memcpy(e.protocol, protocol, std::strlen(protocol) < 4 ? std::strlen(protocol) : 4);
  e.port[0] = static_cast<uint8_t>(port);
  e.port[1] = static_cast<uint8_t>(port >> 8);
  return e;
}

// A loopback port with no listener: connecting to it is refused at once.
uint16_t ClosedPort();

using Entries = std::array<ServerAddr, 3>;

inline Entries ThreeOf(const ServerAddr &a, const ServerAddr &b, const ServerAddr &c) {
  return Entries{a, b, c};
}

// Three entries of which only the first reaches the server.
inline Entries ToServer(const peer::Server &server) {
  uint16_t closed = ClosedPort();
  return ThreeOf(Entry("127.0.0.1", server.port()), Entry("127.0.0.1", closed),
                 Entry("127.0.0.1", closed));
}

// Connects slot to the server; fails the test when it does not connect.
inline VQHandle ConnectTo(const peer::Server &server, int32_t slot = 0) {
  Entries e = ToServer(server);
  VQHandle h = 0;
  EXPECT_EQ(VQAPI_Connect_MT(e.data(), &h, &slot), 0);
  return h;
}

// A fund-code query (the code's first six bytes); the test peer answers
// it with rows naming the code.
inline RequestRecord FundCodeQuery(const char *code) {
  RequestRecord rec;
  std::memset(&rec, 0, sizeof rec);
  rec.request_type = VQ_REQ_FUND_CODES;
  rec.operation_mode = '0';
  std::memcpy(rec.body, code, 6);
  rec.body[7] = '1';
  return rec;
}

}  // namespace verez::test
