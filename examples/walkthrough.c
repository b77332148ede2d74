/* A counter program's session with VEREZ: connect, store the teller
   information, check a customer's funds password, buy a fund, list the
   orders, cancel the order, and disconnect.  It compiles as C (C99 and
   later) and as C++ (walkthrough.cpp includes this file).

     walkthrough [HOST [PORT]]      defaults: 127.0.0.1 7708

   Every record is a byte-packed struct from verez/verez.h; the comments say
   which fields each step fills and which the library writes back.  The
   customer is the simulator's demo account 000100000001 (password 111111),
   a counter account: its purchase and cancellation each run the order, a
   funds request and an order check.  Texts from the server are GBK; pipe
   the output through iconv -f GBK -t UTF-8 on a UTF-8 terminal. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <verez/verez.h>

static const char kAccount[] = "000100000001";
static const char kPassword[] = "111111";
static const char kFund[] = "110001";

/* Puts a text into a fixed slot of a record: NUL-terminated, cut to fit at
   a byte, which suits the fixed ASCII texts here.  A GBK text must be cut
   between characters, and an account, a password or an amount that does
   not fit is better refused than cut. */
static void put(char *slot, size_t size, const char *text) {
  size_t length = strlen(text);
  if (length > size - 1) length = size - 1;
  memset(slot, 0, size);
  memcpy(slot, text, length);
}
#define PUT(slot, text) put((slot), sizeof(slot), (text))

/* Steps that failed; the exit status is 1 when there was any. */
static int failures = 0;

/* The code of the error record that the connection's answer holds: the
   server's, or the library's own VQ_ANSWER_ERR_ codes; 0 when it holds
   none.  A request of type 99 sends nothing: it moves the answer cursor
   back to the first record (number 1, at offset 15), which VQAPI_Answer
   then hands out.  An error record is a bare header with a code. */
static int32_t error_code(VQHandle handle) {
  RequestRecord cursor;
  AnswerRecord answer;
  memset(&cursor, 0, sizeof cursor);
  memset(&answer, 0, sizeof answer);
  cursor.request_type = VQ_REQ_SET_CURSOR;
  cursor.body[0] = 1;
  (void)VQAPI_Request(&cursor, handle);
  if (VQAPI_Answer(&answer, handle) == VQ_ANSWER_HEADER_LEN && answer.result_code != 0)
    return answer.result_code;
  return 0;
}

/* Says on standard error that STEP failed with r, with the error record's
   code and the connection's error text when the request got an error
   answer (VQ_ERR_FAILED; after any other code the error text is an older
   one).  Returns 1 when the request went out but its answer did not come
   whole, so that it may have been carried out all the same: the
   connection was lost during it, or its answer timed out, broke off or
   could not be read. */
static int report(VQHandle handle, const char *step, int32_t r) {
  int32_t code;
  const char *text;
  ++failures;
  if (r != VQ_ERR_FAILED) {
    fprintf(stderr, "%s: failed (%d)\n", step, (int)r);
    return r == VQ_ERR_LOST;
  }
  code = error_code(handle);
  text = VQ_GetErrormsg(handle);
  if (code != 0)
    fprintf(stderr, "%s: failed (%d), error %d: %s\n", step, (int)r, (int)code, text ? text : "");
  else /* no error record (a later step of the call went through): its text alone */
    fprintf(stderr, "%s: failed (%d): %s\n", step, (int)r, text ? text : "");
  return code == VQ_ANSWER_ERR_TIMEOUT || code == VQ_ANSWER_ERR_LOST ||
         code == VQ_ANSWER_ERR_MALFORMED;
}

/* 2. Teller information: stored whole in the connection.  teller1 and
   teller2 go into the fund requests that carry the teller (password check,
   funds query, the funds step of an order), cut to 6 and 20 bytes; header1
   and header2 go into the header of every request block. */
static void store_teller(VQHandle handle) {
  GyInfo gy;
  memset(&gy, 0, sizeof gy);
  PUT(gy.teller1, "T01");
  PUT(gy.teller2, "TELLER-0001");
  PUT(gy.header1, "0001");
  PUT(gy.header2, "BRANCH0001");
  VQ_SetGyInfo(gy, handle);
}

/* 3. Check the customer's funds password.  The first character of the
   account selects the request: '0' sends the teller texts with it, '1' the
   account alone; anything else is VQ_ERR_FAILED.  ok becomes '1' on
   success and is left alone on a refusal. */
static int check_password(VQHandle handle) {
  CheckZjmmInput check;
  char ok = '0';
  int32_t r;
  memset(&check, 0, sizeof check);
  check.mode = '3'; /* operation mode character */
  PUT(check.account, kAccount);
  PUT(check.funds_password, kPassword);
  r = VQ_CheckZjmm(&check, &ok, handle);
  if (r < 0) {
    report(handle, "password check", r);
    return -1;
  }
  printf("password ok: %c\n", ok);
  return 0;
}

/* 4. Buy a fund.  One call, up to three requests: the purchase itself
   (type 130), then, for an account not beginning with '1', a funds request
   for the amount that the server's answer names (skipped when it is 0) and
   an order check that reports how the funds step went.  Returns the
   order's serial number, or -1 when the order request itself failed. */
static int32_t buy(VQHandle handle) {
  PurchaseInput order;
  TradeResult bought;
  int32_t r;
  memset(&order, 0, sizeof order);
  order.mode = '3';
  PUT(order.fund_code, kFund);
  PUT(order.account, kAccount);
  PUT(order.funds_password, kPassword);
  order.option = 'A';               /* must not be 0 */
  PUT(order.number1, "10000.00");   /* the amount; an empty number goes out as "0" */
  PUT(order.number2, "");           /* ... and reads "0" afterwards */
  PUT(order.text8, "20240101");
  PUT(order.business_code, "JJSG"); /* JJRG, YYRG, YYSG or JJSG, exactly */
  PUT(order.text20, "");
  bought.serial = 0;
  bought.done = 0;
  r = VQ_Jjmr(&order, &bought, handle);
  if (r < 0 && bought.done == 0) {
    /* The order request itself failed; bought was not written.  Refused,
       it was not placed; without a whole answer it may stand all the same,
       under a serial number not known here: placing it again could buy
       twice. */
    if (report(handle, "order", r))
      fprintf(stderr, "the order may have been placed: list the orders before placing it again\n");
    return -1;
  }
  /* bought.serial: the order's serial number.  bought.done: '1' when every
     step went through, '0' when the order stands but its funds request or
     order check failed (r is then that step's code). */
  printf("order %d, done %c\n", (int)bought.serial, bought.done);
  if (r < 0) {
    report(handle, "order: a follow-up step", r);
    fprintf(stderr, "order %d stands; whether its cash was taken shows in the funds query\n",
            (int)bought.serial);
  }
  return bought.serial;
}

/* 5. List the orders.  A query returns the number of rows; VQ_GetCxResult
   then hands out one row per call into the member of CxResult that belongs
   to the query (jjwt for VQ_Jjwtcx).  A query without rows fails with the
   error record VQ_ANSWER_ERR_NO_ROWS; any other failure says nothing about
   the orders. */
static void list_orders(VQHandle handle) {
  JjwtcxInput list;
  CxResult row;
  int32_t rows, i, r;
  memset(&list, 0, sizeof list);
  list.mode = '3';
  PUT(list.account, kAccount);
  PUT(list.fund_code, kFund);
  list.number = 0; /* 0: every order; a serial number: that order */
  rows = VQ_Jjwtcx(&list, handle);
  if (rows < 0 && !(rows == VQ_ERR_FAILED && error_code(handle) == VQ_ANSWER_ERR_NO_ROWS)) {
    report(handle, "order list", rows);
    return;
  }
  printf("%d order(s)\n", (int)(rows > 0 ? rows : 0));
  for (i = 0; i < rows; ++i) {
    r = VQ_GetCxResult(&row, handle);
    if (r <= 0) {
      if (r < 0) report(handle, "order list row", r);
      break;
    }
    printf("  %d %s %s amount %s: %s\n", (int)row.jjwt.lsh, row.jjwt.jjdm, row.jjwt.jylx,
           row.jjwt.wtje, row.jjwt.fsbz);
  }
}

/* 6. Cancel the order.  Like a purchase, a cancellation runs the cancel
   request (type 160), a funds request that gives back the order's amount,
   and the order check.  When the funds request fails, the order check
   still goes out (carrying the start of the error text) and r is the
   funds request's code with done '0'; whether the order is then cancelled
   and its amount given back is for the order list and the funds query to
   tell. */
static void cancel(VQHandle handle, int32_t serial) {
  CancelInput order;
  TradeResult cancelled;
  int32_t r;
  memset(&order, 0, sizeof order);
  order.mode = '3';
  PUT(order.fund_code, kFund);
  PUT(order.account, kAccount);
  PUT(order.funds_password, kPassword);
  order.serial = serial;
  cancelled.serial = 0;
  cancelled.done = 0;
  r = VQ_Jycd(&order, &cancelled, handle);
  if (r >= 0) {
    printf("cancelled %d, done %c\n", (int)cancelled.serial, cancelled.done);
  } else if (cancelled.done == 0) {
    /* The cancel request itself failed; cancelled was not written. */
    if (report(handle, "cancel", r))
      fprintf(stderr, "order %d may have been cancelled: list the orders before cancelling it again\n",
              (int)serial);
  } else {
    report(handle, "cancel: a follow-up step", r);
    fprintf(stderr, "the cancellation of order %d went out; whether it stands and its amount "
            "was given back shows in the orders and the funds query\n", (int)cancelled.serial);
  }
}

int main(int argc, char **argv) {
  const char *host = argc > 1 ? argv[1] : "127.0.0.1";
  const int port = argc > 2 ? atoi(argv[2]) : 7708;
  ServerAddr servers[3];
  int32_t slot = 0; /* a slot of the connection table, 0 to 99 */
  VQHandle handle = 0;
  int32_t serial;
  int i;

  /* 1. Connect.  VQAPI_InitSystem loads the companion library and fixes
     the answer timeout (seconds) once per process; when it returns 0 the
     companion was not found and connections keep an answer timeout of 0
     (the library then waits 5 seconds where it needs a bound).  A
     connection gets three server entries, tried in this order now and
     again whenever the connection is lost. */
  if (VQAPI_InitSystem(30) != 1)
    fprintf(stderr, "companion library DU20RAVA.DLL not loaded (see the activity log)\n");
  memset(servers, 0, sizeof servers);
  for (i = 0; i < 3; ++i) {
    PUT(servers[i].address, host);  /* dotted IPv4 */
    PUT(servers[i].protocol, "tcp");
    servers[i].port[0] = (uint8_t)(port & 0xFF); /* port, little-endian */
    servers[i].port[1] = (uint8_t)(port >> 8);
  }
  if (VQAPI_Connect_MT(servers, &handle, &slot) != VQ_OK) {
    fprintf(stderr, "no server answered at %s:%d (or no base key is set)\n", host, port);
    return 1;
  }
  /* The thread that will use the connection takes it (once per connect). */
  VQAPI_GetConnect_MT(&slot, &handle);
  printf("connected to %s:%d\n", host, port);

  store_teller(handle);
  serial = -1;
  if (check_password(handle) == 0) serial = buy(handle);
  if (serial > 0) {
    list_orders(handle);
    cancel(handle, serial);
  }

  /* 7. Disconnect: closes the socket and ends the connection. */
  VQAPI_Disconnect_MT(&slot);
  printf("disconnected\n");
  return serial > 0 && failures == 0 ? 0 : 1;
}
