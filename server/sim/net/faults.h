// Faults on demand: what the simulator does in place of a plain answer to
// the requests of one function, so that a host can exercise its error paths.
//
// A fault is written FUNCTION:KIND[:ARG], on the command line (--fault) or
// one per line in a fault file (--fault-file; '#' starts a comment line):
//   FUNCTION  a function code as the library's request-type list names it
//             (the type number of a fund request, e.g. 101 or 130; the
//             "code" of the other types, e.g. 2900), which is mapped to its
//             function number; or a function number as it travels
//             (8 digits, e.g. 40000001); 0 is the key exchange; "*" is
//             every request but the key exchange.
//   KIND
//     delay:MS       the answer is sent MS milliseconds late
//     silence        no answer at all; the connection stays open
//     error:CODE[:MESSAGE]  an error answer with CODE (and MESSAGE, UTF-8 on
//                    the command line, GBK on the wire; default 模拟故障)
//     close[:BYTES]  the first BYTES bytes of the answer (default 256, half a
//                    block), then the connection is closed
//     checksum       every block of the answer with a wrong checksum
//     trickle[:MS]   the answer one byte at a time, MS milliseconds apart
//                    (default 1)
// silence and error replace the answer: the book never sees the request.
// The other kinds damage the delivery of a real answer: the book has
// applied the request (a purchase is filed) whatever the client sees.
// A fault applies to every request of its function; an exact function
// beats "*"; a later fault for the same function replaces an earlier one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace verez::sim {

enum class FaultKind { kDelay, kSilence, kError, kClose, kBadChecksum, kTrickle };

struct Fault {
  FaultKind kind = FaultKind::kDelay;
  std::uint32_t arg = 0;      // milliseconds (delay, trickle) or bytes (close)
  std::string code;           // error: the code as given ("1002", "-17")
  std::string message_gbk;    // error: the message on the wire
  std::string spec;           // the text it was parsed from, for the log
};

// UTF-8 text in GBK; nullopt when it is not UTF-8 or GBK cannot carry it.
std::optional<std::string> Utf8ToGbk(std::string_view text);

// The function number that the library sends for a function code.
std::uint32_t FunctionNumberOfCode(std::uint32_t code);

class FaultPlan {
 public:
  // Parses one FUNCTION:KIND[:ARG]; false with *error set when malformed.
  bool Add(std::string_view spec, std::string* error);
  // Every line of a fault file; false with *error naming the file and line.
  bool AddFile(const std::string& path, std::string* error);

  // The fault for a request of this function number, or null.
  const Fault* Find(std::uint32_t function_number) const;
  bool empty() const { return by_function_.empty() && !every_; }

 private:
  std::map<std::uint32_t, Fault> by_function_;
  std::optional<Fault> every_;
};

}  // namespace verez::sim
