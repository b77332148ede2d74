// The simulator's network side as a fuzz target: an input chooses the
// server's options (a fault, time-outs of milliseconds, store threads, the
// connection limit) and a script for one to three raw clients on
// 127.0.0.1.  The server runs in process with a stand-in book that echoes
// each request's first field as an error answer (code 4242), so an answer
// names the request it belongs to (and carries as many filler bytes as
// the request asks for, an answer of one block or of many).
//
// A client's bytes are a stream that the server cuts into 512-byte frames.
// The script queues blocks on that stream (the key exchange, requests under
// the key the client holds, requests with one byte broken, under another
// key, with a header byte or a length that is not a request's, stray bytes
// that shift the framing), sends it in chunks cut anywhere, pauses, reads
// or not, half-closes, resets or closes.
//
// Every answer a client reads is checked against the frames it sent: after
// the key exchange that was answered for frame K, the N-th answer belongs
// to frame K + 1 + N, which has been sent whole; an intact request frame
// gets its echo (or the error of its fault), any other frame one of the
// network side's own errors (9101..9103).  With a silence fault on the
// requests no echo may come at all.  A client that stays to the end with
// a whole number of frames sent and no short idle time-out gets an answer
// to every frame, unless the server closes the connection.  Then every
// connection must be gone, and a fresh well-behaved client must be served
// as the fault allows.  Or the server is stopped with the clients still
// there: every connection must end, and what came before must fit.  A
// broken rule aborts: it is a finding.
// VEREZ_NET_FUZZ_TRACE=1 prints the options and every step.
//
// Input layout (missing bytes read as zeros):
//   byte 0   fault kind % 8: 0 and 7 none, 1 delay, 2 silence, 3 error,
//            4 close, 5 checksum, 6 trickle
//   byte 1   fault function % 3: 0 the echo requests (type 111), 1 the key
//            exchange, 2 "*"
//   byte 2   fault argument: delay % 64 ms, close * 4 bytes, error code
//            1000 + byte (trickles go at full speed)
//   byte 3   low nibble: block time-out 20 + 10 * n ms; bits 4..6: write
//            time-out 20 + 20 * n ms
//   byte 4   bit 7: idle time-out 10 s, else 20 + 2 * (byte & 0x7F) ms
//   byte 5   bit 0: store threads 1 or 2; bits 1..2: connection limit 1..4;
//            bit 3: the server is stopped at the end of the steps
//   byte 6   clients 1 + byte % 3; bit 3 + i: client i reads all its
//            answers at the end before it closes; bit 6: the clients'
//            receive buffers are 2 KB
//   then steps of two bytes until the input ends (at most kMaxSteps):
//     op     (op >> 4) % clients: the client; (op & 0x0F) % 12: what it does
//     arg    the argument of the step
#pragma once

#include <cstddef>
#include <cstdint>

namespace verez::netfuzz {

inline constexpr int kMaxSteps = 48;

// What each step does (op & 0x0F, modulo 12).
enum Step : uint8_t {
  kKeyExchange = 0,    // sends all, then the key exchange, and reads its answer
  kQueueRequest = 1,   // queues a well-formed request under the key held,
                       // for arg % 4 filler bytes, or 464 * (1 + arg / 4 % 64)
                       // when arg % 4 is 3
  kSendRequest = 2,    // queues one and sends all that is queued
  kSendChunk = 3,      // sends the next 1 + arg * 3 % 700 queued bytes
  kQueueBroken = 4,    // a request with byte arg * 2 % 512 flipped
  kQueueStray = 5,     // 1 + arg % 40 stray bytes
  kQueueMalformed = 6, // arg % 3: under another key, header byte 8 not 0x15,
                       // a length above 464
  kPause = 7,          // sleeps arg % 20 ms
  kRead = 8,           // reads what comes within arg % 20 ms
  kHalfClose = 9,      // sends all, then shuts its sending side
  kReset = 10,         // closes with a reset
  kClose = 11,         // closes in order
};

struct Outcome {
  int sessions = 0;       // key exchanges answered with a key
  int echoes = 0;         // echo answers read by the script's clients
  int own_errors = 0;     // the network side's own error answers read
  bool fresh_served = false;  // the fresh client at the end had its echo
};

// Runs one input; aborts on a broken rule.
Outcome RunNet(const uint8_t *data, size_t size);

}  // namespace verez::netfuzz
