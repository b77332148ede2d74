/*
 * VEREZ: client library for trading open-end fund units through a remote
 * trading server.
 *
 * This header is the manual of the library's C interface.  It reads top to
 * bottom: the contents, conventions, result codes, the records that cross
 * the boundary (byte-packed, each followed by the compile-time checks of its
 * size and offsets), then the exported functions grouped by concern.
 *
 * Contents: the exported functions
 *
 *  Library and connections
 *   VQAPI_InitSystem      load the companion library, fix the answer timeout
 *   VQAPI_Connect_MT      open a connection into a slot of the connection table
 *   VQAPI_GetConnect_MT   hand a slot's connection to the calling thread
 *   VQAPI_Disconnect_MT   close and destroy a slot's connection
 *   VQ_Release            end a connection by its handle
 *   VQ_GetErrormsg        the connection's last error message
 *   VQ_SetGyInfo          store the teller information in a connection
 *
 *  Requests and answers
 *   VQAPI_Request         send a RequestRecord and collect its whole answer
 *   VQAPI_Request_fzdm    the same, with the two branch codes of the request
 *   VQAPI_Answer          the next AnswerRecord of the answer
 *
 *  Money conversions
 *   VQAPI_MoneyToStr      Money to text
 *   VQAPI_SmallMoneyToStr SmallMoney to text
 *   VQAPI_StrToMoney      text to Money
 *   VQAPI_StrToSmallMoney text to SmallMoney
 *
 *  Fund orders
 *   VQ_Jjmr               subscription or purchase
 *   VQ_Jjmrkh             subscription or purchase, longer customer record
 *   VQ_Jjsh               redemption
 *   VQ_Jjzh               conversion from one fund into another
 *   VQ_Jycd               cancellation of an order
 *
 *  Fund queries (rows read with VQ_GetCxResult)
 *   VQ_Cxjjdm             fund codes
 *   VQ_Cxjjxx             fund information
 *   VQ_Cxjyjjxx           fund information by business kind
 *   VQ_Jjgfcx             holdings
 *   VQ_Jjwtcx             orders
 *   VQ_Jjcjcx             trades
 *   VQ_Cxtadm             registrar accounts
 *   VQ_Cxgtgy             counter information
 *   VQ_Cxjyzh             trading accounts
 *   VQ_Cxzjyzh            trading accounts of a fund, main one marked
 *   VQ_Qbwtcx             all orders in a period
 *   VQ_Cxfhmx             dividends
 *   VQ_Jjjdcjcx           trades in a period
 *   VQ_GetCxResult        the next row of a query's answer
 *   VQ_JJZjcx             funds of an account
 *
 *  Account and password
 *   VQ_CheckZjmm          check a funds password
 *   VQ_Szzjyzh            set an account's main trading account
 *   VQ_Ztzfs              request type 170
 *
 * Conventions
 *  - Every text is GBK, NUL-terminated inside a fixed slot.  A text that fills
 *    its slot without a NUL ends at the slot's end: the library never reads
 *    past a slot.
 *  - Integers in records are little-endian and stand at any offset.
 *  - A connection handle (VQHandle) is an unsigned integer of pointer width:
 *    32 bits on a 32-bit build, as the interface has always fixed it, and
 *    wide enough for an address on a 64-bit build.  0 names no connection.
 *    The library only accepts handles of connections that are live (made by
 *    VQAPI_Connect_MT and not yet ended); any other value is treated like 0.
 *  - A connection is used by one thread at a time.  Different connections
 *    may be used by different threads at once.  A call on a connection
 *    while another thread is inside a call on the same connection returns
 *    VQ_ERR_BUSY at once and reads or writes nothing through it (this
 *    holds for every function taking a handle, VQ_GetErrormsg aside,
 *    which only gives the text's address).
 *  - The library starts no threads, installs no signal handlers and never
 *    changes the locale or the working directory of its host.
 *  - The version of this header is VEREZ_VERSION_STRING (verez/version.h).
 *
 * Calling convention
 *  VQ_CALL is __stdcall on 32-bit Windows, the convention that .NET, Delphi
 *  and VB hosts declare by default; the DLL exports the functions under their
 *  undecorated names (through a .def file).  Everywhere else VQ_CALL is the
 *  platform's default C convention.
 *
 * Result codes
 *  A function that returns int32_t gives 0 or more for success (a count of
 *  rows or the length of a record, where the function says so) and one of
 *  the negative codes below for a failure; VQAPI_InitSystem alone gives 1
 *  or 0 (see its declaration).  A request that failed leaves
 *  an error record in the connection's answer; its result_code is one of the
 *  error record codes below or a code of the server.  Values never change
 *  meaning or number.
 *
 *  Name                   Value  Meaning
 *  VQ_OK                      0  VQAPI_Connect_MT: connected.  VQ_SetGyInfo,
 *                                VQ_Release: done.
 *  VQ_TAKEN                   1  VQAPI_GetConnect_MT: the connection is handed
 *                                to the calling thread.
 *  VQ_DISCONNECTED            2  VQAPI_Disconnect_MT: the connection is ended.
 *  VQ_ERR_NO_SERVER          -1  VQAPI_Connect_MT: none of the three server
 *                                entries answered, or no valid base key is set.
 *                                Also the state of a connection not yet made.
 *  VQ_REFUSED                -1  VQAPI_GetConnect_MT, VQAPI_Disconnect_MT: the
 *                                slot is out of range or not in the required
 *                                state, or a pointer is null.  VQ_SetGyInfo:
 *                                the handle is 0 or not live.
 *  VQ_ERR_FAILED             -4  VQAPI_Connect_MT: the connection cannot be
 *                                created (a null pointer, a slot outside 0 to
 *                                99, VQ_SLOT_COUNT connections live).
 *                                VQAPI_Request, VQAPI_Request_fzdm and the fund
 *                                operations: the request was refused or its
 *                                answer is an error answer (VQAPI_Answer then
 *                                yields the error record); a null record, a
 *                                business code or selector not taken;
 *                                VQAPI_Request_fzdm also for a connection lost
 *                                during the request.
 *                                VQAPI_Answer, VQ_GetCxResult: the handle is 0
 *                                or not live, or the record pointer is null.
 *  VQ_ERR_RECONNECT          -5  requests: the connection had been lost and
 *                                reconnecting to all three entries failed.
 *  VQ_ERR_LOST               -6  VQAPI_Request and the fund operations: the
 *                                connection was lost during this request; the
 *                                next request reconnects.
 *  VQ_ERR_NO_HANDLE          -7  requests and fund operations: the handle is 0
 *                                or not live.
 *  VQ_ERR_BUSY               -8  every function taking a handle or a slot
 *                                (VQ_GetErrormsg aside): another thread is
 *                                inside a call on the same connection; this
 *                                call read and wrote nothing through it.
 *
 *  Error record codes (AnswerRecord.result_code of an error record):
 *  VQ_ANSWER_ERR_MALFORMED 99995 "数据分组错误！": the answer does not fit
 *                                (a run of 4096 bytes or more, a block payload
 *                                above 464 bytes, field definitions that the
 *                                result table cannot hold, rows without them).
 *  VQ_ANSWER_ERR_NO_ROWS   99996 "没有查询结果！": a table answer without rows.
 *  VQ_ANSWER_ERR_TIMEOUT   99997 "请求超时！": no answer block within the
 *                                answer timeout, or the whole answer not
 *                                within 17 times it.  The connection is
 *                                closed (a late answer would be read as the
 *                                next request's); the next request connects
 *                                again.  See VQAPI_Request.
 *  VQ_ANSWER_ERR_LOST      99998 "数据发送错误！": the request block could not
 *                                be sent; "连接已被断开！": the connection broke
 *                                while the answer was awaited.  The next
 *                                request reconnects.
 *  VQ_ANSWER_ERR_REFUSED   99999 the library refused the request, nothing was
 *                                sent: "参数非法！" a null record, a bad
 *                                branch code or a text field holding the
 *                                separator 0x01, "操作方式非法！" an operation
 *                                mode from 21 to 47, "功能尚未实现！" a request
 *                                type it does not know.
 *  any other                     the server's code, with its message.
 */
#ifndef VEREZ_VEREZ_H
#define VEREZ_VEREZ_H

#include <stddef.h>
#include <stdint.h>

#include "verez/version.h"

#if defined(_WIN32) && !defined(_WIN64)
#define VQ_CALL __stdcall
#else
#define VQ_CALL
#endif

#if defined(_WIN32)
/* The DLL exports these functions under their undecorated names (its
   module-definition file lists them); hosts find them with GetProcAddress
   or link the import library. */
#if defined(VEREZ_BUILDING_LIBRARY)
#define VQ_EXPORT __declspec(dllexport)
#else
#define VQ_EXPORT
#endif
#elif defined(__GNUC__)
#define VQ_EXPORT __attribute__((visibility("default")))
#else
#define VQ_EXPORT
#endif

#ifdef __cplusplus
#define VQ_API extern "C" VQ_EXPORT
#else
#define VQ_API extern VQ_EXPORT
#endif

/* Compile-time checks of the record layouts, in every language mode that
   the header supports: static_assert from C++11, _Static_assert from C11,
   and before them an array type whose size is negative when the check
   fails. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define VQ_STATIC_ASSERT(c, m) static_assert(c, m)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VQ_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
#define VQ_STATIC_ASSERT_NAME_(line) vq_static_assert_line_##line
#define VQ_STATIC_ASSERT_NAME(line) VQ_STATIC_ASSERT_NAME_(line)
#define VQ_STATIC_ASSERT(c, m) typedef char VQ_STATIC_ASSERT_NAME(__LINE__)[(c) ? 1 : -1]
#endif

/* ------------------------------------------------------------------------ */
/* Result codes                                                              */
/* ------------------------------------------------------------------------ */

/* Codes of the connection layer (see the table above). */
#define VQ_OK 0                /* connected / success */
#define VQ_ERR_NO_SERVER (-1)  /* no server entry answered; a connection not yet made */
#define VQ_ERR_FAILED (-4)     /* not carried out: error answer, refusal or bad argument */
#define VQ_ERR_RECONNECT (-5)  /* lost earlier, and reconnecting failed */
#define VQ_ERR_LOST (-6)       /* the connection was lost during the request */
#define VQ_ERR_NO_HANDLE (-7)  /* the handle is 0 or not live */
#define VQ_ERR_BUSY (-8)       /* another thread is inside a call with this
                                  connection: this call was refused and
                                  nothing was read or written through the
                                  connection; call again once that call has
                                  returned */

/* Results of VQAPI_GetConnect_MT and VQAPI_Disconnect_MT. */
#define VQ_TAKEN 1             /* VQAPI_GetConnect_MT handed out the connection */
#define VQ_DISCONNECTED 2      /* VQAPI_Disconnect_MT ended the connection */
#define VQ_REFUSED (-1)        /* slot not in the required state, or out of range */

/* Codes of the library's own error records (see the table above). */
#define VQ_ANSWER_ERR_MALFORMED 99995 /* 数据分组错误！ */
#define VQ_ANSWER_ERR_NO_ROWS 99996   /* 没有查询结果！ */
#define VQ_ANSWER_ERR_TIMEOUT 99997   /* 请求超时！ */
#define VQ_ANSWER_ERR_LOST 99998      /* 数据发送错误！ or 连接已被断开！ */
#define VQ_ANSWER_ERR_REFUSED 99999   /* 参数非法！, 操作方式非法！ or 功能尚未实现！ */

/* Connection table */
#define VQ_SLOT_COUNT 100      /* slots 0 to 99 */

typedef uintptr_t VQHandle;

/* ------------------------------------------------------------------------ */
/* Boundary records                                                          */
/* ------------------------------------------------------------------------ */

#pragma pack(push, 1)

/* One server entry, 37 bytes.  VQAPI_Connect_MT takes three back to back. */
typedef struct ServerAddr {
  char network[9];   /* IPX/SPX: network number, 8 hex digits */
  char address[20];  /* TCP/IP: dotted IPv4; IPX/SPX: node number, 12 hex digits */
  char protocol[4];  /* "tcp" in any case selects TCP/IP; anything else IPX/SPX */
  uint8_t port[4];   /* first two bytes: port, little-endian; last two ignored */
} ServerAddr;
VQ_STATIC_ASSERT(sizeof(ServerAddr) == 37, "ServerAddr is 37 bytes");
VQ_STATIC_ASSERT(offsetof(ServerAddr, network) == 0, "ServerAddr.network");
VQ_STATIC_ASSERT(offsetof(ServerAddr, address) == 9, "ServerAddr.address");
VQ_STATIC_ASSERT(offsetof(ServerAddr, protocol) == 29, "ServerAddr.protocol");
VQ_STATIC_ASSERT(offsetof(ServerAddr, port) == 33, "ServerAddr.port");

/* Teller information, 84 bytes, stored whole in a connection. */
typedef struct GyInfo {
  uint8_t reserved[4];  /* stored, never read by the library */
  char teller1[8];      /* first teller text: into fund requests at offset 15 */
  char teller2[32];     /* second teller text: into fund requests at offset 22 */
  char header1[8];      /* first 4 bytes go into every request block header */
  char header2[32];     /* first 10 bytes go into every request block header */
} GyInfo;
VQ_STATIC_ASSERT(sizeof(GyInfo) == 84, "GyInfo is 84 bytes");
VQ_STATIC_ASSERT(offsetof(GyInfo, reserved) == 0, "GyInfo.reserved");
VQ_STATIC_ASSERT(offsetof(GyInfo, teller1) == 4, "GyInfo.teller1");
VQ_STATIC_ASSERT(offsetof(GyInfo, teller2) == 12, "GyInfo.teller2");
VQ_STATIC_ASSERT(offsetof(GyInfo, header1) == 44, "GyInfo.header1");
VQ_STATIC_ASSERT(offsetof(GyInfo, header2) == 52, "GyInfo.header2");

/* An amount in ten-thousandths of a unit, 8 bytes: low word first.  A
   negative amount of magnitude M (high word H, low word L) is stored as
   high = ~H, low = -L mod 2^32. */
typedef struct Money {
  uint32_t low;
  uint32_t high;
} Money;
VQ_STATIC_ASSERT(sizeof(Money) == 8, "Money is 8 bytes");
VQ_STATIC_ASSERT(offsetof(Money, low) == 0, "Money.low");
VQ_STATIC_ASSERT(offsetof(Money, high) == 4, "Money.high");

#pragma pack(pop)

/* An amount in thousandths of a unit; a negative magnitude m is stored as ~m. */
typedef int32_t SmallMoney;
VQ_STATIC_ASSERT(sizeof(SmallMoney) == 4, "SmallMoney is 4 bytes");

/* ------------------------------------------------------------------------ */
/* Request and answer records                                                */
/* ------------------------------------------------------------------------ */

/* The request record, 170 bytes: filled by the caller, only read by the
   library.  The body holds the fields of the request type at fixed record
   offsets (15 to 169); each type's fields and the order in which they are
   sent are listed with its constant below.  Field kinds of the body:
     char      one byte, sent as it stands.  A char holding 0 ends what is
               sent at that point, except where a type names a default.
     text[N]   GBK text in a slot of N bytes, sent up to its NUL.  A text
               without a NUL in its slot is read to the slot's end (never
               into the next field), and if the slot's last byte would split
               a double-byte character, that character is left out.  The
               last text of a type may use the record up to offset 169.
     int32     little-endian signed 32-bit integer, sent in decimal with a
               leading "-" when negative.
     numeric   a text slot read as atol reads it (leading blanks, an optional
               sign, the digits up to the first other character; 0 without
               digits; clamped to the signed 32-bit range), sent in decimal.
   The library never writes the record and never reads past offset 169.

   Operation mode: 0 to 20 is used as it stands; a value from 48 (the digit
   '0') up is used minus 48 ('3' is 3, 'A' is 17); 21 to 47 are refused with
   the error answer VQ_ANSWER_ERR_REFUSED "操作方式非法！". */
#define VQ_REQUEST_RECORD_SIZE 170
#define VQ_REQUEST_BODY_OFFSET 15 /* body[i] is record offset 15 + i */
#define VQ_BRANCH_CODE_MAX 4      /* characters of a branch code */

#pragma pack(push, 1)
typedef struct RequestRecord {
  uint8_t reserved[6];     /* not read; zero */
  uint32_t request_type;   /* one of the VQ_REQ_ constants below */
  uint8_t operation_mode;  /* see above */
  uint8_t reserved2[4];    /* not read; zero */
  uint8_t body[155];       /* the fields of the request type */
} RequestRecord;
VQ_STATIC_ASSERT(sizeof(RequestRecord) == VQ_REQUEST_RECORD_SIZE, "RequestRecord is 170 bytes");
VQ_STATIC_ASSERT(offsetof(RequestRecord, reserved) == 0, "RequestRecord.reserved");
VQ_STATIC_ASSERT(offsetof(RequestRecord, request_type) == 6, "RequestRecord.request_type");
VQ_STATIC_ASSERT(offsetof(RequestRecord, operation_mode) == 10, "RequestRecord.operation_mode");
VQ_STATIC_ASSERT(offsetof(RequestRecord, reserved2) == 11, "RequestRecord.reserved2");
VQ_STATIC_ASSERT(offsetof(RequestRecord, body) == VQ_REQUEST_BODY_OFFSET, "RequestRecord.body");
#pragma pack(pop)

/* Request types.  These values never change.  Each line gives the record
   offsets and kinds of the body fields, then the payload order (offsets,
   "literals"); every payload field is followed by the separator 0x01.
   The function code sent is the type number for the fund types, and the
   number after "code" for the others. */

/* Securities accounts and bank transfers, sent by the host directly. */
#define VQ_REQ_EXCHANGES 0         /* code 2900: exchanges; no body */
#define VQ_REQ_CURRENCIES 1        /* code 2901: currencies; no body */
#define VQ_REQ_BANKS 2             /* code 2902: banks; no body */
#define VQ_REQ_SECURITIES 3        /* code 2903: security codes and names; no body */
#define VQ_REQ_ORDER 4             /* code 2904: 15 char; 16 text[13]; 29 char;
                                      30 text[8]; 38 text[9]; 47 text.
                                      Sends 15, 16, 29, 30, 38, 47 */
#define VQ_REQ_SHAREHOLDER_CODES 5 /* code 2905: 15 char; 16 char; 17 text[31];
                                      48 text.  Sends 16, 17, 48, 15 */
#define VQ_REQ_SHAREHOLDER_INFO 6  /* code 2908: 15 char; 16 char; 17 text[13];
                                      30 char.  Sends 16, 17, 15, 30 with no
                                      separator after the last field */
#define VQ_REQ_QUOTE 7             /* code 2909: 15 char (a digit); 16 text[11];
                                      27 text.  Sends 15, 27, then ten fields
                                      for the digits 0 to 9: the one of the
                                      digit at 15 carries the text at 16, the
                                      others are empty */
#define VQ_REQ_MAX_QUANTITY 8      /* code 2910: 15 char; 16 text[11]; 27 text[8];
                                      35 text.  Sends 15, 16, 27, 35 */
#define VQ_REQ_SHAREHOLDER_ORDER 9 /* code 3900: 15 char; 16 text[11]; 27 char;
                                      28 text[8]; 36 text[9]; 45 text[9];
                                      54 text.  Sends 15, 16, 27, 28, 45, 36, 54 */
#define VQ_REQ_CANCEL_ORDER 10     /* code 3901: 15 char; 16 char; 17 text[11];
                                      28 text[7]; 35 text.  Sends 15, 16, 17, 28, 35 */
#define VQ_REQ_ACTION_4900 11      /* code 4900: 15 char; 16 text[11]; 27 text[11];
                                      38 text.  Sends 15, 16, 27, 38 */
#define VQ_REQ_FUNDS_BALANCE 12    /* code 2906: 15 char; 16 text.  Sends 15, 16 */
#define VQ_REQ_POSITIONS 13        /* code 2907: 15 char; 16 char; 17 char;
                                      18 text[13]; 31 char; 32 text.
                                      Sends 17, 18, 31, 32, 15, 16; 0 at 15 or
                                      16 goes as "0", 0 at 31 as " " */
#define VQ_REQ_ORDERS_TODAY 14     /* code 2913: 15 char; 16 char; 17 char;
                                      18 text[13]; 31 char; 32 text[8]; 40 text.
                                      Sends 17, 18, 31, 32, 40, 15, 16; defaults
                                      as type 13 */
#define VQ_REQ_ORDER_HISTORY 15    /* code 2921: 15 char; 16 char; 17 text[13];
                                      30 char; 31 text[8]; 39 text[9]; 48 text[9];
                                      57 numeric.  Sends 16, 17, 15, 30, 31, "",
                                      39, 48, 57; 0 at 30 goes as " " */
#define VQ_REQ_TRADES 16           /* code 2866 + the digit at 30 ('0' gives
                                      2914): 15 char; 16 char; 17 text[13];
                                      30 char; 31 char; 32 text[8]; 40 text.
                                      Sends 16, 17, 31, 32, 40, 15; 0 at 15
                                      goes as "0", 0 at 31 as " " */
#define VQ_REQ_ALLOTMENTS 17       /* code 2924: 15 char; 16 char; 17 text.
                                      Sends 16, 17, 15, " ", "", "", "", "30";
                                      0 at 15 goes as "0" */
#define VQ_REQ_STATEMENT 18        /* code 2874 + the digit at 66 ('0' gives
                                      2922): 15 char; 16 char; 17 text[13];
                                      30 char; 31 text[8]; 39 text[9]; 48 text[9];
                                      57 numeric[9]; 66 char.  Sends 16, 17, 15,
                                      30, 31, " ", 39, 48, 57; 0 at 30 goes as " " */
#define VQ_REQ_STATEMENT_HISTORY 19 /* code 2925: 15 char; 16 text[13]; 29 text[9];
                                      38 text[9]; 47 numeric.  Sends 15, 16, 29,
                                      38, 47 */
#define VQ_REQ_BANK_TRANSFER 20    /* code 3902, then polls: 15 text[13]; 28 char;
                                      29 char; 30 text[17]; 47 text[3]; 50 text[21];
                                      71 text[11]; 82 int32 time limit in seconds;
                                      86 text.  Sends 15, 28, 71, 47, 50, 29, 30,
                                      and 86 followed directly by "第三方产品" */
#define VQ_REQ_BANK_BALANCE 21     /* code 4901, then polls: 15 text[13]; 28 char;
                                      29 text[3]; 32 text[21]; 53 text[11];
                                      64 int32 time limit; 68 text.  Sends 15,
                                      28, 53, 29, 32, and 68 + "第三方产品" */
#define VQ_REQ_BANK_PASSWORD 22    /* code 4902, then polls: 15 text[13]; 28 char;
                                      29 text[3]; 32 text[21]; 53 text[21];
                                      74 text[11]; 85 int32 time limit; 89 text.
                                      Sends 15, 28, 74, 29, 32, 53, and 89 +
                                      "第三方产品" */
#define VQ_REQ_BANK_TRANSFER_RECORDS 23 /* code 2917: 15 char; 16 text.
                                      Sends 15, 16, "", "0" */
#define VQ_REQ_FUNDS_AVAILABLE 24  /* code 3903: 15 char; 16 text[13]; 29 text.
                                      Sends 15, 16, 29 */
#define VQ_REQ_SHAREHOLDER_TOTALS 25 /* code 2911: 15 char; 16 text[11]; 27 text.
                                      Sends 15, 16, 27 */
#define VQ_REQ_ORDER_ESTIMATE 26   /* code 2919: 15 char; 16 text[11]; 27 text[8];
                                      35 text[9]; 44 text[9]; 53 text.  Sends
                                      15, 16, 15 (again), 27, 35, 44, 53 */
#define VQ_REQ_ACTION_4903 27      /* code 4903: 15 char; 16 text[11]; 27 text[8];
                                      35 text[9]; 44 text.  Sends 15, 16, 27, 35, 44 */
#define VQ_REQ_FUNDS_FLOW 28       /* code 2927: 15 char; 16 text[11]; 27 text[9];
                                      36 text[9]; 45 numeric.  Sends 15, 16, 27,
                                      36, 45 */
#define VQ_REQ_ACTION_2930 29      /* code 2930: 15 char; 16 text[31]; 47 text.
                                      Sends 15, 16, 47 */
#define VQ_REQ_BRANCHES 30         /* code 2931: branches; no body */

/* The bank types 20, 21 and 22 send their request, then ask for its outcome
   once a second (code 2917 with "Z", the text at 15, the contract number,
   "0") until the server reports one or the time limit has passed; a limit of
   0 or less makes no poll.  Their answer is one text record: "0" and a
   message that begins "合同序号是<contract>-->" and tells the outcome
   ("正在处理" when none came).  In type 20 an outcome other than "0" makes
   the whole message "处理结果是:" and the outcome character, without the
   contract number. */

/* Repositions the answer cursor: the record number of the next VQAPI_Answer
   becomes the unsigned 32-bit value at offset 15, so that rows of the last
   answer can be read again.  Nothing is sent, and the answer keeps its type. */
#define VQ_REQ_SET_CURSOR 99

/* Fund requests, filled by the VQ_ fund operations. */
#define VQ_REQ_FUNDS_QUERY_TELLER 101 /* 15 text[7]; 22 text[21]; 43 int32;
                                      47 text[21]; 68 text[14]; 82 text (funds
                                      password).  Sends 15, 22, 43, 47, 68, 82 */
#define VQ_REQ_PASSWORD_CHECK_TELLER 102 /* 15 text[7]; 22 text[21]; 43 int32;
                                      47 text[14]; 61 text[20] (funds password);
                                      81 text.  Sends 15, 22, 43, 81, 47, 61 */
#define VQ_REQ_FUNDS_DEBIT 103     /* 15 text[7]; 22 text[21]; 43 int32; 47 text[21];
                                      68 text[14]; 82 text[20] (funds password);
                                      102 text[18]; 120 text[9]; 129 text[41].
                                      Sends all nine in this order */
#define VQ_REQ_PASSWORD_CHECK 104  /* 15 text[14]; 29 text (funds password).
                                      Sends 15, 29, "2" */
#define VQ_REQ_FUNDS_CREDIT 105    /* as 103 */
#define VQ_REQ_FUND_CODES 110      /* 15 text[7]; 22 char.  Sends 15, 22; a char
                                      from 128 to 255 at 22 goes as an empty
                                      field */
#define VQ_REQ_FUND_INFO 111       /* 15 text.  Sends 15 */
#define VQ_REQ_FUND_TRADE_INFO 112 /* 15 text[7]; 22 text.  Sends 15, 22 */
#define VQ_REQ_FUND_HOLDINGS 120   /* 15 text[14]; 29 text[7]; 36 char.
                                      Sends 15, 29, 36 */
#define VQ_REQ_FUND_PURCHASE 130   /* 15 text[7]; 22 text[14]; 36 char; 37 text[19];
                                      56 text[19]; 75 text[9]; 84 text[5] (business
                                      code); 89 text.  Sends 15, 22, 36, 37, 56,
                                      75, 84, 89, "" */
#define VQ_REQ_FUND_REDEMPTION 140 /* 15 text[7]; 22 text[34]; 56 char; 57 text[19];
                                      76 text[19]; 95 char; 96 text[5]; 101 text[9];
                                      110 text[5] (business code); 115 text.
                                      Sends 15, 22, 56, 57, 76, 95, 96, 101, 110,
                                      115, "" */
#define VQ_REQ_FUND_PURCHASE_KH 142 /* 15 text[7]; 22 text[14]; 36 text[21];
                                      57 char; 58 text[19]; 77 text[5] (business
                                      code); 82 text.  Sends 15, 22, 36, 57, 58,
                                      77, "" (the text at 82 is not sent) */
#define VQ_REQ_FUND_CONVERSION 150 /* 15 text[7]; 22 text[14]; 36 text[19]; 55 text.
                                      Sends 15, 22, 36, 55 */
#define VQ_REQ_FUND_CANCEL 160     /* 15 text[7]; 22 text[14]; 36 int32.
                                      Sends 15, 22, 36 */
#define VQ_REQ_FUND_ZTZFS 170      /* 15 text[7]; 22 text[14]; 36 char; 37 text.
                                      Sends 15, 22, 36, 37 */
#define VQ_REQ_FUND_ORDERS 190     /* 15 text[14]; 29 text[7]; 36 int32.
                                      Sends 15, 29, 36 */
#define VQ_REQ_FUND_TRADES 200     /* 15 text[14]; 29 text.  Sends 15, 29 */
#define VQ_REQ_FUND_TA_ACCOUNTS 210 /* 15 text[7]; 22 text.  Sends 15, 22 */
#define VQ_REQ_FUNDS_QUERY 220     /* 15 text[14]; 29 char.  Sends 15, 29 */
#define VQ_REQ_ORDER_CHECK 230     /* 15 text[3]; 18 int32; 22 char; 23 char;
                                      24 text[5]; 29 text.  Sends all six */
#define VQ_REQ_COUNTER_INFO 240    /* 15 text.  Sends 15 */
#define VQ_REQ_TRADING_ACCOUNTS 250 /* 15 text.  Sends 15 */
#define VQ_REQ_MAIN_ACCOUNTS 260   /* 15 text[7]; 22 text.  Sends 15, 22 */
#define VQ_REQ_SET_MAIN_ACCOUNT 270 /* 15 text[7]; 22 text[14]; 36 text.
                                      Sends 15, 22, 36 */
#define VQ_REQ_FUND_ALL_ORDERS 280 /* 15 text[9]; 24 text[9]; 33 text[14]; 47 text.
                                      Sends 15, 24, 33, 47 */
#define VQ_REQ_FUND_DIVIDENDS 290  /* 15 text[7]; 22 text[14]; 36 char; 37 text[9];
                                      46 text.  Sends 15, 22, 36, 37, 46; 0 at 36
                                      goes as "0" */
#define VQ_REQ_FUND_PERIOD_TRADES 310 /* 15 text[9]; 24 text[9]; 33 text.
                                      Sends 15, 24, 33 */
/* Every other type number is refused with the error answer
   VQ_ANSWER_ERR_REFUSED "功能尚未实现！". */

/* Answer record, filled by VQAPI_Answer: a 15-byte header, then the payload
   laid out by the request type (the VQ_ANSWER_LEN_<type> lengths below).
   Bytes that a layout does not write keep what the caller had there; a
   text field is cut to its slot (never inside a double-byte character) and
   NUL-filled to the slot's end.  The caller's buffer holds at least
   VQ_ANSWER_MIN_SIZE bytes and at least the length of the request type's
   layout; an AnswerRecord (264 bytes, the longest layout) is always enough.

   Error record (the request was refused; VQAPI_Request returned
   VQ_ERR_FAILED):
   length 15, result_code the error code, and the message in the 100 bytes
   from offset 15, filled up with NUL bytes.  The length says 15 although
   the message follows the header; a message of 100 bytes has no NUL.  A
   longer message is cut to 100 bytes, never inside a double-byte
   character (then 99 bytes and a NUL). */
#define VQ_ANSWER_HEADER_LEN 15
#define VQ_ANSWER_MAX_LEN 264
#define VQ_ANSWER_ERROR_MESSAGE_OFFSET 15
#define VQ_ANSWER_ERROR_MESSAGE_SIZE 100
#define VQ_ANSWER_MIN_SIZE 115 /* header and error message */

#pragma pack(push, 1)

typedef struct AnswerRecord {
  uint16_t length;        /* record length, header included: VQAPI_Answer's result */
  uint8_t not_written1[2];
  uint16_t number;        /* record number in the answer, from 1 (low 16 bits) */
  uint32_t request_type;  /* the connection's last request type */
  uint8_t not_written2;
  int32_t result_code;    /* 0 in a data record; the error code in an error record */
  uint8_t payload[VQ_ANSWER_MAX_LEN - VQ_ANSWER_HEADER_LEN];
} AnswerRecord;
VQ_STATIC_ASSERT(sizeof(AnswerRecord) == VQ_ANSWER_MAX_LEN, "AnswerRecord is 264 bytes");
VQ_STATIC_ASSERT(offsetof(AnswerRecord, length) == 0, "AnswerRecord.length");
VQ_STATIC_ASSERT(offsetof(AnswerRecord, number) == 4, "AnswerRecord.number");
VQ_STATIC_ASSERT(offsetof(AnswerRecord, request_type) == 6, "AnswerRecord.request_type");
VQ_STATIC_ASSERT(offsetof(AnswerRecord, result_code) == 11, "AnswerRecord.result_code");
VQ_STATIC_ASSERT(offsetof(AnswerRecord, payload) == VQ_ANSWER_HEADER_LEN, "AnswerRecord.payload");
VQ_STATIC_ASSERT(VQ_ANSWER_ERROR_MESSAGE_OFFSET + VQ_ANSWER_ERROR_MESSAGE_SIZE == VQ_ANSWER_MIN_SIZE,
                 "the error message ends the smallest answer buffer");

#pragma pack(pop)

/* Record length of each request type's answer layout, header included.  A
   type that is not listed (31 to 100, 106 to 109 and every fund type
   between the listed ones) has no layout: VQAPI_Answer returns 0 for it.
   A layout of length 15 carries no payload: one bare header per answer row.
   Types 102 and 104 are 16 bytes long, but their byte 15 is not written. */
#define VQ_ANSWER_LEN_0 37
#define VQ_ANSWER_LEN_1 30
#define VQ_ANSWER_LEN_2 43    /* bank codes and names */
#define VQ_ANSWER_LEN_3 53    /* security codes and names */
#define VQ_ANSWER_LEN_4 34
#define VQ_ANSWER_LEN_5 60
#define VQ_ANSWER_LEN_6 60
#define VQ_ANSWER_LEN_7 153
#define VQ_ANSWER_LEN_8 19
#define VQ_ANSWER_LEN_9 34
#define VQ_ANSWER_LEN_10 15
#define VQ_ANSWER_LEN_11 15
#define VQ_ANSWER_LEN_12 45
#define VQ_ANSWER_LEN_13 144
#define VQ_ANSWER_LEN_14 120
#define VQ_ANSWER_LEN_15 109
#define VQ_ANSWER_LEN_16 123
#define VQ_ANSWER_LEN_17 113
#define VQ_ANSWER_LEN_18 170
#define VQ_ANSWER_LEN_19 168
#define VQ_ANSWER_LEN_20 95   /* bank transfer: the composed message */
#define VQ_ANSWER_LEN_21 95   /* bank balance: the composed message */
#define VQ_ANSWER_LEN_22 95   /* bank password change: the composed message */
#define VQ_ANSWER_LEN_23 85   /* bank transfer records */
#define VQ_ANSWER_LEN_24 23
#define VQ_ANSWER_LEN_25 31
#define VQ_ANSWER_LEN_26 27
#define VQ_ANSWER_LEN_27 15
#define VQ_ANSWER_LEN_28 89
#define VQ_ANSWER_LEN_29 15
#define VQ_ANSWER_LEN_30 47
#define VQ_ANSWER_LEN_101 51  /* VQ_JJZjcx */
#define VQ_ANSWER_LEN_102 16  /* VQ_CheckZjmm */
#define VQ_ANSWER_LEN_103 15  /* VQ_Jjmr, VQ_Jjmrkh, VQ_Jycd */
#define VQ_ANSWER_LEN_104 16  /* VQ_CheckZjmm */
#define VQ_ANSWER_LEN_105 15  /* VQ_Jycd */
#define VQ_ANSWER_LEN_110 212 /* VQ_Cxjjdm */
#define VQ_ANSWER_LEN_111 183 /* VQ_Cxjjxx */
#define VQ_ANSWER_LEN_112 175 /* VQ_Cxjyjjxx */
#define VQ_ANSWER_LEN_120 139 /* VQ_Jjgfcx */
#define VQ_ANSWER_LEN_130 81  /* VQ_Jjmr */
#define VQ_ANSWER_LEN_140 81  /* VQ_Jjsh */
#define VQ_ANSWER_LEN_142 81  /* VQ_Jjmrkh */
#define VQ_ANSWER_LEN_150 68  /* VQ_Jjzh */
#define VQ_ANSWER_LEN_160 81  /* VQ_Jycd */
#define VQ_ANSWER_LEN_170 81  /* VQ_Ztzfs */
#define VQ_ANSWER_LEN_190 216 /* VQ_Jjwtcx */
#define VQ_ANSWER_LEN_200 222 /* VQ_Jjcjcx */
#define VQ_ANSWER_LEN_210 65  /* VQ_Cxtadm */
#define VQ_ANSWER_LEN_220 51  /* VQ_JJZjcx */
#define VQ_ANSWER_LEN_230 15  /* VQ_Jjmr, VQ_Jjmrkh, VQ_Jycd */
#define VQ_ANSWER_LEN_240 126 /* VQ_Cxgtgy */
#define VQ_ANSWER_LEN_250 28  /* VQ_Cxjyzh */
#define VQ_ANSWER_LEN_260 30  /* VQ_Cxzjyzh */
#define VQ_ANSWER_LEN_270 29  /* VQ_Szzjyzh */
#define VQ_ANSWER_LEN_280 264 /* VQ_Qbwtcx */
#define VQ_ANSWER_LEN_290 210 /* VQ_Cxfhmx */
#define VQ_ANSWER_LEN_310 222 /* VQ_Jjjdcjcx */

/* ------------------------------------------------------------------------ */
/* Fund operation records                                                    */
/* ------------------------------------------------------------------------ */


/* Input and result records of the fund operations.  Every text slot of an
   input record is NUL-terminated by the library at its last byte, in the
   caller's record, before the text is read (a text of N characters lives in
   a slot of N+1 bytes).  "char" fields are one byte; an option character
   must not be 0.  The meanings of the option characters, numbers and
   fixed-width texts are the server's: the library only carries them. */

#pragma pack(push, 1)

/* ---- Orders ------------------------------------------------------------- */

/* Result of VQ_Jjmr, VQ_Jjmrkh, VQ_Jjsh and VQ_Jycd, 5 bytes. */
typedef struct TradeResult {
  int32_t serial;  /* order serial number the server assigned */
  char done;       /* '1' carried out; '0' a follow-up step failed */
} TradeResult;
VQ_STATIC_ASSERT(sizeof(TradeResult) == 5, "TradeResult is 5 bytes");
VQ_STATIC_ASSERT(offsetof(TradeResult, serial) == 0, "TradeResult.serial");
VQ_STATIC_ASSERT(offsetof(TradeResult, done) == 4, "TradeResult.done");

/* Result of VQ_Jjzh, 45 bytes. */
typedef struct ConvertResult {
  int32_t serial;            /* order serial number */
  uint8_t not_written[40];   /* left as the caller had it */
  char done;                 /* '1' */
} ConvertResult;
VQ_STATIC_ASSERT(sizeof(ConvertResult) == 45, "ConvertResult is 45 bytes");
VQ_STATIC_ASSERT(offsetof(ConvertResult, serial) == 0, "ConvertResult.serial");
VQ_STATIC_ASSERT(offsetof(ConvertResult, not_written) == 4, "ConvertResult.not_written");
VQ_STATIC_ASSERT(offsetof(ConvertResult, done) == 44, "ConvertResult.done");

/* Input of VQ_Jjmr (subscription, purchase and their reserved forms),
   116 bytes. */
typedef struct PurchaseInput {
  char mode;               /* operation mode character, e.g. '3' */
  char fund_code[7];
  char account[14];        /* beginning with '1': no funds step */
  char funds_password[20];
  char option;
  char number1[19];        /* empty becomes "0" */
  char number2[19];        /* empty becomes "0" */
  char text8[9];
  char business_code[5];   /* "JJRG", "YYRG", "YYSG" or "JJSG", exactly */
  char text20[21];         /* also goes to the funds request */
} PurchaseInput;
VQ_STATIC_ASSERT(sizeof(PurchaseInput) == 116, "PurchaseInput is 116 bytes");
VQ_STATIC_ASSERT(offsetof(PurchaseInput, mode) == 0, "PurchaseInput.mode");
VQ_STATIC_ASSERT(offsetof(PurchaseInput, fund_code) == 1, "PurchaseInput.fund_code");
VQ_STATIC_ASSERT(offsetof(PurchaseInput, account) == 8, "PurchaseInput.account");
VQ_STATIC_ASSERT(offsetof(PurchaseInput, funds_password) == 22, "PurchaseInput.funds_password");
VQ_STATIC_ASSERT(offsetof(PurchaseInput, option) == 42, "PurchaseInput.option");
VQ_STATIC_ASSERT(offsetof(PurchaseInput, number1) == 43, "PurchaseInput.number1");
VQ_STATIC_ASSERT(offsetof(PurchaseInput, number2) == 62, "PurchaseInput.number2");
VQ_STATIC_ASSERT(offsetof(PurchaseInput, text8) == 81, "PurchaseInput.text8");
VQ_STATIC_ASSERT(offsetof(PurchaseInput, business_code) == 90, "PurchaseInput.business_code");
VQ_STATIC_ASSERT(offsetof(PurchaseInput, text20) == 95, "PurchaseInput.text20");

/* Input of VQ_Jjmrkh (subscription and purchase with the longer customer
   record), 109 bytes. */
typedef struct PurchaseKhInput {
  char mode;
  char fund_code[7];
  char account[14];        /* beginning with '1': no funds step */
  char funds_password[20];
  char text20_1[21];
  char option;
  char number[19];         /* empty becomes "0" */
  char business_code[5];   /* "JJRG" or "JJSG", exactly */
  char text20_2[21];       /* also goes to the funds request */
} PurchaseKhInput;
VQ_STATIC_ASSERT(sizeof(PurchaseKhInput) == 109, "PurchaseKhInput is 109 bytes");
VQ_STATIC_ASSERT(offsetof(PurchaseKhInput, mode) == 0, "PurchaseKhInput.mode");
VQ_STATIC_ASSERT(offsetof(PurchaseKhInput, fund_code) == 1, "PurchaseKhInput.fund_code");
VQ_STATIC_ASSERT(offsetof(PurchaseKhInput, account) == 8, "PurchaseKhInput.account");
VQ_STATIC_ASSERT(offsetof(PurchaseKhInput, funds_password) == 22, "PurchaseKhInput.funds_password");
VQ_STATIC_ASSERT(offsetof(PurchaseKhInput, text20_1) == 42, "PurchaseKhInput.text20_1");
VQ_STATIC_ASSERT(offsetof(PurchaseKhInput, option) == 63, "PurchaseKhInput.option");
VQ_STATIC_ASSERT(offsetof(PurchaseKhInput, number) == 64, "PurchaseKhInput.number");
VQ_STATIC_ASSERT(offsetof(PurchaseKhInput, business_code) == 83, "PurchaseKhInput.business_code");
VQ_STATIC_ASSERT(offsetof(PurchaseKhInput, text20_2) == 88, "PurchaseKhInput.text20_2");

/* Input of VQ_Jjsh (redemption), 122 bytes. */
typedef struct RedeemInput {
  char mode;
  char fund_code[7];
  char account[14];
  uint8_t not_used[20];
  char option1;
  char number1[19];        /* empty becomes "0" */
  char number2[19];        /* empty becomes "0" */
  char option2;
  char text4[5];
  char text8[9];
  char business_code[5];   /* "JJSH" or "YYSH", exactly */
  char text20[21];
} RedeemInput;
VQ_STATIC_ASSERT(sizeof(RedeemInput) == 122, "RedeemInput is 122 bytes");
VQ_STATIC_ASSERT(offsetof(RedeemInput, mode) == 0, "RedeemInput.mode");
VQ_STATIC_ASSERT(offsetof(RedeemInput, fund_code) == 1, "RedeemInput.fund_code");
VQ_STATIC_ASSERT(offsetof(RedeemInput, account) == 8, "RedeemInput.account");
VQ_STATIC_ASSERT(offsetof(RedeemInput, not_used) == 22, "RedeemInput.not_used");
VQ_STATIC_ASSERT(offsetof(RedeemInput, option1) == 42, "RedeemInput.option1");
VQ_STATIC_ASSERT(offsetof(RedeemInput, number1) == 43, "RedeemInput.number1");
VQ_STATIC_ASSERT(offsetof(RedeemInput, number2) == 62, "RedeemInput.number2");
VQ_STATIC_ASSERT(offsetof(RedeemInput, option2) == 81, "RedeemInput.option2");
VQ_STATIC_ASSERT(offsetof(RedeemInput, text4) == 82, "RedeemInput.text4");
VQ_STATIC_ASSERT(offsetof(RedeemInput, text8) == 87, "RedeemInput.text8");
VQ_STATIC_ASSERT(offsetof(RedeemInput, business_code) == 96, "RedeemInput.business_code");
VQ_STATIC_ASSERT(offsetof(RedeemInput, text20) == 101, "RedeemInput.text20");

/* Input of VQ_Jjzh (conversion from one fund into another), 68 bytes. */
typedef struct ConvertInput {
  char mode;
  char fund_code[7];       /* fund converted from */
  char account[14];
  uint8_t not_used1[20];
  char number[18];         /* empty becomes "0" */
  uint8_t not_used2;
  char target_fund_code[7];  /* fund converted into */
} ConvertInput;
VQ_STATIC_ASSERT(sizeof(ConvertInput) == 68, "ConvertInput is 68 bytes");
VQ_STATIC_ASSERT(offsetof(ConvertInput, mode) == 0, "ConvertInput.mode");
VQ_STATIC_ASSERT(offsetof(ConvertInput, fund_code) == 1, "ConvertInput.fund_code");
VQ_STATIC_ASSERT(offsetof(ConvertInput, account) == 8, "ConvertInput.account");
VQ_STATIC_ASSERT(offsetof(ConvertInput, not_used1) == 22, "ConvertInput.not_used1");
VQ_STATIC_ASSERT(offsetof(ConvertInput, number) == 42, "ConvertInput.number");
VQ_STATIC_ASSERT(offsetof(ConvertInput, not_used2) == 60, "ConvertInput.not_used2");
VQ_STATIC_ASSERT(offsetof(ConvertInput, target_fund_code) == 61, "ConvertInput.target_fund_code");

/* Input of VQ_Jycd (cancellation of an order), 46 bytes. */
typedef struct CancelInput {
  char mode;
  char fund_code[7];
  char account[14];        /* beginning with '1': no funds step */
  char funds_password[20]; /* read as at most 19 bytes; not terminated */
  int32_t serial;          /* serial number of the order to cancel */
} CancelInput;
VQ_STATIC_ASSERT(sizeof(CancelInput) == 46, "CancelInput is 46 bytes");
VQ_STATIC_ASSERT(offsetof(CancelInput, mode) == 0, "CancelInput.mode");
VQ_STATIC_ASSERT(offsetof(CancelInput, fund_code) == 1, "CancelInput.fund_code");
VQ_STATIC_ASSERT(offsetof(CancelInput, account) == 8, "CancelInput.account");
VQ_STATIC_ASSERT(offsetof(CancelInput, funds_password) == 22, "CancelInput.funds_password");
VQ_STATIC_ASSERT(offsetof(CancelInput, serial) == 42, "CancelInput.serial");

/* ---- Query inputs (the answer rows are read with VQ_GetCxResult) --------- */

typedef struct CxjjdmInput {    /* VQ_Cxjjdm, type 110, 9 bytes */
  char mode;
  char fund_code[7];
  char option;                  /* sent only when 1 to 127 (ASCII) */
} CxjjdmInput;
VQ_STATIC_ASSERT(sizeof(CxjjdmInput) == 9, "CxjjdmInput is 9 bytes");
VQ_STATIC_ASSERT(offsetof(CxjjdmInput, mode) == 0, "CxjjdmInput.mode");
VQ_STATIC_ASSERT(offsetof(CxjjdmInput, fund_code) == 1, "CxjjdmInput.fund_code");
VQ_STATIC_ASSERT(offsetof(CxjjdmInput, option) == 8, "CxjjdmInput.option");

typedef struct CxjjxxInput {    /* VQ_Cxjjxx, type 111, 8 bytes */
  char mode;
  char fund_code[7];
} CxjjxxInput;
VQ_STATIC_ASSERT(sizeof(CxjjxxInput) == 8, "CxjjxxInput is 8 bytes");
VQ_STATIC_ASSERT(offsetof(CxjjxxInput, mode) == 0, "CxjjxxInput.mode");
VQ_STATIC_ASSERT(offsetof(CxjjxxInput, fund_code) == 1, "CxjjxxInput.fund_code");

typedef struct CxjyjjxxInput {  /* VQ_Cxjyjjxx, type 112, 13 bytes */
  char mode;
  char fund_code[7];
  char text4[5];
} CxjyjjxxInput;
VQ_STATIC_ASSERT(sizeof(CxjyjjxxInput) == 13, "CxjyjjxxInput is 13 bytes");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxInput, mode) == 0, "CxjyjjxxInput.mode");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxInput, fund_code) == 1, "CxjyjjxxInput.fund_code");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxInput, text4) == 8, "CxjyjjxxInput.text4");

typedef struct JjgfcxInput {    /* VQ_Jjgfcx, type 120, 23 bytes */
  char mode;
  char account[14];
  char fund_code[7];
  char option;
} JjgfcxInput;
VQ_STATIC_ASSERT(sizeof(JjgfcxInput) == 23, "JjgfcxInput is 23 bytes");
VQ_STATIC_ASSERT(offsetof(JjgfcxInput, mode) == 0, "JjgfcxInput.mode");
VQ_STATIC_ASSERT(offsetof(JjgfcxInput, account) == 1, "JjgfcxInput.account");
VQ_STATIC_ASSERT(offsetof(JjgfcxInput, fund_code) == 15, "JjgfcxInput.fund_code");
VQ_STATIC_ASSERT(offsetof(JjgfcxInput, option) == 22, "JjgfcxInput.option");

typedef struct JjwtcxInput {    /* VQ_Jjwtcx, type 190, 26 bytes */
  char mode;
  char account[14];
  char fund_code[7];
  int32_t number;               /* sent as a decimal number */
} JjwtcxInput;
VQ_STATIC_ASSERT(sizeof(JjwtcxInput) == 26, "JjwtcxInput is 26 bytes");
VQ_STATIC_ASSERT(offsetof(JjwtcxInput, mode) == 0, "JjwtcxInput.mode");
VQ_STATIC_ASSERT(offsetof(JjwtcxInput, account) == 1, "JjwtcxInput.account");
VQ_STATIC_ASSERT(offsetof(JjwtcxInput, fund_code) == 15, "JjwtcxInput.fund_code");
VQ_STATIC_ASSERT(offsetof(JjwtcxInput, number) == 22, "JjwtcxInput.number");

typedef struct JjcjcxInput {    /* VQ_Jjcjcx, type 200, 24 bytes */
  char mode;
  char account[14];
  char text8[9];
} JjcjcxInput;
VQ_STATIC_ASSERT(sizeof(JjcjcxInput) == 24, "JjcjcxInput is 24 bytes");
VQ_STATIC_ASSERT(offsetof(JjcjcxInput, mode) == 0, "JjcjcxInput.mode");
VQ_STATIC_ASSERT(offsetof(JjcjcxInput, account) == 1, "JjcjcxInput.account");
VQ_STATIC_ASSERT(offsetof(JjcjcxInput, text8) == 15, "JjcjcxInput.text8");

typedef struct CxtadmInput {    /* VQ_Cxtadm, type 210, 22 bytes */
  char mode;
  char fund_code[7];
  char account[14];
} CxtadmInput;
VQ_STATIC_ASSERT(sizeof(CxtadmInput) == 22, "CxtadmInput is 22 bytes");
VQ_STATIC_ASSERT(offsetof(CxtadmInput, mode) == 0, "CxtadmInput.mode");
VQ_STATIC_ASSERT(offsetof(CxtadmInput, fund_code) == 1, "CxtadmInput.fund_code");
VQ_STATIC_ASSERT(offsetof(CxtadmInput, account) == 8, "CxtadmInput.account");

typedef struct CxgtgyInput {    /* VQ_Cxgtgy, type 240, 4 bytes */
  char mode;
  char text2[3];
} CxgtgyInput;
VQ_STATIC_ASSERT(sizeof(CxgtgyInput) == 4, "CxgtgyInput is 4 bytes");
VQ_STATIC_ASSERT(offsetof(CxgtgyInput, mode) == 0, "CxgtgyInput.mode");
VQ_STATIC_ASSERT(offsetof(CxgtgyInput, text2) == 1, "CxgtgyInput.text2");

typedef struct CxjyzhInput {    /* VQ_Cxjyzh, type 250, 15 bytes */
  char mode;
  char account[14];
} CxjyzhInput;
VQ_STATIC_ASSERT(sizeof(CxjyzhInput) == 15, "CxjyzhInput is 15 bytes");
VQ_STATIC_ASSERT(offsetof(CxjyzhInput, mode) == 0, "CxjyzhInput.mode");
VQ_STATIC_ASSERT(offsetof(CxjyzhInput, account) == 1, "CxjyzhInput.account");

typedef struct CxzjyzhInput {   /* VQ_Cxzjyzh, type 260, 22 bytes */
  char mode;
  char fund_code[7];
  char account[14];
} CxzjyzhInput;
VQ_STATIC_ASSERT(sizeof(CxzjyzhInput) == 22, "CxzjyzhInput is 22 bytes");
VQ_STATIC_ASSERT(offsetof(CxzjyzhInput, mode) == 0, "CxzjyzhInput.mode");
VQ_STATIC_ASSERT(offsetof(CxzjyzhInput, fund_code) == 1, "CxzjyzhInput.fund_code");
VQ_STATIC_ASSERT(offsetof(CxzjyzhInput, account) == 8, "CxzjyzhInput.account");

typedef struct QbwtcxInput {    /* VQ_Qbwtcx, type 280, 40 bytes */
  char mode;
  char text8_1[9];
  char text8_2[9];
  char account[14];
  char fund_code[7];
} QbwtcxInput;
VQ_STATIC_ASSERT(sizeof(QbwtcxInput) == 40, "QbwtcxInput is 40 bytes");
VQ_STATIC_ASSERT(offsetof(QbwtcxInput, mode) == 0, "QbwtcxInput.mode");
VQ_STATIC_ASSERT(offsetof(QbwtcxInput, text8_1) == 1, "QbwtcxInput.text8_1");
VQ_STATIC_ASSERT(offsetof(QbwtcxInput, text8_2) == 10, "QbwtcxInput.text8_2");
VQ_STATIC_ASSERT(offsetof(QbwtcxInput, account) == 19, "QbwtcxInput.account");
VQ_STATIC_ASSERT(offsetof(QbwtcxInput, fund_code) == 33, "QbwtcxInput.fund_code");

typedef struct CxfhmxInput {    /* VQ_Cxfhmx, type 290, 41 bytes */
  char mode;
  char fund_code[7];
  char account[14];
  char option;                  /* 0 is sent as "0" */
  char text8_1[9];
  char text8_2[9];
} CxfhmxInput;
VQ_STATIC_ASSERT(sizeof(CxfhmxInput) == 41, "CxfhmxInput is 41 bytes");
VQ_STATIC_ASSERT(offsetof(CxfhmxInput, mode) == 0, "CxfhmxInput.mode");
VQ_STATIC_ASSERT(offsetof(CxfhmxInput, fund_code) == 1, "CxfhmxInput.fund_code");
VQ_STATIC_ASSERT(offsetof(CxfhmxInput, account) == 8, "CxfhmxInput.account");
VQ_STATIC_ASSERT(offsetof(CxfhmxInput, option) == 22, "CxfhmxInput.option");
VQ_STATIC_ASSERT(offsetof(CxfhmxInput, text8_1) == 23, "CxfhmxInput.text8_1");
VQ_STATIC_ASSERT(offsetof(CxfhmxInput, text8_2) == 32, "CxfhmxInput.text8_2");

typedef struct JjjdcjcxInput {  /* VQ_Jjjdcjcx, type 310, 33 bytes */
  char mode;
  char text8_1[9];
  char text8_2[9];
  char account[14];
} JjjdcjcxInput;
VQ_STATIC_ASSERT(sizeof(JjjdcjcxInput) == 33, "JjjdcjcxInput is 33 bytes");
VQ_STATIC_ASSERT(offsetof(JjjdcjcxInput, mode) == 0, "JjjdcjcxInput.mode");
VQ_STATIC_ASSERT(offsetof(JjjdcjcxInput, text8_1) == 1, "JjjdcjcxInput.text8_1");
VQ_STATIC_ASSERT(offsetof(JjjdcjcxInput, text8_2) == 10, "JjjdcjcxInput.text8_2");
VQ_STATIC_ASSERT(offsetof(JjjdcjcxInput, account) == 19, "JjjdcjcxInput.account");

/* ---- Query results: one record per answer row, by VQ_GetCxResult --------
   Field names are the server's.  Texts are NUL-terminated within their
   slots; bytes after a text's NUL are left as the caller had them. */

typedef struct CxjjdmResult {   /* type 110, 197 bytes */
  char jjdm[7];                 /* fund code */
  char jjmc[9];                 /* fund name */
  char ztbz;
  char empty[9];                /* always an empty text */
  char fxzs[19];
  char fxjg[19];
  char jjjg[19];
  char grzdrgje[19];
  char frzdrgje[19];
  char zdcyfe[19];
  char zgshfe[19];
  char grzgcybl[19];
  char frzgcybl[19];
} CxjjdmResult;
VQ_STATIC_ASSERT(sizeof(CxjjdmResult) == 197, "CxjjdmResult is 197 bytes");
VQ_STATIC_ASSERT(offsetof(CxjjdmResult, jjdm) == 0, "CxjjdmResult.jjdm");
VQ_STATIC_ASSERT(offsetof(CxjjdmResult, jjmc) == 7, "CxjjdmResult.jjmc");
VQ_STATIC_ASSERT(offsetof(CxjjdmResult, ztbz) == 16, "CxjjdmResult.ztbz");
VQ_STATIC_ASSERT(offsetof(CxjjdmResult, empty) == 17, "CxjjdmResult.empty");
VQ_STATIC_ASSERT(offsetof(CxjjdmResult, fxzs) == 26, "CxjjdmResult.fxzs");
VQ_STATIC_ASSERT(offsetof(CxjjdmResult, fxjg) == 45, "CxjjdmResult.fxjg");
VQ_STATIC_ASSERT(offsetof(CxjjdmResult, jjjg) == 64, "CxjjdmResult.jjjg");
VQ_STATIC_ASSERT(offsetof(CxjjdmResult, grzdrgje) == 83, "CxjjdmResult.grzdrgje");
VQ_STATIC_ASSERT(offsetof(CxjjdmResult, frzdrgje) == 102, "CxjjdmResult.frzdrgje");
VQ_STATIC_ASSERT(offsetof(CxjjdmResult, zdcyfe) == 121, "CxjjdmResult.zdcyfe");
VQ_STATIC_ASSERT(offsetof(CxjjdmResult, zgshfe) == 140, "CxjjdmResult.zgshfe");
VQ_STATIC_ASSERT(offsetof(CxjjdmResult, grzgcybl) == 159, "CxjjdmResult.grzgcybl");
VQ_STATIC_ASSERT(offsetof(CxjjdmResult, frzgcybl) == 178, "CxjjdmResult.frzgcybl");

typedef struct CxjjxxResult {   /* type 111, 168 bytes */
  char jjdm[7];
  char djgsjc[9];
  char jjmc[9];
  char ztbz;
  char fxzs[19];
  char fxjg[19];
  char jjjg[19];
  char grzdrgje[19];
  char frzdrgje[19];
  char zdcyfe[19];
  char zgshfe[19];
  char sffs[9];
} CxjjxxResult;
VQ_STATIC_ASSERT(sizeof(CxjjxxResult) == 168, "CxjjxxResult is 168 bytes");
VQ_STATIC_ASSERT(offsetof(CxjjxxResult, jjdm) == 0, "CxjjxxResult.jjdm");
VQ_STATIC_ASSERT(offsetof(CxjjxxResult, djgsjc) == 7, "CxjjxxResult.djgsjc");
VQ_STATIC_ASSERT(offsetof(CxjjxxResult, jjmc) == 16, "CxjjxxResult.jjmc");
VQ_STATIC_ASSERT(offsetof(CxjjxxResult, ztbz) == 25, "CxjjxxResult.ztbz");
VQ_STATIC_ASSERT(offsetof(CxjjxxResult, fxzs) == 26, "CxjjxxResult.fxzs");
VQ_STATIC_ASSERT(offsetof(CxjjxxResult, fxjg) == 45, "CxjjxxResult.fxjg");
VQ_STATIC_ASSERT(offsetof(CxjjxxResult, jjjg) == 64, "CxjjxxResult.jjjg");
VQ_STATIC_ASSERT(offsetof(CxjjxxResult, grzdrgje) == 83, "CxjjxxResult.grzdrgje");
VQ_STATIC_ASSERT(offsetof(CxjjxxResult, frzdrgje) == 102, "CxjjxxResult.frzdrgje");
VQ_STATIC_ASSERT(offsetof(CxjjxxResult, zdcyfe) == 121, "CxjjxxResult.zdcyfe");
VQ_STATIC_ASSERT(offsetof(CxjjxxResult, zgshfe) == 140, "CxjjxxResult.zgshfe");
VQ_STATIC_ASSERT(offsetof(CxjjxxResult, sffs) == 159, "CxjjxxResult.sffs");

typedef struct CxjyjjxxResult { /* type 112, 160 bytes */
  char jjdm[7];
  char djgsjc[9];
  char jjmc[9];
  char ztbz;
  char fxzs[19];
  char jylxmc[30];
  char grzdfss[19];
  char frzdfss[19];
  char fxjg[19];
  char jjjg[19];
  char sffs[9];
} CxjyjjxxResult;
VQ_STATIC_ASSERT(sizeof(CxjyjjxxResult) == 160, "CxjyjjxxResult is 160 bytes");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxResult, jjdm) == 0, "CxjyjjxxResult.jjdm");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxResult, djgsjc) == 7, "CxjyjjxxResult.djgsjc");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxResult, jjmc) == 16, "CxjyjjxxResult.jjmc");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxResult, ztbz) == 25, "CxjyjjxxResult.ztbz");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxResult, fxzs) == 26, "CxjyjjxxResult.fxzs");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxResult, jylxmc) == 45, "CxjyjjxxResult.jylxmc");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxResult, grzdfss) == 75, "CxjyjjxxResult.grzdfss");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxResult, frzdfss) == 94, "CxjyjjxxResult.frzdfss");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxResult, fxjg) == 113, "CxjyjjxxResult.fxjg");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxResult, jjjg) == 132, "CxjyjjxxResult.jjjg");
VQ_STATIC_ASSERT(offsetof(CxjyjjxxResult, sffs) == 151, "CxjyjjxxResult.sffs");

typedef struct JjgfcxResult {   /* type 120, 124 bytes */
  char tadm[13];
  char jjdm[7];
  char jjmc[9];
  char zrgfye[19];
  char gfye[19];
  char gfkys[19];
  char gfycdjs[19];
  char zqsz[19];
} JjgfcxResult;
VQ_STATIC_ASSERT(sizeof(JjgfcxResult) == 124, "JjgfcxResult is 124 bytes");
VQ_STATIC_ASSERT(offsetof(JjgfcxResult, tadm) == 0, "JjgfcxResult.tadm");
VQ_STATIC_ASSERT(offsetof(JjgfcxResult, jjdm) == 13, "JjgfcxResult.jjdm");
VQ_STATIC_ASSERT(offsetof(JjgfcxResult, jjmc) == 20, "JjgfcxResult.jjmc");
VQ_STATIC_ASSERT(offsetof(JjgfcxResult, zrgfye) == 29, "JjgfcxResult.zrgfye");
VQ_STATIC_ASSERT(offsetof(JjgfcxResult, gfye) == 48, "JjgfcxResult.gfye");
VQ_STATIC_ASSERT(offsetof(JjgfcxResult, gfkys) == 67, "JjgfcxResult.gfkys");
VQ_STATIC_ASSERT(offsetof(JjgfcxResult, gfycdjs) == 86, "JjgfcxResult.gfycdjs");
VQ_STATIC_ASSERT(offsetof(JjgfcxResult, zqsz) == 105, "JjgfcxResult.zqsz");

typedef struct JjwtcxResult {   /* type 190, 201 bytes */
  char jjdm[7];
  char tadm[13];
  char jyzh[13];
  int32_t lsh;
  char jylx[30];
  char wtje[19];
  char wtsl[19];
  char wtsj[9];
  char shfs[5];
  char fsbz[41];
  char hfbz[41];
} JjwtcxResult;
VQ_STATIC_ASSERT(sizeof(JjwtcxResult) == 201, "JjwtcxResult is 201 bytes");
VQ_STATIC_ASSERT(offsetof(JjwtcxResult, jjdm) == 0, "JjwtcxResult.jjdm");
VQ_STATIC_ASSERT(offsetof(JjwtcxResult, tadm) == 7, "JjwtcxResult.tadm");
VQ_STATIC_ASSERT(offsetof(JjwtcxResult, jyzh) == 20, "JjwtcxResult.jyzh");
VQ_STATIC_ASSERT(offsetof(JjwtcxResult, lsh) == 33, "JjwtcxResult.lsh");
VQ_STATIC_ASSERT(offsetof(JjwtcxResult, jylx) == 37, "JjwtcxResult.jylx");
VQ_STATIC_ASSERT(offsetof(JjwtcxResult, wtje) == 67, "JjwtcxResult.wtje");
VQ_STATIC_ASSERT(offsetof(JjwtcxResult, wtsl) == 86, "JjwtcxResult.wtsl");
VQ_STATIC_ASSERT(offsetof(JjwtcxResult, wtsj) == 105, "JjwtcxResult.wtsj");
VQ_STATIC_ASSERT(offsetof(JjwtcxResult, shfs) == 114, "JjwtcxResult.shfs");
VQ_STATIC_ASSERT(offsetof(JjwtcxResult, fsbz) == 119, "JjwtcxResult.fsbz");
VQ_STATIC_ASSERT(offsetof(JjwtcxResult, hfbz) == 160, "JjwtcxResult.hfbz");

typedef struct QbwtcxResult {   /* type 280, 249 bytes: type 190's and three more */
  char jjdm[7];
  char tadm[13];
  char jyzh[13];
  int32_t lsh;
  char jylx[30];
  char wtje[19];
  char wtsl[19];
  char wtsj[9];
  char shfs[5];
  char fsbz[41];
  char hfbz[41];
  char wterrinfo[30];           /* error information */
  char wtrq[9];
  char jjmc[9];
} QbwtcxResult;
VQ_STATIC_ASSERT(sizeof(QbwtcxResult) == 249, "QbwtcxResult is 249 bytes");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, jjdm) == 0, "QbwtcxResult.jjdm");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, tadm) == 7, "QbwtcxResult.tadm");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, jyzh) == 20, "QbwtcxResult.jyzh");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, lsh) == 33, "QbwtcxResult.lsh");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, jylx) == 37, "QbwtcxResult.jylx");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, wtje) == 67, "QbwtcxResult.wtje");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, wtsl) == 86, "QbwtcxResult.wtsl");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, wtsj) == 105, "QbwtcxResult.wtsj");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, shfs) == 114, "QbwtcxResult.shfs");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, fsbz) == 119, "QbwtcxResult.fsbz");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, hfbz) == 160, "QbwtcxResult.hfbz");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, wterrinfo) == 201, "QbwtcxResult.wterrinfo");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, wtrq) == 231, "QbwtcxResult.wtrq");
VQ_STATIC_ASSERT(offsetof(QbwtcxResult, jjmc) == 240, "QbwtcxResult.jjmc");

typedef struct JjcjcxResult {   /* types 200 and 310, 207 bytes */
  char tadm[13];
  char jyzh[13];
  char zjzh[14];
  char jjmc[9];
  char jjdm[7];
  char wtrq[9];
  int32_t lsh;
  char wtsl[19];
  char wtje[19];
  char cjrq[9];
  char cjsl[19];
  char cjje[19];
  char cjjg[19];
  char jylx[30];
  int32_t errcode;
} JjcjcxResult;
VQ_STATIC_ASSERT(sizeof(JjcjcxResult) == 207, "JjcjcxResult is 207 bytes");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, tadm) == 0, "JjcjcxResult.tadm");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, jyzh) == 13, "JjcjcxResult.jyzh");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, zjzh) == 26, "JjcjcxResult.zjzh");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, jjmc) == 40, "JjcjcxResult.jjmc");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, jjdm) == 49, "JjcjcxResult.jjdm");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, wtrq) == 56, "JjcjcxResult.wtrq");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, lsh) == 65, "JjcjcxResult.lsh");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, wtsl) == 69, "JjcjcxResult.wtsl");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, wtje) == 88, "JjcjcxResult.wtje");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, cjrq) == 107, "JjcjcxResult.cjrq");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, cjsl) == 116, "JjcjcxResult.cjsl");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, cjje) == 135, "JjcjcxResult.cjje");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, cjjg) == 154, "JjcjcxResult.cjjg");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, jylx) == 173, "JjcjcxResult.jylx");
VQ_STATIC_ASSERT(offsetof(JjcjcxResult, errcode) == 203, "JjcjcxResult.errcode");

typedef struct CxtadmResult {   /* type 210, 50 bytes */
  char zhzt;
  char tadm[13];
  char gdxm[17];
  char zjhm[19];
} CxtadmResult;
VQ_STATIC_ASSERT(sizeof(CxtadmResult) == 50, "CxtadmResult is 50 bytes");
VQ_STATIC_ASSERT(offsetof(CxtadmResult, zhzt) == 0, "CxtadmResult.zhzt");
VQ_STATIC_ASSERT(offsetof(CxtadmResult, tadm) == 1, "CxtadmResult.tadm");
VQ_STATIC_ASSERT(offsetof(CxtadmResult, gdxm) == 14, "CxtadmResult.gdxm");
VQ_STATIC_ASSERT(offsetof(CxtadmResult, zjhm) == 31, "CxtadmResult.zjhm");

typedef struct CxjyzhResult {   /* type 250, 13 bytes */
  char jyzh[13];
} CxjyzhResult;
VQ_STATIC_ASSERT(sizeof(CxjyzhResult) == 13, "CxjyzhResult is 13 bytes");
VQ_STATIC_ASSERT(offsetof(CxjyzhResult, jyzh) == 0, "CxjyzhResult.jyzh");

typedef struct CxzjyzhResult {  /* type 260, 15 bytes */
  char jyzh[13];
  char mainjyzh[2];             /* one character */
} CxzjyzhResult;
VQ_STATIC_ASSERT(sizeof(CxzjyzhResult) == 15, "CxzjyzhResult is 15 bytes");
VQ_STATIC_ASSERT(offsetof(CxzjyzhResult, jyzh) == 0, "CxzjyzhResult.jyzh");
VQ_STATIC_ASSERT(offsetof(CxzjyzhResult, mainjyzh) == 13, "CxzjyzhResult.mainjyzh");

typedef struct CxfhmxResult {   /* type 290, 210 bytes; starts at offset 15 */
  uint8_t not_written[15];      /* left as the caller had it */
  char fhrq[9];
  char jjdm[7];
  char jjmc[9];
  char fhdjgs[19];
  char djgsdm[3];
  char zjzh[14];
  char tadm[13];
  char yybdm[5];
  char city[5];
  char fhbz;
  char fhje[19];
  char fhgs[19];
  char fhbl[7];
  char mgfhje[19];
  char sxf[19];
  char yhs[9];
  char zf1[9];
  char zf2[9];
} CxfhmxResult;
VQ_STATIC_ASSERT(sizeof(CxfhmxResult) == 210, "CxfhmxResult is 210 bytes");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, not_written) == 0, "CxfhmxResult.not_written");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, fhrq) == 15, "CxfhmxResult.fhrq");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, jjdm) == 24, "CxfhmxResult.jjdm");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, jjmc) == 31, "CxfhmxResult.jjmc");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, fhdjgs) == 40, "CxfhmxResult.fhdjgs");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, djgsdm) == 59, "CxfhmxResult.djgsdm");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, zjzh) == 62, "CxfhmxResult.zjzh");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, tadm) == 76, "CxfhmxResult.tadm");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, yybdm) == 89, "CxfhmxResult.yybdm");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, city) == 94, "CxfhmxResult.city");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, fhbz) == 99, "CxfhmxResult.fhbz");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, fhje) == 100, "CxfhmxResult.fhje");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, fhgs) == 119, "CxfhmxResult.fhgs");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, fhbl) == 138, "CxfhmxResult.fhbl");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, mgfhje) == 145, "CxfhmxResult.mgfhje");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, sxf) == 164, "CxfhmxResult.sxf");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, yhs) == 183, "CxfhmxResult.yhs");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, zf1) == 192, "CxfhmxResult.zf1");
VQ_STATIC_ASSERT(offsetof(CxfhmxResult, zf2) == 201, "CxfhmxResult.zf2");

/* The record VQ_GetCxResult fills: the member of the query whose answer is
   being read.  249 bytes are always enough. */
typedef union CxResult {
  CxjjdmResult jjdm;            /* VQ_Cxjjdm */
  CxjjxxResult jjxx;            /* VQ_Cxjjxx */
  CxjyjjxxResult jyjjxx;        /* VQ_Cxjyjjxx */
  JjgfcxResult jjgf;            /* VQ_Jjgfcx */
  JjwtcxResult jjwt;            /* VQ_Jjwtcx */
  QbwtcxResult qbwt;            /* VQ_Qbwtcx */
  JjcjcxResult jjcj;            /* VQ_Jjcjcx and VQ_Jjjdcjcx */
  CxtadmResult tadm;            /* VQ_Cxtadm */
  CxjyzhResult jyzh;            /* VQ_Cxjyzh */
  CxzjyzhResult zjyzh;          /* VQ_Cxzjyzh */
  CxfhmxResult fhmx;            /* VQ_Cxfhmx */
  uint8_t bytes[249];
} CxResult;
VQ_STATIC_ASSERT(sizeof(CxResult) == 249, "CxResult is 249 bytes");

/* Input of VQ_JJZjcx (funds query), 57 bytes. */
typedef struct JJZjcxInput {
  char mode;
  char account[14];        /* first character '0' or '1' selects the request */
  char funds_password[20];
  char option;
  char text20[21];
} JJZjcxInput;
VQ_STATIC_ASSERT(sizeof(JJZjcxInput) == 57, "JJZjcxInput is 57 bytes");
VQ_STATIC_ASSERT(offsetof(JJZjcxInput, mode) == 0, "JJZjcxInput.mode");
VQ_STATIC_ASSERT(offsetof(JJZjcxInput, account) == 1, "JJZjcxInput.account");
VQ_STATIC_ASSERT(offsetof(JJZjcxInput, funds_password) == 15, "JJZjcxInput.funds_password");
VQ_STATIC_ASSERT(offsetof(JJZjcxInput, option) == 35, "JJZjcxInput.option");
VQ_STATIC_ASSERT(offsetof(JJZjcxInput, text20) == 36, "JJZjcxInput.text20");

/* Output of VQ_JJZjcx, 36 bytes: the first two fields of the answer. */
typedef struct JJZjcxOutput {
  char field1[18];
  char field2[18];
} JJZjcxOutput;
VQ_STATIC_ASSERT(sizeof(JJZjcxOutput) == 36, "JJZjcxOutput is 36 bytes");
VQ_STATIC_ASSERT(offsetof(JJZjcxOutput, field1) == 0, "JJZjcxOutput.field1");
VQ_STATIC_ASSERT(offsetof(JJZjcxOutput, field2) == 18, "JJZjcxOutput.field2");

/* ---- Account and password ---------------------------------------------- */

/* Input of VQ_CheckZjmm (funds password check), 35 bytes. */
typedef struct CheckZjmmInput {
  char mode;
  char account[14];        /* first character '0' or '1' selects the request */
  char funds_password[20];
} CheckZjmmInput;
VQ_STATIC_ASSERT(sizeof(CheckZjmmInput) == 35, "CheckZjmmInput is 35 bytes");
VQ_STATIC_ASSERT(offsetof(CheckZjmmInput, mode) == 0, "CheckZjmmInput.mode");
VQ_STATIC_ASSERT(offsetof(CheckZjmmInput, account) == 1, "CheckZjmmInput.account");
VQ_STATIC_ASSERT(offsetof(CheckZjmmInput, funds_password) == 15, "CheckZjmmInput.funds_password");

/* Input of VQ_Szzjyzh (set the main trading account), 35 bytes. */
typedef struct SzzjyzhInput {
  char mode;
  char fund_code[7];
  char account[14];
  char text12[13];
} SzzjyzhInput;
VQ_STATIC_ASSERT(sizeof(SzzjyzhInput) == 35, "SzzjyzhInput is 35 bytes");
VQ_STATIC_ASSERT(offsetof(SzzjyzhInput, mode) == 0, "SzzjyzhInput.mode");
VQ_STATIC_ASSERT(offsetof(SzzjyzhInput, fund_code) == 1, "SzzjyzhInput.fund_code");
VQ_STATIC_ASSERT(offsetof(SzzjyzhInput, account) == 8, "SzzjyzhInput.account");
VQ_STATIC_ASSERT(offsetof(SzzjyzhInput, text12) == 22, "SzzjyzhInput.text12");

/* Result of VQ_Szzjyzh, 15 bytes. */
typedef struct SzzjyzhResult {
  char field1[14];         /* first field of the answer */
  char done;               /* '1' success, '0' failure */
} SzzjyzhResult;
VQ_STATIC_ASSERT(sizeof(SzzjyzhResult) == 15, "SzzjyzhResult is 15 bytes");
VQ_STATIC_ASSERT(offsetof(SzzjyzhResult, field1) == 0, "SzzjyzhResult.field1");
VQ_STATIC_ASSERT(offsetof(SzzjyzhResult, done) == 14, "SzzjyzhResult.done");

/* Input of VQ_Ztzfs (request type 170), 71 bytes. */
typedef struct ZtzfsInput {
  char mode;
  char fund_code[7];
  char account[14];
  uint8_t not_used[41];
  char option;
  char text6[7];
} ZtzfsInput;
VQ_STATIC_ASSERT(sizeof(ZtzfsInput) == 71, "ZtzfsInput is 71 bytes");
VQ_STATIC_ASSERT(offsetof(ZtzfsInput, mode) == 0, "ZtzfsInput.mode");
VQ_STATIC_ASSERT(offsetof(ZtzfsInput, fund_code) == 1, "ZtzfsInput.fund_code");
VQ_STATIC_ASSERT(offsetof(ZtzfsInput, account) == 8, "ZtzfsInput.account");
VQ_STATIC_ASSERT(offsetof(ZtzfsInput, not_used) == 22, "ZtzfsInput.not_used");
VQ_STATIC_ASSERT(offsetof(ZtzfsInput, option) == 63, "ZtzfsInput.option");
VQ_STATIC_ASSERT(offsetof(ZtzfsInput, text6) == 64, "ZtzfsInput.text6");

/* Result of VQ_Ztzfs, 45 bytes: the order-like answer of type 170. */
typedef struct ZtzfsResult {
  int32_t serial;          /* order serial number */
  char field2[13];
  char field3[19];
  char field4[3];
  char field5[5];
  char done;               /* '1' on success */
} ZtzfsResult;
VQ_STATIC_ASSERT(sizeof(ZtzfsResult) == 45, "ZtzfsResult is 45 bytes");
VQ_STATIC_ASSERT(offsetof(ZtzfsResult, serial) == 0, "ZtzfsResult.serial");
VQ_STATIC_ASSERT(offsetof(ZtzfsResult, field2) == 4, "ZtzfsResult.field2");
VQ_STATIC_ASSERT(offsetof(ZtzfsResult, field3) == 17, "ZtzfsResult.field3");
VQ_STATIC_ASSERT(offsetof(ZtzfsResult, field4) == 36, "ZtzfsResult.field4");
VQ_STATIC_ASSERT(offsetof(ZtzfsResult, field5) == 39, "ZtzfsResult.field5");
VQ_STATIC_ASSERT(offsetof(ZtzfsResult, done) == 44, "ZtzfsResult.done");

#pragma pack(pop)

/* ------------------------------------------------------------------------ */
/* Library and connections                                                   */
/* ------------------------------------------------------------------------ */

/* Loads the companion library "DU20RAVA.DLL" (entry "TxmmJiami") and fixes
   the answer timeout, in seconds, of every connection made afterwards.
   Returns 1 when initialised (now or earlier; a later call keeps the first
   timeout), 0 when the companion library or its entry cannot be loaded (the
   call may be repeated; the activity log then has a line with the loader's
   error).  The companion is looked for through the loader's own search,
   then beside the library file; on Windows that search is the program's
   directory, System32 and the folders added with AddDllDirectory, never
   the current directory or PATH.  Connecting does not require it: without
   it, connections get an answer timeout of 0. */
VQ_API int32_t VQ_CALL VQAPI_InitSystem(uint32_t timeout);

/* Opens a connection into *slot (0 to 99), trying the three entries of
   servers[] in order.  Each entry's connect and key exchange together take
   at most the answer timeout (5 s when it is 0), so the call returns within
   three times that.  Returns VQ_OK and writes the handle; VQ_ERR_NO_SERVER
   when no entry answered or no valid base key is set (handle set to 0, slot
   unchanged; see the README for the base key);
   VQ_ERR_FAILED when the connection cannot be created, when VQ_SLOT_COUNT
   connections are live, when a pointer is null or the slot is outside 0 to
   99 (nothing written, nothing created).  A connection already in the slot
   stays open and usable through its own handle.  Each entry that fails
   leaves one line in the activity log saying why; the setting VEREZ_LOG
   (blocks, runs, requests, off; see the README) sets what the log holds.
   The lines of an answer of several blocks are written together, at the
   latest before the library waits for more of it and by the time the call
   that received it returns. */
VQ_API int32_t VQ_CALL VQAPI_Connect_MT(const ServerAddr *servers, VQHandle *handle,
                                        const int32_t *slot);

/* Hands the connection of *slot to the calling thread, once per connect.
   Returns VQ_TAKEN and writes *handle; VQ_REFUSED when the slot is not in
   state "connected, not yet taken", is out of range, or a pointer is null. */
VQ_API int32_t VQ_CALL VQAPI_GetConnect_MT(const int32_t *slot, VQHandle *handle);

/* Closes and destroys the connection of *slot.  Returns VQ_DISCONNECTED;
   VQ_REFUSED when the slot holds no live connection (never used, already
   disconnected, released with VQ_Release, out of range, or a null
   pointer); VQ_ERR_BUSY when another thread is inside a call on it (nothing
   ended). */
VQ_API int32_t VQ_CALL VQAPI_Disconnect_MT(const int32_t *slot);

/* Ends a connection by its handle: closes its socket and frees it.  A handle
   that is 0 or not live changes nothing.  Returns VQ_OK; VQ_ERR_BUSY when
   another thread is inside a call on the connection (nothing ended).
   A handle that has ended is refused by every function from then on, and
   it does not name a new connection soon: connection objects come from a
   fixed pool of 256, reused least recently ended first, so the handle of
   an ended connection is handed out again only after at least 156 other
   connections have been made (256 less the 100 that may be live). */
VQ_API int32_t VQ_CALL VQ_Release(VQHandle handle);

/* The connection's error text: the message of the last error record read
   with VQAPI_Answer, NUL-terminated GBK, valid until the connection ends.
   Null for handle 0 or a handle that is not live. */
VQ_API const char *VQ_CALL VQ_GetErrormsg(VQHandle handle);

/* Stores the teller information in the connection (all 84 bytes).  Returns
   VQ_OK; VQ_REFUSED when the handle is 0 or not live. */
VQ_API int32_t VQ_CALL VQ_SetGyInfo(GyInfo info, VQHandle handle);

/* ------------------------------------------------------------------------ */
/* Requests and answers                                                      */
/* ------------------------------------------------------------------------ */

/* Sends the request of a RequestRecord on a connection and waits for its
   whole answer, which VQAPI_Answer then hands out record by record.
   - A connection lost by an earlier request (VQ_ERR_RECONNECT, VQ_ERR_LOST)
     is first reconnected through its three server entries, in order, and
     the request is sent in the same call; VQ_ERR_RECONNECT when none
     answers.
   - Returns the number of answer records (0 or more).  VQ_ERR_FAILED: the
     request was refused or its answer is an error answer (VQAPI_Answer
     yields the error record); this includes the library's own refusals with
     code VQ_ANSWER_ERR_REFUSED: an unknown request type, operation mode 21
     to 47, and a null record (or, in VQAPI_Request_fzdm, a null branch code
     or one longer than 4 characters) or a text or character field of the
     payload holding the byte 0x01 with the message "参数非法！", for
     which nothing is sent.  VQ_ERR_LOST: the connection was lost during this
     request.  VQ_ERR_NO_HANDLE: the handle is 0 or not live.  Any other
     state of the connection is returned as it stands.
   - A table answer keeps at most the rows that fit in the 1 MiB result
     table: 1,048,576 bytes divided by the width of the server's rows (5,890
     rows of 178 bytes, say).  Rows beyond that are dropped and not
     counted, and the request still succeeds with the rows kept: a host
     that may meet so many rows asks for a narrower range (a later serial,
     fewer days) until an answer holds fewer.
   - The answer's request type (which selects the answer layout) becomes the
     record's type only when the request succeeds.
   - Waits, with T the answer timeout (5 s in its place where it is 0,
     except for the first rule): no block for more than T seconds (with T of
     0: once the clock's second ends) times the request out; the rest of a
     block that has begun must come within T, or the connection is lost
     (VQ_ERR_LOST, VQ_ANSWER_ERR_LOST); the whole answer must be complete
     within 17 T of the request (T plus T per 64 KiB of the 1 MiB result
     table), or the request times out.  A request block that the server
     does not take within T (it has stopped reading) fails as a send to a
     lost connection does: the connection is made again and the block sent
     on the new one.
   - A request that times out returns VQ_ERR_FAILED from both entry points,
     with the error record VQ_ANSWER_ERR_TIMEOUT.  Its answer may still come
     later and would be read as the answer of the next request, so the
     connection is closed: the next request first connects again through
     the three server entries, as after VQ_ERR_LOST (VQ_ERR_RECONNECT when
     none answers).  A request of type 99 only reads the answer held, the
     error record included, and connects nothing.  In the bank types 20 to
     22 a poll that times out only uses up time; the next poll connects
     again.
   VQAPI_Request sends the branch codes "____" and "____". */
VQ_API int32_t VQ_CALL VQAPI_Request(const RequestRecord *record, VQHandle handle);

/* As VQAPI_Request with the two branch codes of the request (each at most 4
   characters, right-aligned with spaces); a connection lost during this
   request gives VQ_ERR_FAILED, and the next request reconnects it. */
VQ_API int32_t VQ_CALL VQAPI_Request_fzdm(const RequestRecord *record, const char *first_branch,
                                          const char *second_branch, VQHandle handle);

/* Hands out the next record of the connection's answer, in order, one per
   call.  Returns the record's length (15 for an error record or a layout
   without payload); 0 when the answer is used up, before the first request,
   or when the last request type has no layout (that call still uses up one
   record and writes bytes 4 to 14, not the length); VQ_ERR_FAILED for a
   handle that is 0 or not live, or a null record; the connection's state
   when it is not VQ_OK (VQ_ERR_RECONNECT, VQ_ERR_LOST): nothing read or
   written.  The error record's message also becomes the connection's error
   text (VQ_GetErrormsg). */
VQ_API int32_t VQ_CALL VQAPI_Answer(AnswerRecord *record, VQHandle handle);

/* ------------------------------------------------------------------------ */
/* Money conversions                                                         */
/* ------------------------------------------------------------------------ */

/* Text to value (both conversions).
   - Only the first 50 characters are read (the text ends at its NUL or after
     50 characters): a longer text converts as its first 50, and a buffer
     without a NUL is never read past its 50th byte.
   - Sign and integer part by atol's rules: leading blanks (space, \t, \n,
     \v, \f, \r) skipped; a "-" there, at the start or after the blanks,
     makes the amount negative and counts as a blank; then atol's optional
     sign ("+", or a second "-", which leaves the amount negative: "--5" is
     -5.00); then the digits up to the first other character.  No digits
     give 0.
   - Fraction: the digits right after the first "." of the text, up to the
     first character that is not a digit, at most 2 (Money) or 3 (SmallMoney),
     padded with zeros: "12.5 " is 12.50.  Further digits are dropped, not
     rounded: "12.345" is 12.34 as Money.
   - An amount beyond the range saturates to the largest magnitude of the
     form, keeping its sign: Money 922337203685477.5807, SmallMoney
     2147483.647.
   - A null out is never written; a null text stores 0. */

/* The text of a Money value, "%s%llu.%02u": "-" for a negative value, the
   integer part exact over the whole range, then the hundredths; the last two
   places are dropped, not rounded.  A value whose high word has its top bit
   set is negative: magnitude = (~high) * 2^32 + (-low mod 2^32).  A negative
   magnitude below one hundredth gives "-0.00".  The text lives in a 128-byte
   buffer of the calling thread and stays valid until that same thread calls
   VQAPI_MoneyToStr again.  A thread for which the system has no
   thread-local storage or heap memory left shares one buffer with every
   other such thread. */
VQ_API const char *VQ_CALL VQAPI_MoneyToStr(Money value);

/* The text of a SmallMoney value, "%s%ld.%03d": a negative value v is
   printed as "-" and the magnitude ~v (so -1 gives "-0.000", -12501 gives
   "-12.500").  Per-thread buffer as for VQAPI_MoneyToStr, separate from it. */
VQ_API const char *VQ_CALL VQAPI_SmallMoneyToStr(SmallMoney value);

/* Reads a decimal text into *out in ten-thousandths ("-12.5" is magnitude
   125000).  A negative magnitude with high word H and low word L is stored
   as high = ~H, low = -L mod 2^32: the two's complement when L is not 0,
   2^32 below it when L is 0. */
VQ_API void VQ_CALL VQAPI_StrToMoney(const char *text, Money *out);

/* Reads a decimal text into *out in thousandths; a negative magnitude m is
   stored as ~m ("-12.5" is -12501). */
VQ_API void VQ_CALL VQAPI_StrToSmallMoney(const char *text, SmallMoney *out);

/* ------------------------------------------------------------------------ */
/* Fund operations                                                           */
/* ------------------------------------------------------------------------ */

/* Every fund operation checks, in this order: a null record pointer gives
   VQ_ERR_FAILED; a business code or selector that it does not take gives
   VQ_ERR_FAILED; a handle that is 0 or not live gives VQ_ERR_NO_HANDLE
   (VQ_GetCxResult, which only reads an answer, gives VQ_ERR_FAILED there, as
   VQAPI_Answer does).  In these cases nothing is read through the handle,
   nothing is written into the records and nothing is sent.  A request that
   the server refuses gives VQ_ERR_FAILED, and its message is then the
   connection's error text (VQ_GetErrormsg).  Other negative results are
   those of VQAPI_Request and VQAPI_Answer. */

/* Orders.  The result is the length of the last answer record read (0 or
   more), VQ_ERR_FAILED for a business code the function does not take
   (nothing sent, result untouched), or the negative code of the step that
   failed.  When a follow-up step fails the serial number is set and the
   flag is '0'.  Purchases and cancellations whose account does not begin
   with '1' send a funds request (types 103/105, skipped for an amount of 0)
   and an order check (type 230) after the order. */

/* Subscription or purchase (type 130); business codes JJRG, YYRG, YYSG, JJSG. */
VQ_API int32_t VQ_CALL VQ_Jjmr(PurchaseInput *input, TradeResult *result, VQHandle handle);
/* Subscription or purchase with the longer record (type 142); JJRG, JJSG. */
VQ_API int32_t VQ_CALL VQ_Jjmrkh(PurchaseKhInput *input, TradeResult *result, VQHandle handle);
/* Redemption (type 140); business codes JJSH, YYSH; no follow-up requests. */
VQ_API int32_t VQ_CALL VQ_Jjsh(RedeemInput *input, TradeResult *result, VQHandle handle);
/* Conversion between two funds (type 150); no follow-up requests. */
VQ_API int32_t VQ_CALL VQ_Jjzh(ConvertInput *input, ConvertResult *result, VQHandle handle);
/* Cancellation of an order (type 160).  When its funds request fails, the
   order check still goes out, with the flag '0' and the first 40 bytes of
   the error text; the result is then the funds request's code, or the
   order check's when that fails as well. */
VQ_API int32_t VQ_CALL VQ_Jycd(CancelInput *input, TradeResult *result, VQHandle handle);

/* Queries.  Each sends one request and returns the number of answer rows
   (0 or more), then VQ_GetCxResult reads the rows one per call. */

/* Fund codes (type 110). */
VQ_API int32_t VQ_CALL VQ_Cxjjdm(CxjjdmInput *input, VQHandle handle);
/* Fund information (type 111). */
VQ_API int32_t VQ_CALL VQ_Cxjjxx(CxjjxxInput *input, VQHandle handle);
/* Fund information by business kind (type 112). */
VQ_API int32_t VQ_CALL VQ_Cxjyjjxx(CxjyjjxxInput *input, VQHandle handle);
/* Holdings (type 120). */
VQ_API int32_t VQ_CALL VQ_Jjgfcx(JjgfcxInput *input, VQHandle handle);
/* Orders (type 190). */
VQ_API int32_t VQ_CALL VQ_Jjwtcx(JjwtcxInput *input, VQHandle handle);
/* Trades (type 200). */
VQ_API int32_t VQ_CALL VQ_Jjcjcx(JjcjcxInput *input, VQHandle handle);
/* Registrar accounts (type 210). */
VQ_API int32_t VQ_CALL VQ_Cxtadm(CxtadmInput *input, VQHandle handle);
/* Counter information (type 240): returns 1 on success, whatever the row
   count; its answer is read by the call and not handed out. */
VQ_API int32_t VQ_CALL VQ_Cxgtgy(CxgtgyInput *input, VQHandle handle);
/* Trading accounts (type 250). */
VQ_API int32_t VQ_CALL VQ_Cxjyzh(CxjyzhInput *input, VQHandle handle);
/* Trading accounts of a fund, with the main one marked (type 260). */
VQ_API int32_t VQ_CALL VQ_Cxzjyzh(CxzjyzhInput *input, VQHandle handle);
/* All orders in a period (type 280). */
VQ_API int32_t VQ_CALL VQ_Qbwtcx(QbwtcxInput *input, VQHandle handle);
/* Dividends (type 290). */
VQ_API int32_t VQ_CALL VQ_Cxfhmx(CxfhmxInput *input, VQHandle handle);
/* Trades in a period (type 310). */
VQ_API int32_t VQ_CALL VQ_Jjjdcjcx(JjjdcjcxInput *input, VQHandle handle);
/* Reads the next answer record and repacks it into *result by the type of
   the query answered; other records (orders, VQAPI_Request of other types,
   error records) leave *result untouched.  Returns the record's length, 0
   when the answer is used up, or a negative code. */
VQ_API int32_t VQ_CALL VQ_GetCxResult(CxResult *result, VQHandle handle);
/* Funds query (type 101 for an account beginning with '0', 220 for '1';
   any other first character: VQ_ERR_FAILED, nothing sent).  Fills *output
   on success; returns the answer record's length or a negative code. */
VQ_API int32_t VQ_CALL VQ_JJZjcx(JJZjcxInput *input, JJZjcxOutput *output, VQHandle handle);

/* Account and password. */

/* Checks a funds password (type 102 for an account beginning with '0', 104
   for '1'; any other: VQ_ERR_FAILED, nothing sent).  Sets *output to '1'
   and returns the row count on success; a refusal gives VQ_ERR_FAILED and
   leaves *output as it was. */
VQ_API int32_t VQ_CALL VQ_CheckZjmm(CheckZjmmInput *input, char *output, VQHandle handle);
/* Sets an account's main trading account (type 270).  Flag '1' with the
   answer's text on success, '0' on failure; returns the record's length. */
VQ_API int32_t VQ_CALL VQ_Szzjyzh(SzzjyzhInput *input, SzzjyzhResult *result, VQHandle handle);
/* Request type 170 with its order-like answer; fills *result on success. */
VQ_API int32_t VQ_CALL VQ_Ztzfs(ZtzfsInput *input, ZtzfsResult *result, VQHandle handle);

#endif /* VEREZ_VEREZ_H */
