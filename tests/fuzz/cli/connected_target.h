// The command-line host connected to a hostile server, as a fuzz target:
// one `verez` command line runs through the tool's own main (CLI11, the
// command table, the library's request and answer, the decoding by layout,
// GBK to UTF-8, the printers, the exit code), its standard output and
// error caught, against the test peer on 127.0.0.1 whose answers the
// input chooses.  The peer runs the key exchange itself; every request
// after it takes the next step of the script.
//
// An input:
//   byte 0  the command: Commands()[b % n], or with b % (n + 1) == n the
//           raw `request TYPE` (byte 2 chooses the type)
//   byte 1  bits 0-1 output (0 table, 1 --json, 2 --csv, 3 table); bit 2
//           a direct account (1...) instead of a counter account (0...);
//           bit 3 a bank command waits 1 s for one poll (else --wait 0, no
//           poll); bits 4-5 the key exchange (2 closed without an answer,
//           3 refused with an error answer, else answered)
//   byte 2  the raw request's type (an index into RequestTypes())
//   then    steps, one per request the server reads, until the input ends;
//           a request beyond the last step has its connection closed.
// A step is an op byte and what it needs:
//   op & 7  0 a text answer: a count (% 8) and that many strings
//           1 an error answer: the code and the message, two strings
//           2 a table answer: a count of columns (% 12), each a name and a
//             width (a signed byte), a count of rows (% 8), each a string
//             per column, and a byte choosing the block size (bit 7: 16 +
//             b % 64 bytes a block, else 464)
//           3 raw bytes: a length (one byte) and that many bytes sent as
//             they are
//           4 close (FIN), 5 reset, 6 a text answer closed in the middle of
//             its first block, 7 no answer and close
//   op bits 3 close after the answer; 4 the last block's checksum broken;
//           5 the first block without its first-block flag; 6 the first
//           block claims 465 payload bytes; 7 a stray block before it.
//           An answer with any of bits 4 to 6 is followed by a close, so
//           that the client never waits out a time-out.
//   A string is a length byte and that many bytes.  A column name whose
//   length byte has bit 7 set is a field name of the library's answer
//   layouts instead (index b & 0x7F), so that rows land in named fields.
//
// Findings (abort): an exit code that is not one of the documented ones
// (5, setup, cannot happen here: the password is in the environment and
// the companion on the loader path); a control character (C0 but the line
// feed, DEL, C1) in the table output or on standard error; a JSON output
// that does not parse; a CSV output whose lines do not all have the
// header's fields; exit 0 while the command's library call was refused
// (anything but a query without rows), or without output; exit 6 without
// the order's result printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace verez::clifuzz {

struct Connected {
  int exit = -1;
  std::string out, err;
};

Connected CliConnected(const uint8_t *data, size_t size);

// Builds inputs for the seeds and the tests.
class ScriptWriter {
 public:
  ScriptWriter(uint8_t command, uint8_t flags, uint8_t raw_type = 0) : bytes_{command, flags, raw_type} {}
  ScriptWriter &Text(const std::vector<std::string> &fields, uint8_t faults = 0);
  ScriptWriter &Error(const std::string &code, const std::string &message, uint8_t faults = 0);
  // Columns: a name (a layout name when it starts with '#': "#5" is
  // layout name 5) and a width.
  ScriptWriter &Table(const std::vector<std::pair<std::string, int>> &columns,
                      const std::vector<std::vector<std::string>> &rows, uint8_t split = 0, uint8_t faults = 0);
  ScriptWriter &Op(uint8_t op);
  ScriptWriter &Raw(const std::string &bytes);
  const std::vector<uint8_t> &bytes() const { return bytes_; }

 private:
  void String(const std::string &s);
  std::vector<uint8_t> bytes_;
};

// The index of a command by name in Commands(), for the first byte; the
// raw request's index is Commands().size().
uint8_t CommandIndex(const char *name);
// The index of a field name in the layout names, or -1.
int LayoutNameIndex(const char *name);

}  // namespace verez::clifuzz
