#include "table.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "text.h"

namespace verez::cli {
namespace {

// A whole number as the JSON printer writes it: signed, or unsigned up to
// 2^64-1 (a Money value's 64-bit word); anything else stays a string, as
// the server sent it.
bool AsInteger(const std::string &text, nlohmann::ordered_json *value) {
  if (text.empty()) return false;
  char *end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno == 0 && *end == '\0') {
    *value = v;
    return true;
  }
  if (errno != ERANGE || text.find('-') != std::string::npos) return false;
  errno = 0;
  const unsigned long long u = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *value = u;
  return true;
}

}  // namespace

void PrintTable(std::ostream &out, const Result &result) {
  const std::size_t n = result.columns.size();
  // The table is for a terminal: a control byte in a server's text is
  // shown, not obeyed, and takes the columns it is shown in.
  std::vector<std::vector<std::string>> rows;
  for (const auto &row : result.rows) {
    rows.emplace_back();
    for (std::size_t c = 0; c < n; ++c) rows.back().push_back(Printable(row[c]));
  }
  std::vector<std::size_t> width(n);
  for (std::size_t c = 0; c < n; ++c) width[c] = DisplayWidth(result.columns[c].header);
  for (const auto &row : rows)
    for (std::size_t c = 0; c < n; ++c) width[c] = std::max(width[c], DisplayWidth(row[c]));

  auto line = [&](const std::vector<std::string> &cells, bool header) {
    std::string text;
    for (std::size_t c = 0; c < n; ++c) {
      const std::size_t gap = width[c] - DisplayWidth(cells[c]);
      const bool right = !header && result.columns[c].kind != Kind::Text;
      if (c > 0) text += "  ";
      if (right) text.append(gap, ' ');
      text += cells[c];
      if (!right) text.append(gap, ' ');
    }
    // No blanks at the end of a line.
    text.erase(text.find_last_not_of(' ') + 1);
    out << text << '\n';
  };
  std::vector<std::string> headers;
  for (const Column &col : result.columns) headers.push_back(col.header);
  line(headers, true);
  std::vector<std::string> rule;
  for (std::size_t c = 0; c < n; ++c) rule.emplace_back(width[c], '-');
  line(rule, true);
  for (const auto &row : rows) line(row, false);
  if (!result.single) out << '(' << result.rows.size() << (result.rows.size() == 1 ? " row)\n" : " rows)\n");
}

void PrintJson(std::ostream &out, const Result &result) {
  auto object = [&](const std::vector<std::string> &row) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    for (std::size_t c = 0; c < result.columns.size(); ++c) {
      nlohmann::ordered_json v;
      if (result.columns[c].kind == Kind::Number && AsInteger(row[c], &v))
        o[result.columns[c].key] = v;
      else
        o[result.columns[c].key] = row[c];
    }
    return o;
  };
  nlohmann::ordered_json doc;
  if (result.single) {
    doc = result.rows.empty() ? nlohmann::ordered_json::object() : object(result.rows.front());
  } else {
    doc = nlohmann::ordered_json::array();
    for (const auto &row : result.rows) doc.push_back(object(row));
  }
  // A value that is not UTF-8 (text the user typed, a byte of a server's
  // one-character field) is written with U+FFFD: the output stays JSON.
  out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

void PrintCsv(std::ostream &out, const Result &result, bool terminal) {
  // RFC 4180: a field with a comma, quote or line break is quoted, quotes
  // doubled; lines end in CR LF.
  auto field = [&](const std::string &text) {
    const std::string v = terminal ? Printable(text) : text;
    if (v.find_first_of(",\"\r\n") == std::string::npos) {
      out << v;
      return;
    }
    out << '"';
    for (char ch : v) {
      if (ch == '"') out << '"';
      out << ch;
    }
    out << '"';
  };
  auto line = [&](const std::vector<std::string> &cells) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) out << ',';
      field(cells[c]);
    }
    out << "\r\n";
  };
  std::vector<std::string> keys;
  for (const Column &col : result.columns) keys.push_back(col.key);
  line(keys);
  for (const auto &row : result.rows) line(row);
}

void Print(std::ostream &out, const Result &result, Format format, bool terminal) {
  switch (format) {
    case Format::Table: PrintTable(out, result); break;
    case Format::Json: PrintJson(out, result); break;
    case Format::Csv: PrintCsv(out, result, terminal); break;
  }
}

}  // namespace verez::cli
