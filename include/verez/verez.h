/*
 * VEREZ: client library for trading open-end fund units through a remote
 * trading server.
 *
 * This header is the manual of the library's C interface.  It reads top to
 * bottom: conventions, result codes, the records that cross the boundary
 * (byte-packed, with their sizes and offsets checked at compile time), then
 * the exported functions grouped by subsystem.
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
 *    may be used by different threads at once.
 *  - The library starts no threads, installs no signal handlers and never
 *    changes the locale or the working directory of its host.
 *
 * Calling convention
 *  VQ_CALL is __stdcall on 32-bit Windows, the convention that .NET, Delphi
 *  and VB hosts declare by default; the DLL exports the functions under their
 *  undecorated names (through a .def file).  Everywhere else VQ_CALL is the
 *  platform's default C convention.
 */
#ifndef VEREZ_VEREZ_H
#define VEREZ_VEREZ_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define VQ_CALL __stdcall
#else
#define VQ_CALL
#endif

#if defined(_WIN32)
#if defined(VEREZ_BUILDING_LIBRARY)
#define VQ_EXPORT __declspec(dllexport)
#else
#define VQ_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define VQ_EXPORT __attribute__((visibility("default")))
#else
#define VQ_EXPORT
#endif

#ifdef __cplusplus
#define VQ_API extern "C" VQ_EXPORT
#define VQ_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define VQ_API extern VQ_EXPORT
#define VQ_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#include <stddef.h>

/* ------------------------------------------------------------------------ */
/* Result codes of the connection layer                                      */
/* ------------------------------------------------------------------------ */

/* These values never change meaning or number. */
#define VQ_OK 0                /* connected / success */
#define VQ_ERR_NO_SERVER (-1)  /* none of the three server entries answered;
                                  also the state of a connection not yet made */
#define VQ_ERR_FAILED (-4)     /* the request was not carried out (the answer
                                  holds the error record), the connection could
                                  not be created, or a bad argument */
#define VQ_ERR_RECONNECT (-5)  /* the connection had been lost and reconnecting
                                  to all three server entries failed */
#define VQ_ERR_LOST (-6)       /* the connection was lost during the request */
#define VQ_ERR_NO_HANDLE (-7)  /* no (live) handle given to a request */

/* Results of VQAPI_GetConnect_MT and VQAPI_Disconnect_MT. */
#define VQ_TAKEN 1             /* VQAPI_GetConnect_MT handed out the connection */
#define VQ_DISCONNECTED 2      /* VQAPI_Disconnect_MT ended the connection */
#define VQ_REFUSED (-1)        /* slot not in the required state, or out of range */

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

/* Teller information, 84 bytes, stored whole in a connection. */
typedef struct GyInfo {
  uint8_t reserved[4];  /* stored, never read by the library */
  char teller1[8];      /* first teller text: into fund requests at offset 15 */
  char teller2[32];     /* second teller text: into fund requests at offset 22 */
  char header1[8];      /* first 4 bytes go into every request block header */
  char header2[32];     /* first 10 bytes go into every request block header */
} GyInfo;

/* An amount in ten-thousandths of a unit, 8 bytes: low word first.  A
   negative amount of magnitude M (high word H, low word L) is stored as
   high = ~H, low = -L mod 2^32. */
typedef struct Money {
  uint32_t low;
  uint32_t high;
} Money;

#pragma pack(pop)

/* An amount in thousandths of a unit; a negative magnitude m is stored as ~m. */
typedef int32_t SmallMoney;

VQ_STATIC_ASSERT(sizeof(ServerAddr) == 37, "ServerAddr is 37 bytes");
VQ_STATIC_ASSERT(offsetof(ServerAddr, network) == 0, "ServerAddr.network");
VQ_STATIC_ASSERT(offsetof(ServerAddr, address) == 9, "ServerAddr.address");
VQ_STATIC_ASSERT(offsetof(ServerAddr, protocol) == 29, "ServerAddr.protocol");
VQ_STATIC_ASSERT(offsetof(ServerAddr, port) == 33, "ServerAddr.port");

VQ_STATIC_ASSERT(sizeof(GyInfo) == 84, "GyInfo is 84 bytes");
VQ_STATIC_ASSERT(offsetof(GyInfo, reserved) == 0, "GyInfo.reserved");
VQ_STATIC_ASSERT(offsetof(GyInfo, teller1) == 4, "GyInfo.teller1");
VQ_STATIC_ASSERT(offsetof(GyInfo, teller2) == 12, "GyInfo.teller2");
VQ_STATIC_ASSERT(offsetof(GyInfo, header1) == 44, "GyInfo.header1");
VQ_STATIC_ASSERT(offsetof(GyInfo, header2) == 52, "GyInfo.header2");

VQ_STATIC_ASSERT(sizeof(Money) == 8, "Money is 8 bytes");
VQ_STATIC_ASSERT(offsetof(Money, low) == 0, "Money.low");
VQ_STATIC_ASSERT(offsetof(Money, high) == 4, "Money.high");
VQ_STATIC_ASSERT(sizeof(SmallMoney) == 4, "SmallMoney is 4 bytes");

/* @@RECORDS@@ later records are added above this line */

/* ------------------------------------------------------------------------ */
/* Library and connections                                                   */
/* ------------------------------------------------------------------------ */

/* Loads the companion library "DU20RAVA.DLL" (entry "TxmmJiami") and fixes
   the answer timeout, in seconds, of every connection made afterwards.
   Returns 1 when initialised (now or earlier; a later call keeps the first
   timeout), 0 when the companion library or its entry cannot be loaded (the
   call may be repeated).  Connecting does not require it: without it,
   connections get an answer timeout of 0. */
VQ_API int32_t VQ_CALL VQAPI_InitSystem(uint32_t timeout);

/* Opens a connection into *slot (0 to 99), trying the three entries of
   servers[] in order.  Returns 0 and writes the handle; -1 when no entry
   answered (handle set to 0, slot unchanged); -4 when the connection cannot
   be created, when 100 connections are live, when a pointer is null or the
   slot is outside 0 to 99 (nothing written, nothing created). */
VQ_API int32_t VQ_CALL VQAPI_Connect_MT(const ServerAddr *servers, VQHandle *handle,
                                        const int32_t *slot);

/* Hands the connection of *slot to the calling thread, once per connect.
   Returns 1 and writes *handle; -1 when the slot is not in state
   "connected, not yet taken", is out of range, or a pointer is null. */
VQ_API int32_t VQ_CALL VQAPI_GetConnect_MT(const int32_t *slot, VQHandle *handle);

/* Closes and destroys the connection of *slot.  Returns 2; -1 when the slot
   holds no live connection (never used, already disconnected, released with
   VQ_Release, out of range, or a null pointer). */
VQ_API int32_t VQ_CALL VQAPI_Disconnect_MT(const int32_t *slot);

/* Ends a connection by its handle: closes its socket and frees it.  A handle
   that is 0 or not live changes nothing.  Always returns 0. */
VQ_API int32_t VQ_CALL VQ_Release(VQHandle handle);

/* The connection's error text: the message of the last error record read
   with VQAPI_Answer, NUL-terminated GBK, valid until the connection ends.
   Null for handle 0 or a handle that is not live. */
VQ_API const char *VQ_CALL VQ_GetErrormsg(VQHandle handle);

/* Stores the teller information in the connection (all 84 bytes).  Returns 0;
   -1 when the handle is 0 or not live. */
VQ_API int32_t VQ_CALL VQ_SetGyInfo(GyInfo info, VQHandle handle);

/* @@EXPORTS@@ later exports are added above this line */

/* ------------------------------------------------------------------------ */
/* Money conversions                                                         */
/* ------------------------------------------------------------------------ */

/* Text to value (both conversions).
   - Only the first 50 characters are read (the text ends at its NUL or after
     50 characters): a longer text converts as its first 50, and a buffer
     without a NUL is never read past its 50th byte.
   - Sign and integer part by atol's rules: leading blanks (space, \t, \n,
     \v, \f, \r) skipped; a "-" there, at the start or after the blanks,
     makes the amount negative and counts as a blank; an optional "+"; then
     the digits up to the first other character.  No digits give 0.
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
   VQAPI_MoneyToStr again. */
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

#endif /* VEREZ_VEREZ_H */
