/*
 * Puts a connection object into its unconnected state, gives its row area back at the end, and
 * files error texts as answers. The constructor maps the area before handing it to the record set.
 * An error text goes into the answer buffer and its flag into the incoming block; the two together
 * make an error answer.
 */
#include "verez/xsocket/xsocket.h"

#include <cstdio>
#include <cstring>

#include "verez/xsocket/activity_log.h"

namespace verez {

XSocket::XSocket(uint32_t timeout) {
  activity_log::ConnectionCreated();
  void *area = platform::ReserveMemory(kRowAreaSize);
  // A reservation that cannot be committed is released at once, so row_area ends up either wholly
  // committed or null.
  if (area != nullptr && !platform::CommitMemory(area, kRowAreaSize)) {
    platform::ReleaseMemory(area, kRowAreaSize);
    area = nullptr;
  }
  row_area = static_cast<unsigned char *>(area);
  records.UseRowArea(row_area, static_cast<uint32_t>(kRowAreaSize));
  std::memset(&gy_info, 0, sizeof gy_info);
  std::memset(servers, 0, sizeof servers);
  std::memset(error_text, 0, sizeof error_text);
  std::memset(protocol, 0, sizeof protocol);
  std::memset(ipx_address, 0, sizeof ipx_address);
  std::memset(out_block, 0, sizeof out_block);
  std::memset(in_block, 0, sizeof in_block);
  std::memset(send_buffer, 0, sizeof send_buffer);
  std::memset(resend_block, 0, sizeof resend_block);
  std::memset(base_key, 0, sizeof base_key);
  std::memset(session_key, 0, sizeof session_key);
  std::memset(local_node, 0, sizeof local_node);
  std::memset(answer_text, 0, sizeof answer_text);
  std::memset(field_buffer, 0, sizeof field_buffer);
  last_request_type = 0;
  state = -1;
  socket = platform::kNoSocket;
  answer_timeout = timeout;
  std::snprintf(first_branch, sizeof first_branch, "%4s", "____");
  std::snprintf(second_branch, sizeof second_branch, "%4s", "____");
  operation_mode = 0;
  // A new connection has no answer: VQAPI_Answer yields nothing until the
  // first request.
  answer_cursor = 1;
  answer_rows = 0;
  table_answer = 0;
  answer_length = 0;
}

XSocket::~XSocket() {
  platform::ReleaseMemory(row_area, kRowAreaSize);
  activity_log::ConnectionEnded();
}

void XSocket::SetErrorAnswer(const char *text) {
  size_t n = std::strlen(text);
  // At most one byte under kAnswerTextSize is kept: with 4096, a longer text keeps its first 4095
  // bytes, and the length fits the 16 bits of answer_length.
  if (n > kAnswerTextSize - 1) n = kAnswerTextSize - 1;
  std::memcpy(answer_text, text, n);
  answer_text[n] = '\0';
  answer_length = static_cast<uint16_t>(n);
  SetErrorFlag(1);
}

}  // namespace verez
