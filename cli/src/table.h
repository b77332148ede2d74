// A result as rows of named columns, and its three printers: an aligned
// table for people, JSON and CSV for scripts.  Commands fetch a Result and
// hand it to one printer; none of them prints on its own.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace verez::cli {

enum class Kind {
  Text,    // shown as it stands, left-aligned; a JSON string
  Number,  // an integer: right-aligned; a JSON number
  Amount,  // a decimal amount: right-aligned; a JSON string, so no digit is lost
};

struct Column {
  std::string key;     // JSON key and CSV header
  std::string header;  // table header
  Kind kind = Kind::Text;
};

struct Result {
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;  // UTF-8, one value per column
  // An operation's result is one object in JSON; a query's is an array.
  bool single = false;
};

enum class Format { Table, Json, Csv };

void PrintTable(std::ostream &out, const Result &result);
void PrintJson(std::ostream &out, const Result &result);
// CSV carries each text as it came; to a terminal, its control bytes are
// shown as the table shows them.
void PrintCsv(std::ostream &out, const Result &result, bool terminal = false);
void Print(std::ostream &out, const Result &result, Format format, bool terminal = false);

}  // namespace verez::cli
