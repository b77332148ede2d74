// Texts of the request encoder, in GBK.
#pragma once

namespace verez::request {

// Messages of the encoder's own error answers (code 99999).
inline constexpr char kBadOperationMode[] =
    "\xb2\xd9\xd7\xf7\xb7\xbd\xca\xbd\xb7\xc7\xb7\xa8\xa3\xa1";  // 操作方式非法！
inline constexpr char kNotImplemented[] =
    "\xb9\xa6\xc4\xdc\xc9\xd0\xce\xb4\xca\xb5\xcf\xd6\xa3\xa1";  // 功能尚未实现！
// A null record or branch code, a branch code longer than 4 characters, or
// a text of the record that holds the separator byte 0x01.
inline constexpr char kBadArgument[] = "\xb2\xce\xca\xfd\xb7\xc7\xb7\xa8\xa3\xa1";  // 参数非法！
inline constexpr char kEncoderErrorCode[] = "99999";

// Joined to the last text of the bank requests 20, 21 and 22.
inline constexpr char kThirdPartyProduct[] = "\xb5\xda\xc8\xfd\xb7\xbd\xb2\xfa\xc6\xb7";  // 第三方产品

// The message of a multi-step request.
inline constexpr char kContractPrefix[] = "\xba\xcf\xcd\xac\xd0\xf2\xba\xc5\xca\xc7";  // 合同序号是
inline constexpr char kContractSuffix[] = "-->";
inline constexpr char kPending[] = "\xd5\xfd\xd4\xda\xb4\xa6\xc0\xed";  // 正在处理
inline constexpr char kTransferDone[] =
    "\xd7\xca\xbd\xf0\xbb\xae\xb2\xa6\xb3\xc9\xb9\xa6";  // 资金划拨成功
inline constexpr char kBalanceIs[] =
    "\xd2\xf8\xd0\xd0\xd3\xe0\xb6\xee\xca\xc7\xa3\xba";  // 银行余额是：
inline constexpr char kPasswordChanged[] =
    "\xd2\xf8\xd0\xd0\xb8\xfc\xc3\xdc\xb3\xc9\xb9\xa6";  // 银行更密成功
inline constexpr char kOutcomeIs[] = "\xb4\xa6\xc0\xed\xbd\xe1\xb9\xfb\xca\xc7:";  // 处理结果是:

static_assert(sizeof kBadOperationMode - 1 == 14);
static_assert(sizeof kNotImplemented - 1 == 14);
static_assert(sizeof kBadArgument - 1 == 10);
static_assert(sizeof kThirdPartyProduct - 1 == 10);
static_assert(sizeof kOutcomeIs - 1 == 11);

}  // namespace verez::request
