/* The records a host gets, byte for byte: one fixed session against the
   peer server playing the script of verez_record_script (its port the first
   argument), written as hex to the file named by the second argument, one
   line per output record: a label, the call's result, the record's size
   and its bytes.  The same source is built for Linux against the shared
   object and with mingw-w64 for both Windows DLLs; the files of all three
   must be equal (tests/windows/run_smoke.sh compares them).

   Every output record is filled with 0xA5 before the call, so that bytes
   the library leaves alone read the same everywhere and bytes it writes
   from anything but the answer (uninitialised slot bytes, a wider long, the
   clock, the locale) show as a difference.  The session: the money
   conversions over edge values, answers of several host request types
   (table answers with GBK texts, text answers of numbers, a server error
   record, a table without rows, the library's own refusals, rereading an
   answer), every fund operation with its output and answer records, and
   the connection's error text after each. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "verez/verez.h"

/* Binary output file opened by main; Dump is what writes to it, so it must be open before the
   first helper runs. */
static FILE *out;
/* The session's one connection, shared by all helpers below instead of being passed along. It is
   still 0 while Money_ runs, and main sets it before the first Request. */
static VQHandle h;

/* Writes one line of the output file. For example, label "x", result 0 and the five bytes of
   "1.23" with its terminator give "x 0 5 312e323300". With size 0 the line ends in the space after
   the size. */
static void Dump(const char *label, long result, const void *bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char *p = (const unsigned char *)bytes;
  /* long is 32 bits wide on Windows and 64 on 64-bit Linux, but the results passed in fit 32 bits
     and so print alike. The size is cast to unsigned to match %u, as size_t also differs in width
     between builds. */
  fprintf(out, "%s %ld %u ", label, result, (unsigned)size);
  for (size_t i = 0; i < size; ++i) {
    /* High half of the byte first, so an untouched filler byte reads "a5". */
    fputc(digits[p[i] >> 4], out);
    fputc(digits[p[i] & 15], out);
  }
  fputc('\n', out);
}

/* Keeps a null pointer apart from an empty text: NULL is written as result -1 with size 0, "" as
   result 0 with size 1 and the byte 00. */
static void DumpText(const char *label, const char *text) {
  if (text == NULL) Dump(label, -1, "", 0);
  else Dump(label, 0, text, strlen(text) + 1);
}

static void ErrorText(const char *label) {
  char name[96];
  snprintf(name, sizeof name, "%s.errormsg", label);
  DumpText(name, VQ_GetErrormsg(h));
}

/* Every record of the connection's answer, then the error text. */
static void Answers(const char *label) {
  /* At most 16 records are read, so an answer that never reports its end still gives a finite
     file. */
  for (int i = 0; i < 16; ++i) {
    AnswerRecord a;
    /* Filled again for each record, otherwise bytes left from the record before would pass for
       bytes written by this call. */
    memset(&a, 0xA5, sizeof a);
    const int32_t r = VQAPI_Answer(&a, h);
    char name[96];
    snprintf(name, sizeof name, "%s.answer%d", label, i);
    /* The whole structure is written, not only the length the call returned, so anything stored
       beyond that length shows too. The call that ends the loop is written as well, before its
       result is tested. */
    Dump(name, r, &a, sizeof a);
    if (r <= 0) break;
  }
  ErrorText(label);
}

/* Every row of a fund query's answer, then the error text. */
static void Rows(const char *label) {
  /* Same scheme as Answers, but with rows fetched through VQ_GetCxResult. It belongs directly
     after its query, since the rows are found through h alone and the label is the only thing
     tying them to that query. */
  for (int i = 0; i < 16; ++i) {
    CxResult row;
    memset(&row, 0xA5, sizeof row);
    const int32_t r = VQ_GetCxResult(&row, h);
    char name[96];
    snprintf(name, sizeof name, "%s.row%d", label, i);
    Dump(name, r, &row, sizeof row);
    if (r <= 0) break;
  }
  ErrorText(label);
}

/* Sends one request and writes its result, its answer records and the error text. body_size must
   not exceed sizeof r.body; the rest of the body stays zero. */
static void Request(const char *label, uint32_t type, uint8_t mode, const char *body,
                    size_t body_size) {
  RequestRecord r;
  memset(&r, 0, sizeof r);
  r.request_type = type;
  r.operation_mode = mode;
  memcpy(r.body, body, body_size);
  char name[96];
  snprintf(name, sizeof name, "%s.request", label);
  /* The request is sent while Dump's arguments are evaluated; size 0 means that only the result is
     written. The answers are read whatever that result is, so a refused request leaves its records
     in the file too. */
  Dump(name, VQAPI_Request(&r, h), "", 0);
  Answers(label);
}

/* Expands to two arguments, the text and its length without the terminator: BODY("1") becomes "1",
   1. It needs a string literal or an array, as sizeof of a pointer would give the pointer's size. */
#define BODY(text) text, sizeof text - 1

/* Needs no connection, only the open output file. Cases are labelled by their index, so a value
   inserted in the middle renumbers those after it. */
static void Money_(void) {
  /* The low word comes first, and 12345 stands for 1.2345 (reload.c expects "1.23"). So 99 and 100
     lie on either side of 0.01, {0xFFFFFF9D, 0xFFFFFFFF} is -99 in two's complement, and the rest
     include both ends of the signed 64-bit range and the carry from the low word to the high one. */
  static const Money values[] = {
      {0, 0},          {1, 0},           {99, 0},          {100, 0},
      {0xFFFFFFFFu, 0x7FFFFFFFu},        {0, 0x80000000u}, {0xFFFFFFFFu, 0xFFFFFFFFu},
      {0, 0xFFFFFFFFu}, {0xFFFFFF9Du, 0xFFFFFFFFu},        {0x12345678u, 0x9ABCDEF0u},
      {0, 1},          {0xFFFFFFFFu, 0}, {4294967196u, 0}, {0x80000000u, 0x7FFFFFFFu}};
  for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
    char name[64];
    snprintf(name, sizeof name, "money_to_str.%u", (unsigned)i);
    DumpText(name, VQAPI_MoneyToStr(values[i]));
  }
  /* Includes both ends of the 32-bit range and small negative values; for -1 reload.c expects
     "-0.000", a sign in front of digits that are all zero. */
  static const SmallMoney small[] = {0, 1, -1, 999, 1000, -12501, 2147483647, (SmallMoney)0x80000000u,
                                     -1000, 123456789};
  for (size_t i = 0; i < sizeof small / sizeof small[0]; ++i) {
    char name[64];
    snprintf(name, sizeof name, "small_money_to_str.%u", (unsigned)i);
    DumpText(name, VQAPI_SmallMoneyToStr(small[i]));
  }
  /* With four decimals, 922337203685477.5807 is exactly the largest signed 64-bit count, and the
     next text is one more. The last literal is in two pieces because a hex escape takes in all hex
     digits that follow, so the 5 would otherwise become part of \xF9. */
  static const char *const texts[] = {
      "0", "-12.5", "12.345", "12.5 ", "--5", "+5", "-+5", " \t\n-7.01", "- 7", "abc", "",
      ".5", "-.005", "922337203685477.5807", "922337203685477.5808", "-922337203685477.5808",
      "99999999999999999999999", "2147483.647", "2147483.648", "-2147483.648", "4294967296",
      "-4294967296.0001", "1.99999", "12345678901234567890123456789012345678901234567890123",
      "0.0000000000000000000000000000000000000000000000001", "1e5", "1,5", "\xBB\xF9" "5"};
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
    char name[64];
    Money m;
    /* If a conversion leaves its output alone, the line shows a5 throughout. The result column is
       a constant 0 here and for the small money below. */
    memset(&m, 0xA5, sizeof m);
    VQAPI_StrToMoney(texts[i], &m);
    snprintf(name, sizeof name, "str_to_money.%u", (unsigned)i);
    Dump(name, 0, &m, sizeof m);
    SmallMoney s;
    memset(&s, 0xA5, sizeof s);
    VQAPI_StrToSmallMoney(texts[i], &s);
    snprintf(name, sizeof name, "str_to_small_money.%u", (unsigned)i);
    Dump(name, 0, &s, sizeof s);
  }
  Money m;
  memset(&m, 0xA5, sizeof m);
  /* A null text gets its own label, since the table above holds only real strings. */
  VQAPI_StrToMoney(NULL, &m);
  Dump("str_to_money.null", 0, &m, sizeof m);
  SmallMoney s;
  memset(&s, 0xA5, sizeof s);
  VQAPI_StrToSmallMoney(NULL, &s);
  Dump("str_to_small_money.null", 0, &s, sizeof s);
}

/* The fund operations: each input filled with fixed texts, each output
   record filled with 0xA5. */
#define SET(field, text) SetText(field, sizeof field, text)
/* Takes the variable itself, not a pointer, because of sizeof. It has to be repeated before each
   call that reuses a record such as trade, or the previous operation's output would show through. */
#define OUTPUT(var) memset(&var, 0xA5, sizeof var)

/* The text into a slot, NUL-filled; a text as long as the slot fills it. */
static void SetText(char *slot, size_t size, const char *text) {
  /* A text longer than the slot is cut to its size. The slot is cleared first, so setting a field
     a second time leaves nothing of the earlier text. */
  const size_t n = strlen(text) < size ? strlen(text) : size;
  memset(slot, 0, size);
  memcpy(slot, text, n);
}

/* Runs each operation on the open connection h. Inputs are zeroed before they are filled, so unset
   fields hold the same bytes in each build. */
static void Funds(void) {
  PurchaseInput buy;
  memset(&buy, 0, sizeof buy);
  buy.mode = '3';
  SET(buy.fund_code, "000001");
  SET(buy.account, "0000000000001");
  SET(buy.funds_password, "123456");
  buy.option = '1';
  SET(buy.number1, "1000.00");
  SET(buy.text8, "20240102");
  SET(buy.business_code, "JJSG");
  SET(buy.text20, "NOTE");
  TradeResult trade;
  OUTPUT(trade);
  /* Dump gets only the address of trade and reads the bytes in its own body, after the call among
     its arguments has returned; the record therefore appears as the operation left it. */
  Dump("jjmr.result", VQ_Jjmr(&buy, &trade, h), &trade, sizeof trade);
  /* Written after the call, so a change the library made to the caller's input would show as well. */
  Dump("jjmr.input", 0, &buy, sizeof buy);
  ErrorText("jjmr");
  /* Repeats the purchase with only the business code changed, so a difference from the first
     result comes from that field. */
  SET(buy.business_code, "XXXX");
  OUTPUT(trade);
  Dump("jjmr_refused.result", VQ_Jjmr(&buy, &trade, h), &trade, sizeof trade);

  PurchaseKhInput kh;
  memset(&kh, 0, sizeof kh);
  kh.mode = '3';
  SET(kh.fund_code, "000002");
  SET(kh.account, "1000000000002");
  SET(kh.funds_password, "654321");
  SET(kh.text20_1, "CUSTOMER");
  kh.option = '0';
  SET(kh.business_code, "JJRG");
  SET(kh.text20_2, "NOTE2");
  OUTPUT(trade);
  Dump("jjmrkh.result", VQ_Jjmrkh(&kh, &trade, h), &trade, sizeof trade);
  Dump("jjmrkh.input", 0, &kh, sizeof kh);
  ErrorText("jjmrkh");

  RedeemInput redeem;
  memset(&redeem, 0, sizeof redeem);
  redeem.mode = '3';
  SET(redeem.fund_code, "000001");
  SET(redeem.account, "0000000000001");
  redeem.option1 = '1';
  SET(redeem.number1, "500");
  redeem.option2 = '0';
  SET(redeem.text4, "ABCD");
  SET(redeem.text8, "20240102");
  SET(redeem.business_code, "JJSH");
  SET(redeem.text20, "NOTE");
  OUTPUT(trade);
  Dump("jjsh.result", VQ_Jjsh(&redeem, &trade, h), &trade, sizeof trade);
  ErrorText("jjsh");

  ConvertInput convert;
  memset(&convert, 0, sizeof convert);
  convert.mode = '3';
  SET(convert.fund_code, "000001");
  SET(convert.account, "0000000000001");
  SET(convert.number, "100");
  SET(convert.target_fund_code, "000002");
  ConvertResult converted;
  OUTPUT(converted);
  Dump("jjzh.result", VQ_Jjzh(&convert, &converted, h), &converted, sizeof converted);
  ErrorText("jjzh");

  CancelInput cancel;
  memset(&cancel, 0, sizeof cancel);
  cancel.mode = '3';
  SET(cancel.fund_code, "000001");
  SET(cancel.account, "0000000000001");
  /* Fills the slot to its last byte with no terminator. The literal has 20 digits and a
     terminator, so the slot must not be larger than 21 bytes. */
  memcpy(cancel.funds_password, "12345678901234567890", sizeof cancel.funds_password);
  cancel.serial = 100001;
  OUTPUT(trade);
  Dump("jycd.result", VQ_Jycd(&cancel, &trade, h), &trade, sizeof trade);
  ErrorText("jycd");

  ZtzfsInput ztzfs;
  memset(&ztzfs, 0, sizeof ztzfs);
  ztzfs.mode = '3';
  SET(ztzfs.fund_code, "000001");
  SET(ztzfs.account, "0000000000001");
  ztzfs.option = '1';
  SET(ztzfs.text6, "ABCDEF");
  ZtzfsResult zr;
  OUTPUT(zr);
  Dump("ztzfs.result", VQ_Ztzfs(&ztzfs, &zr, h), &zr, sizeof zr);
  ErrorText("ztzfs");

  static const char *const accounts[] = {"0000000000001", "1000000000002", "2000000000003"};
  /* The bound 3 is the length of accounts and must be changed together with it. */
  for (size_t i = 0; i < 3; ++i) {
    char name[64];
    JJZjcxInput zj;
    memset(&zj, 0, sizeof zj);
    zj.mode = '3';
    SET(zj.account, accounts[i]);
    SET(zj.funds_password, "123456");
    zj.option = '1';
    SET(zj.text20, "NOTE");
    JJZjcxOutput zo;
    OUTPUT(zo);
    snprintf(name, sizeof name, "jjzjcx.%u", (unsigned)i);
    Dump(name, VQ_JJZjcx(&zj, &zo, h), &zo, sizeof zo);
    ErrorText(name);

    CheckZjmmInput ck;
    memset(&ck, 0, sizeof ck);
    ck.mode = '3';
    SET(ck.account, accounts[i]);
    SET(ck.funds_password, "123456");
    char ok;
    /* Here the output is a single char, so the line holds one byte, a5 if the call did not set it. */
    OUTPUT(ok);
    snprintf(name, sizeof name, "checkzjmm.%u", (unsigned)i);
    Dump(name, VQ_CheckZjmm(&ck, &ok, h), &ok, sizeof ok);
    ErrorText(name);
  }

  SzzjyzhInput sz;
  memset(&sz, 0, sizeof sz);
  sz.mode = '3';
  SET(sz.fund_code, "000001");
  SET(sz.account, "0000000000001");
  SET(sz.text12, "JY0001");
  SzzjyzhResult szr;
  OUTPUT(szr);
  Dump("szzjyzh.result", VQ_Szzjyzh(&sz, &szr, h), &szr, sizeof szr);
  ErrorText("szzjyzh");

  CxgtgyInput gt;
  memset(&gt, 0, sizeof gt);
  gt.mode = '3';
  SET(gt.text2, "01");
  /* This call takes no output record, so only its result and the error text are written. */
  Dump("cxgtgy.result", VQ_Cxgtgy(&gt, h), "", 0);
  ErrorText("cxgtgy");

  /* The queries, each followed by its rows. */
  CxjjdmInput jjdm;
  /* From here on the queries hand nothing back through an argument: the result is written with
     size 0 and Rows then collects the data from the connection. */
  memset(&jjdm, 0, sizeof jjdm);
  jjdm.mode = '3';
  SET(jjdm.fund_code, "000001");
  jjdm.option = '1';
  Dump("cxjjdm.result", VQ_Cxjjdm(&jjdm, h), "", 0);
  Rows("cxjjdm");
  CxjjxxInput jjxx;
  memset(&jjxx, 0, sizeof jjxx);
  jjxx.mode = '3';
  SET(jjxx.fund_code, "000001");
  Dump("cxjjxx.result", VQ_Cxjjxx(&jjxx, h), "", 0);
  Rows("cxjjxx");
  CxjyjjxxInput jyjjxx;
  memset(&jyjjxx, 0, sizeof jyjjxx);
  jyjjxx.mode = '3';
  SET(jyjjxx.fund_code, "000001");
  SET(jyjjxx.text4, "JJSG");
  Dump("cxjyjjxx.result", VQ_Cxjyjjxx(&jyjjxx, h), "", 0);
  Rows("cxjyjjxx");
  JjgfcxInput gf;
  memset(&gf, 0, sizeof gf);
  gf.mode = '3';
  SET(gf.account, "0000000000001");
  SET(gf.fund_code, "000001");
  gf.option = '1';
  Dump("jjgfcx.result", VQ_Jjgfcx(&gf, h), "", 0);
  Rows("jjgfcx");
  JjwtcxInput wt;
  memset(&wt, 0, sizeof wt);
  wt.mode = '3';
  SET(wt.account, "0000000000001");
  SET(wt.fund_code, "000001");
  wt.number = -5;
  Dump("jjwtcx.result", VQ_Jjwtcx(&wt, h), "", 0);
  Rows("jjwtcx");
  JjcjcxInput cj;
  memset(&cj, 0, sizeof cj);
  cj.mode = '3';
  SET(cj.account, "0000000000001");
  SET(cj.text8, "20240102");
  Dump("jjcjcx.result", VQ_Jjcjcx(&cj, h), "", 0);
  Rows("jjcjcx");
  CxtadmInput ta;
  memset(&ta, 0, sizeof ta);
  ta.mode = '3';
  SET(ta.fund_code, "000001");
  SET(ta.account, "0000000000001");
  Dump("cxtadm.result", VQ_Cxtadm(&ta, h), "", 0);
  Rows("cxtadm");
  CxjyzhInput jyzh;
  memset(&jyzh, 0, sizeof jyzh);
  jyzh.mode = '3';
  SET(jyzh.account, "0000000000001");
  Dump("cxjyzh.result", VQ_Cxjyzh(&jyzh, h), "", 0);
  Rows("cxjyzh");
  CxzjyzhInput zjyzh;
  memset(&zjyzh, 0, sizeof zjyzh);
  zjyzh.mode = '3';
  SET(zjyzh.fund_code, "000001");
  SET(zjyzh.account, "0000000000001");
  Dump("cxzjyzh.result", VQ_Cxzjyzh(&zjyzh, h), "", 0);
  Rows("cxzjyzh");
  QbwtcxInput qb;
  memset(&qb, 0, sizeof qb);
  qb.mode = '3';
  SET(qb.text8_1, "20240101");
  SET(qb.text8_2, "20240131");
  SET(qb.account, "0000000000001");
  SET(qb.fund_code, "000001");
  Dump("qbwtcx.result", VQ_Qbwtcx(&qb, h), "", 0);
  Rows("qbwtcx");
  CxfhmxInput fh;
  memset(&fh, 0, sizeof fh);
  fh.mode = '3';
  SET(fh.fund_code, "000001");
  SET(fh.account, "0000000000001");
  SET(fh.text8_1, "20240101");
  SET(fh.text8_2, "20240131");
  Dump("cxfhmx.result", VQ_Cxfhmx(&fh, h), "", 0);
  Rows("cxfhmx");
  JjjdcjcxInput jd;
  memset(&jd, 0, sizeof jd);
  jd.mode = '3';
  SET(jd.text8_1, "20240101");
  SET(jd.text8_2, "20240131");
  SET(jd.account, "0000000000001");
  Dump("jjjdcjcx.result", VQ_Jjjdcjcx(&jd, h), "", 0);
  Rows("jjjdcjcx");
}

/* Exit status 2 means wrong arguments or an output file that cannot be opened, 1 a session step or
   the final close that failed, 0 a complete file. After status 1 the output file may exist but be
   cut short. */
int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s PORT OUTPUT\n", argv[0]);
    return 2;
  }
  const int port = atoi(argv[1]);
  /* Binary mode, because text mode on Windows would turn each newline into CR LF and the files
     could no longer equal the Linux one. */
  out = fopen(argv[2], "wb");
  if (out == NULL) return 2;
  /* An answer timeout of 5 seconds, set before any other library call. */
  VQAPI_InitSystem(5);

  Money_();

  ServerAddr servers[3];
  memset(servers, 0, sizeof servers);
  /* All three entries name the same server. The port is stored low byte first: 7001, which is
     0x1B59, becomes 0x59, 0x1B. */
  for (int i = 0; i < 3; ++i) {
    strcpy(servers[i].address, "127.0.0.1");
    memcpy(servers[i].protocol, "tcp", 3);
    servers[i].port[0] = (uint8_t)(port & 0xFF);
    servers[i].port[1] = (uint8_t)(port >> 8);
  }
  /* The slot is a number chosen by the host; the same variable later fetches the connection and
     closes it. */
  int32_t slot = 7;
  if (VQAPI_Connect_MT(servers, &h, &slot) != VQ_OK || h == 0) {
    fprintf(stderr, "no connection to port %d\n", port);
    return 1;
  }
  VQHandle taken = 0;
  /* The slot must lead back to the very handle that the connect returned, otherwise the session is
     given up. */
  if (VQAPI_GetConnect_MT(&slot, &taken) != VQ_TAKEN || taken != h) return 1;
  GyInfo teller;
  /* Zeroed first, so the bytes behind each short text are the same in each build. */
  memset(&teller, 0, sizeof teller);
  strcpy(teller.teller1, "T01");
  strcpy(teller.teller2, "TELLER");
  strcpy(teller.header1, "H1");
  strcpy(teller.header2, "HEADER2");
  VQ_SetGyInfo(teller, h);
  /* The error text before any request has been made, then the one for handle 0, which no
     connection has. DumpText copes with a null pointer from either. */
  DumpText("errormsg.before", VQ_GetErrormsg(h));
  DumpText("errormsg.no_handle", VQ_GetErrormsg(0));

  /* Host request types. */
  Request("banks", VQ_REQ_BANKS, 0, "", 0);
  Request("securities", VQ_REQ_SECURITIES, '0', "", 0);
  Request("funds_balance", VQ_REQ_FUNDS_BALANCE, 0, BODY("1000000000001"));
  Request("quote", VQ_REQ_QUOTE, 0, BODY("3600000"));
  {
    char body[60];
    memset(body, 0, sizeof body);
    body[0] = '1';
    /* 66 is an offset in the whole request record, so the offset at which the body starts is taken
       off to index body. */
    body[66 - VQ_REQUEST_BODY_OFFSET] = '0';
    Request("statement", VQ_REQ_STATEMENT, 0, body, sizeof body);
  }
  {
    /* The bank types with a time limit of 3 s (the first poll answers) and
       of 0 (no poll), by the offset of their limit. */
    static const struct { const char *label; uint32_t type; size_t limit; int32_t seconds; } banks[] = {
        {"bank_transfer", VQ_REQ_BANK_TRANSFER, 82, 3},
        {"bank_balance", VQ_REQ_BANK_BALANCE, 64, 3},
        {"bank_password", VQ_REQ_BANK_PASSWORD, 85, 3},
        {"bank_transfer_no_poll", VQ_REQ_BANK_TRANSFER, 82, 0}};
    for (size_t i = 0; i < sizeof banks / sizeof banks[0]; ++i) {
      char body[80];
      memset(body, 0, sizeof body);
      memcpy(body, "000000000001", 12);
      body[28 - VQ_REQUEST_BODY_OFFSET] = '1';
      const uint32_t limit = (uint32_t)banks[i].seconds;
      /* Stores the limit low byte first whatever the machine's byte order: 3 becomes 03 00 00 00.
         The highest offset, 85, reaches record byte 88, which must still fall inside the 80-byte
         body. */
      for (int k = 0; k < 4; ++k) body[banks[i].limit - VQ_REQUEST_BODY_OFFSET + k] = (char)(limit >> (8 * k));
      Request(banks[i].label, banks[i].type, 0, body, sizeof body);
    }
  }
  Request("bank_transfer_records", VQ_REQ_BANK_TRANSFER_RECORDS, 0, BODY("1"));
  Request("shareholder_totals", VQ_REQ_SHAREHOLDER_TOTALS, 0, BODY("1"));
  Request("order_estimate", VQ_REQ_ORDER_ESTIMATE, 0, BODY("1"));
  Request("funds_available", VQ_REQ_FUNDS_AVAILABLE, 0, BODY("1"));  /* server error */
  Request("exchanges", VQ_REQ_EXCHANGES, 0, "", 0);                  /* no rows */
  Request("unknown_type", 50, 0, "", 0);
  /* The same type as the first request, so only the mode 30 sets the two apart. */
  Request("refused_mode", VQ_REQ_BANKS, 30, "", 0);
  /* Differs from the earlier securities request in its mode, a zero byte instead of the character
     '0'. */
  Request("securities_again", VQ_REQ_SECURITIES, 0, "", 0);
  {
    /* The number 2 in four bytes, low byte first. This request works on an answer the connection
       already holds, so it has to stay behind securities_again. */
    char cursor[4] = {2, 0, 0, 0};
    Request("set_cursor", VQ_REQ_SET_CURSOR, 0, cursor, sizeof cursor);
  }
  {
    /* Built by hand because VQAPI_Request_fzdm takes two more texts than the Request helper can
       pass; the lines written have the same form. */
    RequestRecord r;
    memset(&r, 0, sizeof r);
    r.request_type = VQ_REQ_SHAREHOLDER_TOTALS;
    r.body[0] = '1';
    Dump("fzdm.request", VQAPI_Request_fzdm(&r, "12", "3456", h), "", 0);
    Answers("fzdm");
  }

  Funds();

  /* Closes the connection by its slot, so h must not be used after this. */
  if (VQAPI_Disconnect_MT(&slot) != VQ_DISCONNECTED) return 1;
  /* Buffered output may be written only now, so a failed close counts as a failed run; a truncated
     file would otherwise pass for a complete one. */
  return fclose(out) == 0 ? 0 : 1;
}
