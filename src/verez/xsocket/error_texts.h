// Error answer texts that the library itself reports: a five-digit code, the
// separator 0x01 and a GBK message.  Callers treat 99998 as a lost
// connection.
#pragma once

namespace verez::errors {

// 99995 数据分组错误！ a run of the answer would reach 4096 bytes, or an answer
// does not fit the buffers it goes to
inline constexpr char kBadGrouping[] = "99995\x01\xca\xfd\xbe\xdd\xb7\xd6\xd7\xe9\xb4\xed\xce\xf3\xa3\xa1";
// 99996 没有查询结果！ a table answer completed without rows
inline constexpr char kNoResult[] = "99996\x01\xc3\xbb\xd3\xd0\xb2\xe9\xd1\xaf\xbd\xe1\xb9\xfb\xa3\xa1";
// 99997 请求超时！ no answer block for longer than the answer timeout
inline constexpr char kTimeout[] = "99997\x01\xc7\xeb\xc7\xf3\xb3\xac\xca\xb1\xa3\xa1";
// 99998 数据发送错误！ the request block could not be sent
inline constexpr char kSendFailed[] = "99998\x01\xca\xfd\xbe\xdd\xb7\xa2\xcb\xcd\xb4\xed\xce\xf3\xa3\xa1";
// 99998 连接已被断开！ the connection broke while the answer was awaited
inline constexpr char kConnectionLost[] = "99998\x01\xc1\xac\xbd\xd3\xd2\xd1\xb1\xbb\xb6\xcf\xbf\xaa\xa3\xa1";

inline constexpr unsigned kTimeoutCode = 99997;
inline constexpr unsigned kLostConnectionCode = 99998;
inline constexpr unsigned kEncoderErrorCode = 99999;

static_assert(sizeof kBadGrouping - 1 == 20);
static_assert(sizeof kNoResult - 1 == 20);
static_assert(sizeof kTimeout - 1 == 16);
static_assert(sizeof kSendFailed - 1 == 20);
static_assert(sizeof kConnectionLost - 1 == 20);

}  // namespace verez::errors
