// The subcommands of `verez` as rows of one table: each names the library
// call it makes, where each of its inputs goes in the call's input record,
// and which fields of the result record become the columns shown.  One
// engine (session.cpp) runs every row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "verez/verez.h"

namespace verez::cli {

enum class Input {
  Text,      // a text, converted to GBK and refused when it does not fit
  Char,      // one printable ASCII character, not a space
  Int32,     // a whole number
  Amount,    // a decimal amount (digits, at most two places), sent as text
  Date,      // YYYYMMDD
  Account,   // the funds account: -a/--account, or VEREZ_ACCOUNT
  Password,  // the funds password: VEREZ_FUNDS_PASSWORD, or asked on the terminal
  Fixed,     // a constant of the command (a business code)
};

struct Field {
  const char *name;  // UPPER: a positional argument; lower: the option --name
  const char *help;
  std::size_t offset;  // in the input record
  std::size_t width;   // bytes of the slot, its NUL included (Char 1, Int32 4)
  Input kind;
  const char *value = "";  // the default (an optional field) or the constant
  bool required = false;
  // A text of a request body: its slot holds width bytes without a NUL
  // (the library reads a text that fills its slot to the slot's end).
  bool fills_slot = false;
  // A text that may be a secret (a raw request's field: the tool does not
  // know which offsets hold passwords): no message shows its value.
  bool unshown = false;
};

enum class Output { Text, Char, Int32, Amount, Flag, Money };  // Money: 8-byte value, shown as a decimal

struct Shown {
  const char *key;     // JSON key and CSV header
  const char *header;  // table header
  std::size_t offset;  // in the result record
  std::size_t width;
  Output kind;
};

enum class Call {
  Query,     // int32 fn(input, handle), then VQ_GetCxResult per row
  Order,     // int32 fn(input, result, handle)
  Password,  // VQ_CheckZjmm
  Request,   // VQAPI_Request of a fixed type; the answer by its layout
};

using QueryFn = int32_t (*)(void *, VQHandle);
using OrderFn = int32_t (*)(void *, void *, VQHandle);

struct Command {
  const char *name;
  const char *help;   // one line, in the teller's words
  const char *group;  // heading in `verez --help`
  Call call;
  QueryFn query = nullptr;
  OrderFn order = nullptr;
  std::uint32_t request_type = 0;  // Call::Request
  std::size_t input_size = 0;      // bytes of the input record (Request: the RequestRecord)
  std::vector<Field> fields;
  std::vector<Shown> shown;        // Request with none: the type's answer layout
  bool slow = false;               // polls for seconds: progress shows the wait
  const char *action = "";         // for messages: "the purchase"
  bool one_record = false;         // Request: a text answer, shown as one object
};

const std::vector<Command> &Commands();

}  // namespace verez::cli
