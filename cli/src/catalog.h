// The request bodies and answer layouts of every request type, as tables:
// what `verez request TYPE OFFSET=VALUE...` may fill and how the records of
// its answer are shown.  The same tables are in the public header's
// comments; the tool keeps its own copy because a host sees only the
// header's records, not the library's catalogue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace verez::cli {

enum class BodyKind { Char, Text, Int32, Numeric };

struct BodyField {
  std::size_t offset;  // RequestRecord offset
  BodyKind kind;
  std::size_t width;   // bytes of the slot (a text may fill it without a NUL)
};

struct RequestType {
  std::uint32_t type;
  std::vector<BodyField> fields;
};

enum class AnswerKind { Char, Text, Int16, Int32, Money, SmallMoney };

struct AnswerField {
  std::size_t offset;  // AnswerRecord offset
  AnswerKind kind;
  std::size_t width;
  const char *name;    // the server's field name, or fieldN for text field N
};

struct AnswerLayout {
  std::uint32_t type;
  std::size_t length;
  std::vector<AnswerField> fields;
};

const RequestType *FindRequestType(std::uint32_t type);
const AnswerLayout *FindAnswerLayout(std::uint32_t type);
const std::vector<RequestType> &RequestTypes();

const char *BodyKindName(BodyKind kind);
const char *AnswerKindName(AnswerKind kind);

}  // namespace verez::cli
