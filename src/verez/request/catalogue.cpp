// The request catalogue.  Each row reads like a line of the request table:
// type, function code, body fields (offset and kind), payload in order.
//
//   C(o)      char at o             C(o, d)  char at o, d sent in place of 0
//   T(o, n)   text in n bytes at o  T(o)     text at o up to the record's end
//   I(o)      int32 at o            N(o, n)  numeric text (N(o): to the end)
//   W(o)      char at o through the wide-character conversion
//   F(o)      send the field at o   L("x")   send a literal field
//   .Joined() no separator after the item
//
// The rows are checked when the library is compiled: fields inside the
// record and apart from each other, every payload item naming a field of
// its row, and no payload able to pass the 464 bytes of a request block.
#include "verez/request/catalogue.h"

#include "verez/request/texts.h"

namespace verez::request {
namespace {

constexpr BodyField C(uint8_t offset, char fallback = 0) {
  return {offset, Kind::kChar, 1, fallback};
}
constexpr BodyField T(uint8_t offset, uint8_t width = 0) { return {offset, Kind::kText, width, 0}; }
constexpr BodyField I(uint8_t offset) { return {offset, Kind::kInt32, 4, 0}; }
constexpr BodyField N(uint8_t offset, uint8_t width = 0) {
  return {offset, Kind::kNumeric, width, 0};
}
constexpr BodyField W(uint8_t offset) { return {offset, Kind::kWideChar, 1, 0}; }

constexpr PayloadItem F(uint8_t offset) { return {Send::kField, offset, 0, nullptr, true}; }
// A literal is always a string literal (or a named text array), so it is
// never null.
template <size_t N>
constexpr PayloadItem L(const char (&text)[N]) {
  return {Send::kLiteral, 0, 0, text, true};
}
// Type 7: ten fields for the digits "0" to "9"; the field of the digit held
// by the char at digit_offset carries the text at text_offset, the nine
// others go empty.
constexpr PayloadItem DigitFields(uint8_t digit_offset, uint8_t text_offset) {
  return {Send::kDigitFields, digit_offset, text_offset, nullptr, true};
}

// Reached only while the compiler checks the rows: a row that breaks a rule
// stops the build here, and the message names the rule.
inline void CatalogueFault(const char *) {}
constexpr void Require(bool ok, const char *rule) {
  if (!ok) CatalogueFault(rule);
}

constexpr RequestRow Row(uint32_t type, uint32_t code, std::initializer_list<BodyField> body,
                         std::initializer_list<PayloadItem> payload) {
  Require(body.size() <= kMaxBodyFields, "too many body fields");
  Require(payload.size() <= kMaxPayloadItems, "too many payload items");
  RequestRow r;
  r.type = type;
  r.function_code = code;
  size_t i = 0;
  for (const BodyField &f : body) r.body[i++] = f;
  i = 0;
  for (const PayloadItem &p : payload) r.payload[i++] = p;
  return r;
}

// Types 16 and 18: the function code is base plus the character code of the
// digit at digit_offset; the digit itself is not sent.
constexpr RequestRow DigitCodeRow(uint32_t type, uint32_t base, uint8_t digit_offset,
                                  std::initializer_list<BodyField> body,
                                  std::initializer_list<PayloadItem> payload) {
  RequestRow r = Row(type, base, body, payload);
  r.code_digit_offset = digit_offset;
  return r;
}

constexpr RequestRow PollingRow(uint32_t type, uint32_t first_code, const MultiStep &steps,
                                std::initializer_list<BodyField> body,
                                std::initializer_list<PayloadItem> payload) {
  RequestRow r = Row(type, first_code, body, payload);
  r.multi_step = &steps;
  return r;
}

// The multi-step bank types, one row each.
//                                 time   outcome  no outcome yet  outcome "0"            other outcome
constexpr MultiStep kBankTransfer{82, "CLJG", kPending, kTransferDone, nullptr,
                                  OtherOutcome::kShowOutcome, nullptr};
constexpr MultiStep kBankBalance{64, "CJBZ", kPending, kBalanceIs, "YHYE",
                                 OtherOutcome::kAddField, "YHYE"};
constexpr MultiStep kBankPassword{85, "CJBZ", kPending, kPasswordChanged, nullptr,
                                  OtherOutcome::kAddField, "CJBZ"};

// The trailing field of types 130, 140 and 142.  Their format ends with one
// more wide-character field for which the record holds no character (142's
// text at 82 is longer than one character and is not sent); it goes out as
// an empty field with its separator, which keeps the field count the server
// expects.
constexpr char kTrailingField[] = "";

constexpr RequestRow kCatalogue[] = {
    // ---- Securities accounts and bank transfers -------------------------------
    Row(0, 2900, {}, {}),
    Row(1, 2901, {}, {}),
    Row(2, 2902, {}, {}),
    Row(3, 2903, {}, {}),
    Row(4, 2904, {C(15), T(16, 13), C(29), T(30, 8), T(38, 9), T(47)},
        {F(15), F(16), F(29), F(30), F(38), F(47)}),
    Row(5, 2905, {C(15), C(16), T(17, 31), T(48)}, {F(16), F(17), F(48), F(15)}),
    // The last field goes out without a separator.
    Row(6, 2908, {C(15), C(16), T(17, 13), C(30)}, {F(16), F(17), F(15), F(30).Joined()}),
    Row(7, 2909, {C(15), T(16, 11), T(27)}, {F(15), F(27), DigitFields(15, 16)}),
    Row(8, 2910, {C(15), T(16, 11), T(27, 8), T(35)}, {F(15), F(16), F(27), F(35)}),
    Row(9, 3900, {C(15), T(16, 11), C(27), T(28, 8), T(36, 9), T(45, 9), T(54)},
        {F(15), F(16), F(27), F(28), F(45), F(36), F(54)}),
    Row(10, 3901, {C(15), C(16), T(17, 11), T(28, 7), T(35)},
        {F(15), F(16), F(17), F(28), F(35)}),
    Row(11, 4900, {C(15), T(16, 11), T(27, 11), T(38)}, {F(15), F(16), F(27), F(38)}),
    Row(12, 2906, {C(15), T(16)}, {F(15), F(16)}),
    Row(13, 2907, {C(15, '0'), C(16, '0'), C(17), T(18, 13), C(31, ' '), T(32)},
        {F(17), F(18), F(31), F(32), F(15), F(16)}),
    Row(14, 2913, {C(15, '0'), C(16, '0'), C(17), T(18, 13), C(31, ' '), T(32, 8), T(40)},
        {F(17), F(18), F(31), F(32), F(40), F(15), F(16)}),
    Row(15, 2921,
        {C(15), C(16), T(17, 13), C(30, ' '), T(31, 8), T(39, 9), T(48, 9), N(57)},
        {F(16), F(17), F(15), F(30), F(31), L(""), F(39), F(48), F(57)}),
    DigitCodeRow(16, 2866, 30, {C(15, '0'), C(16), T(17, 13), C(30), C(31, ' '), T(32, 8), T(40)},
                 {F(16), F(17), F(31), F(32), F(40), F(15)}),
    Row(17, 2924, {C(15, '0'), C(16), T(17)},
        {F(16), F(17), F(15), L(" "), L(""), L(""), L(""), L("30")}),
    DigitCodeRow(18, 2874, 66,
                 {C(15), C(16), T(17, 13), C(30, ' '), T(31, 8), T(39, 9), T(48, 9), N(57, 9),
                  C(66)},
                 {F(16), F(17), F(15), F(30), F(31), L(" "), F(39), F(48), F(57)}),
    Row(19, 2925, {C(15), T(16, 13), T(29, 9), T(38, 9), N(47)},
        {F(15), F(16), F(29), F(38), F(47)}),
    // The last text and "第三方产品" go out as one field.
    PollingRow(20, 3902, kBankTransfer,
               {T(15, 13), C(28), C(29), T(30, 17), T(47, 3), T(50, 21), T(71, 11), I(82), T(86)},
               {F(15), F(28), F(71), F(47), F(50), F(29), F(30), F(86).Joined(),
                L(kThirdPartyProduct)}),
    PollingRow(21, 4901, kBankBalance,
               {T(15, 13), C(28), T(29, 3), T(32, 21), T(53, 11), I(64), T(68)},
               {F(15), F(28), F(53), F(29), F(32), F(68).Joined(), L(kThirdPartyProduct)}),
    PollingRow(22, 4902, kBankPassword,
               {T(15, 13), C(28), T(29, 3), T(32, 21), T(53, 21), T(74, 11), I(85), T(89)},
               {F(15), F(28), F(74), F(29), F(32), F(53), F(89).Joined(),
                L(kThirdPartyProduct)}),
    Row(23, 2917, {C(15), T(16)}, {F(15), F(16), L(""), L("0")}),
    Row(24, 3903, {C(15), T(16, 13), T(29)}, {F(15), F(16), F(29)}),
    Row(25, 2911, {C(15), T(16, 11), T(27)}, {F(15), F(16), F(27)}),
    // The char at 15 goes out twice.
    Row(26, 2919, {C(15), T(16, 11), T(27, 8), T(35, 9), T(44, 9), T(53)},
        {F(15), F(16), F(15), F(27), F(35), F(44), F(53)}),
    Row(27, 4903, {C(15), T(16, 11), T(27, 8), T(35, 9), T(44)},
        {F(15), F(16), F(27), F(35), F(44)}),
    Row(28, 2927, {C(15), T(16, 11), T(27, 9), T(36, 9), N(45)},
        {F(15), F(16), F(27), F(36), F(45)}),
    Row(29, 2930, {C(15), T(16, 31), T(47)}, {F(15), F(16), F(47)}),
    Row(30, 2931, {}, {}),

    // ---- Fund requests: the function code is the type number ------------------
    // 82: the funds password.
    Row(101, 101, {T(15, 7), T(22, 21), I(43), T(47, 21), T(68, 14), T(82)},
        {F(15), F(22), F(43), F(47), F(68), F(82)}),
    // 61: the funds password; 81 goes out before 47 and 61.
    Row(102, 102, {T(15, 7), T(22, 21), I(43), T(47, 14), T(61, 20), T(81)},
        {F(15), F(22), F(43), F(81), F(47), F(61)}),
    // 82: the funds password.
    Row(103, 103,
        {T(15, 7), T(22, 21), I(43), T(47, 21), T(68, 14), T(82, 20), T(102, 18), T(120, 9),
         T(129, 41)},
        {F(15), F(22), F(43), F(47), F(68), F(82), F(102), F(120), F(129)}),
    // 29: the funds password; the "2" has no field in the record.
    Row(104, 104, {T(15, 14), T(29)}, {F(15), F(29), L("2")}),
    Row(105, 105,
        {T(15, 7), T(22, 21), I(43), T(47, 21), T(68, 14), T(82, 20), T(102, 18), T(120, 9),
         T(129, 41)},
        {F(15), F(22), F(43), F(47), F(68), F(82), F(102), F(120), F(129)}),
    Row(110, 110, {T(15, 7), W(22)}, {F(15), F(22)}),
    Row(111, 111, {T(15)}, {F(15)}),
    Row(112, 112, {T(15, 7), T(22)}, {F(15), F(22)}),
    Row(120, 120, {T(15, 14), T(29, 7), C(36)}, {F(15), F(29), F(36)}),
    // 84: the business code.
    Row(130, 130,
        {T(15, 7), T(22, 14), C(36), T(37, 19), T(56, 19), T(75, 9), T(84, 5), T(89)},
        {F(15), F(22), F(36), F(37), F(56), F(75), F(84), F(89), L(kTrailingField)}),
    // 110: the business code.
    Row(140, 140,
        {T(15, 7), T(22, 34), C(56), T(57, 19), T(76, 19), C(95), T(96, 5), T(101, 9),
         T(110, 5), T(115)},
        {F(15), F(22), F(56), F(57), F(76), F(95), F(96), F(101), F(110), F(115),
         L(kTrailingField)}),
    // 77: the business code.
    Row(142, 142, {T(15, 7), T(22, 14), T(36, 21), C(57), T(58, 19), T(77, 5), T(82)},
        {F(15), F(22), F(36), F(57), F(58), F(77), L(kTrailingField)}),
    Row(150, 150, {T(15, 7), T(22, 14), T(36, 19), T(55)}, {F(15), F(22), F(36), F(55)}),
    Row(160, 160, {T(15, 7), T(22, 14), I(36)}, {F(15), F(22), F(36)}),
    Row(170, 170, {T(15, 7), T(22, 14), C(36), T(37)}, {F(15), F(22), F(36), F(37)}),
    Row(190, 190, {T(15, 14), T(29, 7), I(36)}, {F(15), F(29), F(36)}),
    Row(200, 200, {T(15, 14), T(29)}, {F(15), F(29)}),
    Row(210, 210, {T(15, 7), T(22)}, {F(15), F(22)}),
    Row(220, 220, {T(15, 14), C(29)}, {F(15), F(29)}),
    Row(230, 230, {T(15, 3), I(18), C(22), C(23), T(24, 5), T(29)},
        {F(15), F(18), F(22), F(23), F(24), F(29)}),
    Row(240, 240, {T(15)}, {F(15)}),
    Row(250, 250, {T(15)}, {F(15)}),
    Row(260, 260, {T(15, 7), T(22)}, {F(15), F(22)}),
    Row(270, 270, {T(15, 7), T(22, 14), T(36)}, {F(15), F(22), F(36)}),
    Row(280, 280, {T(15, 9), T(24, 9), T(33, 14), T(47)}, {F(15), F(24), F(33), F(47)}),
    Row(290, 290, {T(15, 7), T(22, 14), C(36, '0'), T(37, 9), T(46)},
        {F(15), F(22), F(36), F(37), F(46)}),
    Row(310, 310, {T(15, 9), T(24, 9), T(33)}, {F(15), F(24), F(33)}),
};

// ---- Compile-time checks of the rows -------------------------------------------

constexpr size_t kInt32Digits = 11;  // "-2147483648"

constexpr size_t Length(const char *s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// The most bytes a body field can put on the wire.
constexpr size_t MostBytes(const BodyField &f) {
  switch (f.kind) {
    case Kind::kChar:
    case Kind::kWideChar: return 1;
    case Kind::kText: return RequestRow::SlotOf(f);
    case Kind::kInt32:
    case Kind::kNumeric: return kInt32Digits;
    case Kind::kNone: break;
  }
  return 0;
}

constexpr bool RowIsSound(const RequestRow &r) {
  size_t end = kBodyOffset;
  for (size_t i = 0; i < kMaxBodyFields && r.body[i].kind != Kind::kNone; ++i) {
    const BodyField &f = r.body[i];
    Require(f.offset >= end, "body fields overlap or are out of order");
    const bool fixed = f.kind == Kind::kChar || f.kind == Kind::kWideChar ||
                       f.kind == Kind::kInt32;
    Require(!fixed || f.width == (f.kind == Kind::kInt32 ? 4 : 1), "width of a fixed field");
    const bool last = i + 1 == kMaxBodyFields || r.body[i + 1].kind == Kind::kNone;
    Require(f.width != 0 || last, "only the last field may run to the record's end");
    end = f.offset + RequestRow::SlotOf(f);
    Require(end <= kRecordEnd, "body field past the record's end");
  }
  size_t most = 0;
  for (const PayloadItem &p : r.payload) {
    switch (p.what) {
      case Send::kNone: continue;
      case Send::kField:
        Require(r.Field(p.offset) != nullptr, "payload names no body field");
        if (r.Field(p.offset) != nullptr) most += MostBytes(*r.Field(p.offset));
        break;
      case Send::kLiteral:
        // Never null (see L); a null here would stop the compile in Length.
        most += Length(p.literal);
        break;
      case Send::kDigitFields: {
        const BodyField *digit = r.Field(p.offset);
        const BodyField *text = r.Field(p.text_offset);
        Require(digit != nullptr && digit->kind == Kind::kChar, "digit fields need a char");
        Require(text != nullptr && text->kind == Kind::kText, "digit fields need a text");
        if (text != nullptr) most += MostBytes(*text) + 9;  // nine more separators
        break;
      }
    }
    if (p.separated) ++most;
  }
  Require(most <= kPayloadSize, "payload may pass the payload area of a block");
  if (r.code_digit_offset != 0) {
    const BodyField *digit = r.Field(r.code_digit_offset);
    Require(digit != nullptr && digit->kind == Kind::kChar, "code digit must be a char");
  }
  if (r.multi_step != nullptr) {
    const BodyField *limit = r.Field(r.multi_step->time_limit_offset);
    Require(limit != nullptr && limit->kind == Kind::kInt32, "time limit must be an int32");
    const BodyField *account = r.Field(kPollTextOffset);
    Require(account != nullptr && account->kind == Kind::kText, "polls send the text at 15");
  }
  Require(r.type <= 30 || r.function_code == r.type, "a fund type's code is its number");
  return true;
}

constexpr bool CatalogueIsSound() {
  uint32_t previous = 0;
  size_t i = 0;
  for (const RequestRow &r : kCatalogue) {
    Require(i == 0 || r.type > previous, "types out of order or repeated");
    Require(r.type != kSetCursorType, "type 99 is not a catalogue type");
    RowIsSound(r);
    previous = r.type;
    ++i;
  }
  return true;
}

static_assert(CatalogueIsSound());
static_assert(sizeof kCatalogue / sizeof kCatalogue[0] == 31 + 27,
              "types 0 to 30 and the 27 fund types");

}  // namespace

const RequestRow *FindRequest(uint32_t type) {
  for (const RequestRow &r : kCatalogue) {
    if (r.type == type) return &r;
  }
  return nullptr;
}

uint32_t FunctionCode(const RequestRow &row, const uint8_t *record) {
  if (row.code_digit_offset == 0) return row.function_code;
  return row.function_code + record[row.code_digit_offset];
}

}  // namespace verez::request
