/* The public header compiles as C, and its records have the same sizes in
   C as in C++ (the static assertions in the header run in both). */
#include <stddef.h>
#include <string.h>

#include "verez/verez.h"

int verez_header_in_c(void) {
  ServerAddr servers[3];
  RequestRecord request;
  AnswerRecord answer;
  PurchaseInput purchase;
  TradeResult result;
  memset(servers, 0, sizeof servers);
  memset(&request, 0, sizeof request);
  memset(&answer, 0, sizeof answer);
  memset(&purchase, 0, sizeof purchase);
  memset(&result, 0, sizeof result);
  request.request_type = VQ_REQ_FUND_CODES;
  return (int)(sizeof servers + sizeof request + sizeof answer + sizeof purchase +
               sizeof result + sizeof(GyInfo) + sizeof(Money));
}
