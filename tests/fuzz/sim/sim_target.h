// The simulator's fuzz target: an input is a client's run of requests, each
// sealed into a request block, taken apart again by the server-side codec
// and, where the network side would pass it on, answered by the SQLite book
// of the simulator on a book of its own; every answer is checked for the
// form the clients rely on and encoded back into wire blocks.  The book
// keeps its state from one request to the next within an input (orders,
// cancellations, funds requests, settlement), and starts as a new book for
// every input.
//
// Input layout: records one after another until the input ends.
//   byte 0      kind % 4: 0 and 3 a request, 1 settle the open orders,
//               2 close the book and open it again
//   a request:
//     byte 1    wire control: bit 0 one byte of the block broken on the
//               wire (its position from byte 2), bit 1 sealed under
//               another key than the connection's, bit 2 the header claims
//               464 + byte 2 payload bytes
//     byte 2    the argument of the wire control bits
//     byte 3    operation mode (header byte 40)
//     4 bytes   function number, little-endian
//     2 bytes   payload length n, little-endian
//     n bytes   the payload as it goes into the block (fields each followed
//               by 0x01, as a client sends them); at most 464 are taken
//               and the rest of the record is skipped
//   Missing bytes read as zeros.
//
// A broken rule (an answer without its first block, a run of 4096 bytes or
// more, a block that does not read back as it was encoded, a store error,
// a failed settlement) aborts: it is a finding.  VEREZ_SIM_FUZZ_TRACE=1
// prints each request's function number and outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace verez::simfuzz {

inline constexpr uint8_t kRequest = 0, kSettle = 1, kReopen = 2;
inline constexpr uint8_t kBreakByte = 0x01, kWrongKey = 0x02, kClaimLonger = 0x04;

// One record of an input, as the recorder writes it.
struct Record {
  uint8_t kind = kRequest;
  uint8_t control = 0;
  uint8_t argument = 0;
  uint8_t mode = 0;
  uint32_t function_number = 0;
  std::string payload;
};
std::vector<uint8_t> Serialize(const std::vector<Record> &records);

// What one input came to: requests the book answered (ok and rows, and
// refusals among them), blocks the codec turned away, settlements.
struct Stats {
  int answered = 0;
  int refused = 0;
  int turned_away = 0;
  int settled = 0;
};

// Runs one input on a new book and checks every answer; aborts on a
// broken rule.
Stats RunRequests(const uint8_t *data, size_t size);

// The checks on one answer of the book: empty when the answer has the form
// the clients rely on, else what is wrong with it.
std::string AnswerFault(const std::vector<peer::AnswerBlock> &blocks);

}  // namespace verez::simfuzz
