"""The ctypes mirror of include/verez/verez.h.

Written by python/tools/gen_mirror.py from the header; do not edit.  The
layout test compares it with the header and with a C compilation of it.
"""
from ctypes import (POINTER, Structure, Union, c_char, c_char_p, c_int32, c_size_t,
                    c_uint8, c_uint16, c_uint32)

# Integer constants of the header.
VQ_OK = 0
VQ_ERR_NO_SERVER = -1
VQ_ERR_FAILED = -4
VQ_ERR_RECONNECT = -5
VQ_ERR_LOST = -6
VQ_ERR_NO_HANDLE = -7
VQ_ERR_BUSY = -8
VQ_TAKEN = 1
VQ_DISCONNECTED = 2
VQ_REFUSED = -1
VQ_ANSWER_ERR_MALFORMED = 99995
VQ_ANSWER_ERR_NO_ROWS = 99996
VQ_ANSWER_ERR_TIMEOUT = 99997
VQ_ANSWER_ERR_LOST = 99998
VQ_ANSWER_ERR_REFUSED = 99999
VQ_SLOT_COUNT = 100
VQ_REQUEST_RECORD_SIZE = 170
VQ_REQUEST_BODY_OFFSET = 15
VQ_BRANCH_CODE_MAX = 4
VQ_REQ_EXCHANGES = 0
VQ_REQ_CURRENCIES = 1
VQ_REQ_BANKS = 2
VQ_REQ_SECURITIES = 3
VQ_REQ_ORDER = 4
VQ_REQ_SHAREHOLDER_CODES = 5
VQ_REQ_SHAREHOLDER_INFO = 6
VQ_REQ_QUOTE = 7
VQ_REQ_MAX_QUANTITY = 8
VQ_REQ_SHAREHOLDER_ORDER = 9
VQ_REQ_CANCEL_ORDER = 10
VQ_REQ_ACTION_4900 = 11
VQ_REQ_FUNDS_BALANCE = 12
VQ_REQ_POSITIONS = 13
VQ_REQ_ORDERS_TODAY = 14
VQ_REQ_ORDER_HISTORY = 15
VQ_REQ_TRADES = 16
VQ_REQ_ALLOTMENTS = 17
VQ_REQ_STATEMENT = 18
VQ_REQ_STATEMENT_HISTORY = 19
VQ_REQ_BANK_TRANSFER = 20
VQ_REQ_BANK_BALANCE = 21
VQ_REQ_BANK_PASSWORD = 22
VQ_REQ_BANK_TRANSFER_RECORDS = 23
VQ_REQ_FUNDS_AVAILABLE = 24
VQ_REQ_SHAREHOLDER_TOTALS = 25
VQ_REQ_ORDER_ESTIMATE = 26
VQ_REQ_ACTION_4903 = 27
VQ_REQ_FUNDS_FLOW = 28
VQ_REQ_ACTION_2930 = 29
VQ_REQ_BRANCHES = 30
VQ_REQ_SET_CURSOR = 99
VQ_REQ_FUNDS_QUERY_TELLER = 101
VQ_REQ_PASSWORD_CHECK_TELLER = 102
VQ_REQ_FUNDS_DEBIT = 103
VQ_REQ_PASSWORD_CHECK = 104
VQ_REQ_FUNDS_CREDIT = 105
VQ_REQ_FUND_CODES = 110
VQ_REQ_FUND_INFO = 111
VQ_REQ_FUND_TRADE_INFO = 112
VQ_REQ_FUND_HOLDINGS = 120
VQ_REQ_FUND_PURCHASE = 130
VQ_REQ_FUND_REDEMPTION = 140
VQ_REQ_FUND_PURCHASE_KH = 142
VQ_REQ_FUND_CONVERSION = 150
VQ_REQ_FUND_CANCEL = 160
VQ_REQ_FUND_ZTZFS = 170
VQ_REQ_FUND_ORDERS = 190
VQ_REQ_FUND_TRADES = 200
VQ_REQ_FUND_TA_ACCOUNTS = 210
VQ_REQ_FUNDS_QUERY = 220
VQ_REQ_ORDER_CHECK = 230
VQ_REQ_COUNTER_INFO = 240
VQ_REQ_TRADING_ACCOUNTS = 250
VQ_REQ_MAIN_ACCOUNTS = 260
VQ_REQ_SET_MAIN_ACCOUNT = 270
VQ_REQ_FUND_ALL_ORDERS = 280
VQ_REQ_FUND_DIVIDENDS = 290
VQ_REQ_FUND_PERIOD_TRADES = 310
VQ_ANSWER_HEADER_LEN = 15
VQ_ANSWER_MAX_LEN = 264
VQ_ANSWER_ERROR_MESSAGE_OFFSET = 15
VQ_ANSWER_ERROR_MESSAGE_SIZE = 100
VQ_ANSWER_MIN_SIZE = 115
VQ_ANSWER_LEN_0 = 37
VQ_ANSWER_LEN_1 = 30
VQ_ANSWER_LEN_2 = 43
VQ_ANSWER_LEN_3 = 53
VQ_ANSWER_LEN_4 = 34
VQ_ANSWER_LEN_5 = 60
VQ_ANSWER_LEN_6 = 60
VQ_ANSWER_LEN_7 = 153
VQ_ANSWER_LEN_8 = 19
VQ_ANSWER_LEN_9 = 34
VQ_ANSWER_LEN_10 = 15
VQ_ANSWER_LEN_11 = 15
VQ_ANSWER_LEN_12 = 45
VQ_ANSWER_LEN_13 = 144
VQ_ANSWER_LEN_14 = 120
VQ_ANSWER_LEN_15 = 109
VQ_ANSWER_LEN_16 = 123
VQ_ANSWER_LEN_17 = 113
VQ_ANSWER_LEN_18 = 170
VQ_ANSWER_LEN_19 = 168
VQ_ANSWER_LEN_20 = 95
VQ_ANSWER_LEN_21 = 95
VQ_ANSWER_LEN_22 = 95
VQ_ANSWER_LEN_23 = 85
VQ_ANSWER_LEN_24 = 23
VQ_ANSWER_LEN_25 = 31
VQ_ANSWER_LEN_26 = 27
VQ_ANSWER_LEN_27 = 15
VQ_ANSWER_LEN_28 = 89
VQ_ANSWER_LEN_29 = 15
VQ_ANSWER_LEN_30 = 47
VQ_ANSWER_LEN_101 = 51
VQ_ANSWER_LEN_102 = 16
VQ_ANSWER_LEN_103 = 15
VQ_ANSWER_LEN_104 = 16
VQ_ANSWER_LEN_105 = 15
VQ_ANSWER_LEN_110 = 212
VQ_ANSWER_LEN_111 = 183
VQ_ANSWER_LEN_112 = 175
VQ_ANSWER_LEN_120 = 139
VQ_ANSWER_LEN_130 = 81
VQ_ANSWER_LEN_140 = 81
VQ_ANSWER_LEN_142 = 81
VQ_ANSWER_LEN_150 = 68
VQ_ANSWER_LEN_160 = 81
VQ_ANSWER_LEN_170 = 81
VQ_ANSWER_LEN_190 = 216
VQ_ANSWER_LEN_200 = 222
VQ_ANSWER_LEN_210 = 65
VQ_ANSWER_LEN_220 = 51
VQ_ANSWER_LEN_230 = 15
VQ_ANSWER_LEN_240 = 126
VQ_ANSWER_LEN_250 = 28
VQ_ANSWER_LEN_260 = 30
VQ_ANSWER_LEN_270 = 29
VQ_ANSWER_LEN_280 = 264
VQ_ANSWER_LEN_290 = 210
VQ_ANSWER_LEN_310 = 222


class ServerAddr(Structure):
    _pack_ = 1
    _fields_ = [
        ("network", c_char * 9),
        ("address", c_char * 20),
        ("protocol", c_char * 4),
        ("port", c_uint8 * 4),
    ]


class GyInfo(Structure):
    _pack_ = 1
    _fields_ = [
        ("reserved", c_uint8 * 4),
        ("teller1", c_char * 8),
        ("teller2", c_char * 32),
        ("header1", c_char * 8),
        ("header2", c_char * 32),
    ]


class Money(Structure):
    _pack_ = 1
    _fields_ = [
        ("low", c_uint32),
        ("high", c_uint32),
    ]


class RequestRecord(Structure):
    _pack_ = 1
    _fields_ = [
        ("reserved", c_uint8 * 6),
        ("request_type", c_uint32),
        ("operation_mode", c_uint8),
        ("reserved2", c_uint8 * 4),
        ("body", c_uint8 * 155),
    ]


class AnswerRecord(Structure):
    _pack_ = 1
    _fields_ = [
        ("length", c_uint16),
        ("not_written1", c_uint8 * 2),
        ("number", c_uint16),
        ("request_type", c_uint32),
        ("not_written2", c_uint8),
        ("result_code", c_int32),
        ("payload", c_uint8 * 249),
    ]


class TradeResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("serial", c_int32),
        ("done", c_char),
    ]


class ConvertResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("serial", c_int32),
        ("not_written", c_uint8 * 40),
        ("done", c_char),
    ]


class PurchaseInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("fund_code", c_char * 7),
        ("account", c_char * 14),
        ("funds_password", c_char * 20),
        ("option", c_char),
        ("number1", c_char * 19),
        ("number2", c_char * 19),
        ("text8", c_char * 9),
        ("business_code", c_char * 5),
        ("text20", c_char * 21),
    ]


class PurchaseKhInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("fund_code", c_char * 7),
        ("account", c_char * 14),
        ("funds_password", c_char * 20),
        ("text20_1", c_char * 21),
        ("option", c_char),
        ("number", c_char * 19),
        ("business_code", c_char * 5),
        ("text20_2", c_char * 21),
    ]


class RedeemInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("fund_code", c_char * 7),
        ("account", c_char * 14),
        ("not_used", c_uint8 * 20),
        ("option1", c_char),
        ("number1", c_char * 19),
        ("number2", c_char * 19),
        ("option2", c_char),
        ("text4", c_char * 5),
        ("text8", c_char * 9),
        ("business_code", c_char * 5),
        ("text20", c_char * 21),
    ]


class ConvertInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("fund_code", c_char * 7),
        ("account", c_char * 14),
        ("not_used1", c_uint8 * 20),
        ("number", c_char * 18),
        ("not_used2", c_uint8),
        ("target_fund_code", c_char * 7),
    ]


class CancelInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("fund_code", c_char * 7),
        ("account", c_char * 14),
        ("funds_password", c_char * 20),
        ("serial", c_int32),
    ]


class CxjjdmInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("fund_code", c_char * 7),
        ("option", c_char),
    ]


class CxjjxxInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("fund_code", c_char * 7),
    ]


class CxjyjjxxInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("fund_code", c_char * 7),
        ("text4", c_char * 5),
    ]


class JjgfcxInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("account", c_char * 14),
        ("fund_code", c_char * 7),
        ("option", c_char),
    ]


class JjwtcxInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("account", c_char * 14),
        ("fund_code", c_char * 7),
        ("number", c_int32),
    ]


class JjcjcxInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("account", c_char * 14),
        ("text8", c_char * 9),
    ]


class CxtadmInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("fund_code", c_char * 7),
        ("account", c_char * 14),
    ]


class CxgtgyInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("text2", c_char * 3),
    ]


class CxjyzhInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("account", c_char * 14),
    ]


class CxzjyzhInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("fund_code", c_char * 7),
        ("account", c_char * 14),
    ]


class QbwtcxInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("text8_1", c_char * 9),
        ("text8_2", c_char * 9),
        ("account", c_char * 14),
        ("fund_code", c_char * 7),
    ]


class CxfhmxInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("fund_code", c_char * 7),
        ("account", c_char * 14),
        ("option", c_char),
        ("text8_1", c_char * 9),
        ("text8_2", c_char * 9),
    ]


class JjjdcjcxInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("text8_1", c_char * 9),
        ("text8_2", c_char * 9),
        ("account", c_char * 14),
    ]


class CxjjdmResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("jjdm", c_char * 7),
        ("jjmc", c_char * 9),
        ("ztbz", c_char),
        ("empty", c_char * 9),
        ("fxzs", c_char * 19),
        ("fxjg", c_char * 19),
        ("jjjg", c_char * 19),
        ("grzdrgje", c_char * 19),
        ("frzdrgje", c_char * 19),
        ("zdcyfe", c_char * 19),
        ("zgshfe", c_char * 19),
        ("grzgcybl", c_char * 19),
        ("frzgcybl", c_char * 19),
    ]


class CxjjxxResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("jjdm", c_char * 7),
        ("djgsjc", c_char * 9),
        ("jjmc", c_char * 9),
        ("ztbz", c_char),
        ("fxzs", c_char * 19),
        ("fxjg", c_char * 19),
        ("jjjg", c_char * 19),
        ("grzdrgje", c_char * 19),
        ("frzdrgje", c_char * 19),
        ("zdcyfe", c_char * 19),
        ("zgshfe", c_char * 19),
        ("sffs", c_char * 9),
    ]


class CxjyjjxxResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("jjdm", c_char * 7),
        ("djgsjc", c_char * 9),
        ("jjmc", c_char * 9),
        ("ztbz", c_char),
        ("fxzs", c_char * 19),
        ("jylxmc", c_char * 30),
        ("grzdfss", c_char * 19),
        ("frzdfss", c_char * 19),
        ("fxjg", c_char * 19),
        ("jjjg", c_char * 19),
        ("sffs", c_char * 9),
    ]


class JjgfcxResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("tadm", c_char * 13),
        ("jjdm", c_char * 7),
        ("jjmc", c_char * 9),
        ("zrgfye", c_char * 19),
        ("gfye", c_char * 19),
        ("gfkys", c_char * 19),
        ("gfycdjs", c_char * 19),
        ("zqsz", c_char * 19),
    ]


class JjwtcxResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("jjdm", c_char * 7),
        ("tadm", c_char * 13),
        ("jyzh", c_char * 13),
        ("lsh", c_int32),
        ("jylx", c_char * 30),
        ("wtje", c_char * 19),
        ("wtsl", c_char * 19),
        ("wtsj", c_char * 9),
        ("shfs", c_char * 5),
        ("fsbz", c_char * 41),
        ("hfbz", c_char * 41),
    ]


class QbwtcxResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("jjdm", c_char * 7),
        ("tadm", c_char * 13),
        ("jyzh", c_char * 13),
        ("lsh", c_int32),
        ("jylx", c_char * 30),
        ("wtje", c_char * 19),
        ("wtsl", c_char * 19),
        ("wtsj", c_char * 9),
        ("shfs", c_char * 5),
        ("fsbz", c_char * 41),
        ("hfbz", c_char * 41),
        ("wterrinfo", c_char * 30),
        ("wtrq", c_char * 9),
        ("jjmc", c_char * 9),
    ]


class JjcjcxResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("tadm", c_char * 13),
        ("jyzh", c_char * 13),
        ("zjzh", c_char * 14),
        ("jjmc", c_char * 9),
        ("jjdm", c_char * 7),
        ("wtrq", c_char * 9),
        ("lsh", c_int32),
        ("wtsl", c_char * 19),
        ("wtje", c_char * 19),
        ("cjrq", c_char * 9),
        ("cjsl", c_char * 19),
        ("cjje", c_char * 19),
        ("cjjg", c_char * 19),
        ("jylx", c_char * 30),
        ("errcode", c_int32),
    ]


class CxtadmResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("zhzt", c_char),
        ("tadm", c_char * 13),
        ("gdxm", c_char * 17),
        ("zjhm", c_char * 19),
    ]


class CxjyzhResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("jyzh", c_char * 13),
    ]


class CxzjyzhResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("jyzh", c_char * 13),
        ("mainjyzh", c_char * 2),
    ]


class CxfhmxResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("not_written", c_uint8 * 15),
        ("fhrq", c_char * 9),
        ("jjdm", c_char * 7),
        ("jjmc", c_char * 9),
        ("fhdjgs", c_char * 19),
        ("djgsdm", c_char * 3),
        ("zjzh", c_char * 14),
        ("tadm", c_char * 13),
        ("yybdm", c_char * 5),
        ("city", c_char * 5),
        ("fhbz", c_char),
        ("fhje", c_char * 19),
        ("fhgs", c_char * 19),
        ("fhbl", c_char * 7),
        ("mgfhje", c_char * 19),
        ("sxf", c_char * 19),
        ("yhs", c_char * 9),
        ("zf1", c_char * 9),
        ("zf2", c_char * 9),
    ]


class CxResult(Union):
    _pack_ = 1
    _fields_ = [
        ("jjdm", CxjjdmResult),
        ("jjxx", CxjjxxResult),
        ("jyjjxx", CxjyjjxxResult),
        ("jjgf", JjgfcxResult),
        ("jjwt", JjwtcxResult),
        ("qbwt", QbwtcxResult),
        ("jjcj", JjcjcxResult),
        ("tadm", CxtadmResult),
        ("jyzh", CxjyzhResult),
        ("zjyzh", CxzjyzhResult),
        ("fhmx", CxfhmxResult),
        ("bytes", c_uint8 * 249),
    ]


class JJZjcxInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("account", c_char * 14),
        ("funds_password", c_char * 20),
        ("option", c_char),
        ("text20", c_char * 21),
    ]


class JJZjcxOutput(Structure):
    _pack_ = 1
    _fields_ = [
        ("field1", c_char * 18),
        ("field2", c_char * 18),
    ]


class CheckZjmmInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("account", c_char * 14),
        ("funds_password", c_char * 20),
    ]


class SzzjyzhInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("fund_code", c_char * 7),
        ("account", c_char * 14),
        ("text12", c_char * 13),
    ]


class SzzjyzhResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("field1", c_char * 14),
        ("done", c_char),
    ]


class ZtzfsInput(Structure):
    _pack_ = 1
    _fields_ = [
        ("mode", c_char),
        ("fund_code", c_char * 7),
        ("account", c_char * 14),
        ("not_used", c_uint8 * 41),
        ("option", c_char),
        ("text6", c_char * 7),
    ]


class ZtzfsResult(Structure):
    _pack_ = 1
    _fields_ = [
        ("serial", c_int32),
        ("field2", c_char * 13),
        ("field3", c_char * 19),
        ("field4", c_char * 3),
        ("field5", c_char * 5),
        ("done", c_char),
    ]


# Records in header order, for the layout test.
RECORDS = (
    ServerAddr,
    GyInfo,
    Money,
    RequestRecord,
    AnswerRecord,
    TradeResult,
    ConvertResult,
    PurchaseInput,
    PurchaseKhInput,
    RedeemInput,
    ConvertInput,
    CancelInput,
    CxjjdmInput,
    CxjjxxInput,
    CxjyjjxxInput,
    JjgfcxInput,
    JjwtcxInput,
    JjcjcxInput,
    CxtadmInput,
    CxgtgyInput,
    CxjyzhInput,
    CxzjyzhInput,
    QbwtcxInput,
    CxfhmxInput,
    JjjdcjcxInput,
    CxjjdmResult,
    CxjjxxResult,
    CxjyjjxxResult,
    JjgfcxResult,
    JjwtcxResult,
    QbwtcxResult,
    JjcjcxResult,
    CxtadmResult,
    CxjyzhResult,
    CxzjyzhResult,
    CxfhmxResult,
    CxResult,
    JJZjcxInput,
    JJZjcxOutput,
    CheckZjmmInput,
    SzzjyzhInput,
    SzzjyzhResult,
    ZtzfsInput,
    ZtzfsResult,
)

# Exported functions: name, result type, (parameter name, type) pairs.
FUNCTIONS = (
    ("VQAPI_InitSystem", c_int32, (("timeout", c_uint32),)),
    ("VQAPI_Connect_MT", c_int32, (("servers", POINTER(ServerAddr)), ("handle", POINTER(c_size_t)), ("slot", POINTER(c_int32)),)),
    ("VQAPI_GetConnect_MT", c_int32, (("slot", POINTER(c_int32)), ("handle", POINTER(c_size_t)),)),
    ("VQAPI_Disconnect_MT", c_int32, (("slot", POINTER(c_int32)),)),
    ("VQ_Release", c_int32, (("handle", c_size_t),)),
    ("VQ_GetErrormsg", c_char_p, (("handle", c_size_t),)),
    ("VQ_SetGyInfo", c_int32, (("info", GyInfo), ("handle", c_size_t),)),
    ("VQAPI_Request", c_int32, (("record", POINTER(RequestRecord)), ("handle", c_size_t),)),
    ("VQAPI_Request_fzdm", c_int32, (("record", POINTER(RequestRecord)), ("first_branch", c_char_p), ("second_branch", c_char_p), ("handle", c_size_t),)),
    ("VQAPI_Answer", c_int32, (("record", POINTER(AnswerRecord)), ("handle", c_size_t),)),
    ("VQAPI_MoneyToStr", c_char_p, (("value", Money),)),
    ("VQAPI_SmallMoneyToStr", c_char_p, (("value", c_int32),)),
    ("VQAPI_StrToMoney", None, (("text", c_char_p), ("out", POINTER(Money)),)),
    ("VQAPI_StrToSmallMoney", None, (("text", c_char_p), ("out", POINTER(c_int32)),)),
    ("VQ_Jjmr", c_int32, (("input", POINTER(PurchaseInput)), ("result", POINTER(TradeResult)), ("handle", c_size_t),)),
    ("VQ_Jjmrkh", c_int32, (("input", POINTER(PurchaseKhInput)), ("result", POINTER(TradeResult)), ("handle", c_size_t),)),
    ("VQ_Jjsh", c_int32, (("input", POINTER(RedeemInput)), ("result", POINTER(TradeResult)), ("handle", c_size_t),)),
    ("VQ_Jjzh", c_int32, (("input", POINTER(ConvertInput)), ("result", POINTER(ConvertResult)), ("handle", c_size_t),)),
    ("VQ_Jycd", c_int32, (("input", POINTER(CancelInput)), ("result", POINTER(TradeResult)), ("handle", c_size_t),)),
    ("VQ_Cxjjdm", c_int32, (("input", POINTER(CxjjdmInput)), ("handle", c_size_t),)),
    ("VQ_Cxjjxx", c_int32, (("input", POINTER(CxjjxxInput)), ("handle", c_size_t),)),
    ("VQ_Cxjyjjxx", c_int32, (("input", POINTER(CxjyjjxxInput)), ("handle", c_size_t),)),
    ("VQ_Jjgfcx", c_int32, (("input", POINTER(JjgfcxInput)), ("handle", c_size_t),)),
    ("VQ_Jjwtcx", c_int32, (("input", POINTER(JjwtcxInput)), ("handle", c_size_t),)),
    ("VQ_Jjcjcx", c_int32, (("input", POINTER(JjcjcxInput)), ("handle", c_size_t),)),
    ("VQ_Cxtadm", c_int32, (("input", POINTER(CxtadmInput)), ("handle", c_size_t),)),
    ("VQ_Cxgtgy", c_int32, (("input", POINTER(CxgtgyInput)), ("handle", c_size_t),)),
    ("VQ_Cxjyzh", c_int32, (("input", POINTER(CxjyzhInput)), ("handle", c_size_t),)),
    ("VQ_Cxzjyzh", c_int32, (("input", POINTER(CxzjyzhInput)), ("handle", c_size_t),)),
    ("VQ_Qbwtcx", c_int32, (("input", POINTER(QbwtcxInput)), ("handle", c_size_t),)),
    ("VQ_Cxfhmx", c_int32, (("input", POINTER(CxfhmxInput)), ("handle", c_size_t),)),
    ("VQ_Jjjdcjcx", c_int32, (("input", POINTER(JjjdcjcxInput)), ("handle", c_size_t),)),
    ("VQ_GetCxResult", c_int32, (("result", POINTER(CxResult)), ("handle", c_size_t),)),
    ("VQ_JJZjcx", c_int32, (("input", POINTER(JJZjcxInput)), ("output", POINTER(JJZjcxOutput)), ("handle", c_size_t),)),
    ("VQ_CheckZjmm", c_int32, (("input", POINTER(CheckZjmmInput)), ("output", POINTER(c_char)), ("handle", c_size_t),)),
    ("VQ_Szzjyzh", c_int32, (("input", POINTER(SzzjyzhInput)), ("result", POINTER(SzzjyzhResult)), ("handle", c_size_t),)),
    ("VQ_Ztzfs", c_int32, (("input", POINTER(ZtzfsInput)), ("result", POINTER(ZtzfsResult)), ("handle", c_size_t),)),
)

# Body fields of each request type: (record offset, kind, slot width).
# A text or numeric slot listed without a width in the header runs to the
# end of the record.
REQUEST_FIELDS = {
    VQ_REQ_EXCHANGES: (),
    VQ_REQ_CURRENCIES: (),
    VQ_REQ_BANKS: (),
    VQ_REQ_SECURITIES: (),
    VQ_REQ_ORDER: ((15, 'char', 1), (16, 'text', 13), (29, 'char', 1), (30, 'text', 8), (38, 'text', 9), (47, 'text', 123),),
    VQ_REQ_SHAREHOLDER_CODES: ((15, 'char', 1), (16, 'char', 1), (17, 'text', 31), (48, 'text', 122),),
    VQ_REQ_SHAREHOLDER_INFO: ((15, 'char', 1), (16, 'char', 1), (17, 'text', 13), (30, 'char', 1),),
    VQ_REQ_QUOTE: ((15, 'char', 1), (16, 'text', 11), (27, 'text', 143),),
    VQ_REQ_MAX_QUANTITY: ((15, 'char', 1), (16, 'text', 11), (27, 'text', 8), (35, 'text', 135),),
    VQ_REQ_SHAREHOLDER_ORDER: ((15, 'char', 1), (16, 'text', 11), (27, 'char', 1), (28, 'text', 8), (36, 'text', 9), (45, 'text', 9), (54, 'text', 116),),
    VQ_REQ_CANCEL_ORDER: ((15, 'char', 1), (16, 'char', 1), (17, 'text', 11), (28, 'text', 7), (35, 'text', 135),),
    VQ_REQ_ACTION_4900: ((15, 'char', 1), (16, 'text', 11), (27, 'text', 11), (38, 'text', 132),),
    VQ_REQ_FUNDS_BALANCE: ((15, 'char', 1), (16, 'text', 154),),
    VQ_REQ_POSITIONS: ((15, 'char', 1), (16, 'char', 1), (17, 'char', 1), (18, 'text', 13), (31, 'char', 1), (32, 'text', 138),),
    VQ_REQ_ORDERS_TODAY: ((15, 'char', 1), (16, 'char', 1), (17, 'char', 1), (18, 'text', 13), (31, 'char', 1), (32, 'text', 8), (40, 'text', 130),),
    VQ_REQ_ORDER_HISTORY: ((15, 'char', 1), (16, 'char', 1), (17, 'text', 13), (30, 'char', 1), (31, 'text', 8), (39, 'text', 9), (48, 'text', 9), (57, 'numeric', 113),),
    VQ_REQ_TRADES: ((15, 'char', 1), (16, 'char', 1), (17, 'text', 13), (30, 'char', 1), (31, 'char', 1), (32, 'text', 8), (40, 'text', 130),),
    VQ_REQ_ALLOTMENTS: ((15, 'char', 1), (16, 'char', 1), (17, 'text', 153),),
    VQ_REQ_STATEMENT: ((15, 'char', 1), (16, 'char', 1), (17, 'text', 13), (30, 'char', 1), (31, 'text', 8), (39, 'text', 9), (48, 'text', 9), (57, 'numeric', 9), (66, 'char', 1),),
    VQ_REQ_STATEMENT_HISTORY: ((15, 'char', 1), (16, 'text', 13), (29, 'text', 9), (38, 'text', 9), (47, 'numeric', 123),),
    VQ_REQ_BANK_TRANSFER: ((15, 'text', 13), (28, 'char', 1), (29, 'char', 1), (30, 'text', 17), (47, 'text', 3), (50, 'text', 21), (71, 'text', 11), (82, 'int32', 4), (86, 'text', 84),),
    VQ_REQ_BANK_BALANCE: ((15, 'text', 13), (28, 'char', 1), (29, 'text', 3), (32, 'text', 21), (53, 'text', 11), (64, 'int32', 4), (68, 'text', 102),),
    VQ_REQ_BANK_PASSWORD: ((15, 'text', 13), (28, 'char', 1), (29, 'text', 3), (32, 'text', 21), (53, 'text', 21), (74, 'text', 11), (85, 'int32', 4), (89, 'text', 81),),
    VQ_REQ_BANK_TRANSFER_RECORDS: ((15, 'char', 1), (16, 'text', 154),),
    VQ_REQ_FUNDS_AVAILABLE: ((15, 'char', 1), (16, 'text', 13), (29, 'text', 141),),
    VQ_REQ_SHAREHOLDER_TOTALS: ((15, 'char', 1), (16, 'text', 11), (27, 'text', 143),),
    VQ_REQ_ORDER_ESTIMATE: ((15, 'char', 1), (16, 'text', 11), (27, 'text', 8), (35, 'text', 9), (44, 'text', 9), (53, 'text', 117),),
    VQ_REQ_ACTION_4903: ((15, 'char', 1), (16, 'text', 11), (27, 'text', 8), (35, 'text', 9), (44, 'text', 126),),
    VQ_REQ_FUNDS_FLOW: ((15, 'char', 1), (16, 'text', 11), (27, 'text', 9), (36, 'text', 9), (45, 'numeric', 125),),
    VQ_REQ_ACTION_2930: ((15, 'char', 1), (16, 'text', 31), (47, 'text', 123),),
    VQ_REQ_BRANCHES: (),
    VQ_REQ_SET_CURSOR: (),
    VQ_REQ_FUNDS_QUERY_TELLER: ((15, 'text', 7), (22, 'text', 21), (43, 'int32', 4), (47, 'text', 21), (68, 'text', 14), (82, 'text', 88),),
    VQ_REQ_PASSWORD_CHECK_TELLER: ((15, 'text', 7), (22, 'text', 21), (43, 'int32', 4), (47, 'text', 14), (61, 'text', 20), (81, 'text', 89),),
    VQ_REQ_FUNDS_DEBIT: ((15, 'text', 7), (22, 'text', 21), (43, 'int32', 4), (47, 'text', 21), (68, 'text', 14), (82, 'text', 20), (102, 'text', 18), (120, 'text', 9), (129, 'text', 41),),
    VQ_REQ_PASSWORD_CHECK: ((15, 'text', 14), (29, 'text', 141),),
    VQ_REQ_FUNDS_CREDIT: ((15, 'text', 7), (22, 'text', 21), (43, 'int32', 4), (47, 'text', 21), (68, 'text', 14), (82, 'text', 20), (102, 'text', 18), (120, 'text', 9), (129, 'text', 41),),
    VQ_REQ_FUND_CODES: ((15, 'text', 7), (22, 'char', 1),),
    VQ_REQ_FUND_INFO: ((15, 'text', 155),),
    VQ_REQ_FUND_TRADE_INFO: ((15, 'text', 7), (22, 'text', 148),),
    VQ_REQ_FUND_HOLDINGS: ((15, 'text', 14), (29, 'text', 7), (36, 'char', 1),),
    VQ_REQ_FUND_PURCHASE: ((15, 'text', 7), (22, 'text', 14), (36, 'char', 1), (37, 'text', 19), (56, 'text', 19), (75, 'text', 9), (84, 'text', 5), (89, 'text', 81),),
    VQ_REQ_FUND_REDEMPTION: ((15, 'text', 7), (22, 'text', 34), (56, 'char', 1), (57, 'text', 19), (76, 'text', 19), (95, 'char', 1), (96, 'text', 5), (101, 'text', 9), (110, 'text', 5), (115, 'text', 55),),
    VQ_REQ_FUND_PURCHASE_KH: ((15, 'text', 7), (22, 'text', 14), (36, 'text', 21), (57, 'char', 1), (58, 'text', 19), (77, 'text', 5), (82, 'text', 88),),
    VQ_REQ_FUND_CONVERSION: ((15, 'text', 7), (22, 'text', 14), (36, 'text', 19), (55, 'text', 115),),
    VQ_REQ_FUND_CANCEL: ((15, 'text', 7), (22, 'text', 14), (36, 'int32', 4),),
    VQ_REQ_FUND_ZTZFS: ((15, 'text', 7), (22, 'text', 14), (36, 'char', 1), (37, 'text', 133),),
    VQ_REQ_FUND_ORDERS: ((15, 'text', 14), (29, 'text', 7), (36, 'int32', 4),),
    VQ_REQ_FUND_TRADES: ((15, 'text', 14), (29, 'text', 141),),
    VQ_REQ_FUND_TA_ACCOUNTS: ((15, 'text', 7), (22, 'text', 148),),
    VQ_REQ_FUNDS_QUERY: ((15, 'text', 14), (29, 'char', 1),),
    VQ_REQ_ORDER_CHECK: ((15, 'text', 3), (18, 'int32', 4), (22, 'char', 1), (23, 'char', 1), (24, 'text', 5), (29, 'text', 141),),
    VQ_REQ_COUNTER_INFO: ((15, 'text', 155),),
    VQ_REQ_TRADING_ACCOUNTS: ((15, 'text', 155),),
    VQ_REQ_MAIN_ACCOUNTS: ((15, 'text', 7), (22, 'text', 148),),
    VQ_REQ_SET_MAIN_ACCOUNT: ((15, 'text', 7), (22, 'text', 14), (36, 'text', 134),),
    VQ_REQ_FUND_ALL_ORDERS: ((15, 'text', 9), (24, 'text', 9), (33, 'text', 14), (47, 'text', 123),),
    VQ_REQ_FUND_DIVIDENDS: ((15, 'text', 7), (22, 'text', 14), (36, 'char', 1), (37, 'text', 9), (46, 'text', 124),),
    VQ_REQ_FUND_PERIOD_TRADES: ((15, 'text', 9), (24, 'text', 9), (33, 'text', 137),),
}

# Record length of each request type's answer layout.
ANSWER_LENGTHS = {
    0: VQ_ANSWER_LEN_0,
    1: VQ_ANSWER_LEN_1,
    2: VQ_ANSWER_LEN_2,
    3: VQ_ANSWER_LEN_3,
    4: VQ_ANSWER_LEN_4,
    5: VQ_ANSWER_LEN_5,
    6: VQ_ANSWER_LEN_6,
    7: VQ_ANSWER_LEN_7,
    8: VQ_ANSWER_LEN_8,
    9: VQ_ANSWER_LEN_9,
    10: VQ_ANSWER_LEN_10,
    11: VQ_ANSWER_LEN_11,
    12: VQ_ANSWER_LEN_12,
    13: VQ_ANSWER_LEN_13,
    14: VQ_ANSWER_LEN_14,
    15: VQ_ANSWER_LEN_15,
    16: VQ_ANSWER_LEN_16,
    17: VQ_ANSWER_LEN_17,
    18: VQ_ANSWER_LEN_18,
    19: VQ_ANSWER_LEN_19,
    20: VQ_ANSWER_LEN_20,
    21: VQ_ANSWER_LEN_21,
    22: VQ_ANSWER_LEN_22,
    23: VQ_ANSWER_LEN_23,
    24: VQ_ANSWER_LEN_24,
    25: VQ_ANSWER_LEN_25,
    26: VQ_ANSWER_LEN_26,
    27: VQ_ANSWER_LEN_27,
    28: VQ_ANSWER_LEN_28,
    29: VQ_ANSWER_LEN_29,
    30: VQ_ANSWER_LEN_30,
    101: VQ_ANSWER_LEN_101,
    102: VQ_ANSWER_LEN_102,
    103: VQ_ANSWER_LEN_103,
    104: VQ_ANSWER_LEN_104,
    105: VQ_ANSWER_LEN_105,
    110: VQ_ANSWER_LEN_110,
    111: VQ_ANSWER_LEN_111,
    112: VQ_ANSWER_LEN_112,
    120: VQ_ANSWER_LEN_120,
    130: VQ_ANSWER_LEN_130,
    140: VQ_ANSWER_LEN_140,
    142: VQ_ANSWER_LEN_142,
    150: VQ_ANSWER_LEN_150,
    160: VQ_ANSWER_LEN_160,
    170: VQ_ANSWER_LEN_170,
    190: VQ_ANSWER_LEN_190,
    200: VQ_ANSWER_LEN_200,
    210: VQ_ANSWER_LEN_210,
    220: VQ_ANSWER_LEN_220,
    230: VQ_ANSWER_LEN_230,
    240: VQ_ANSWER_LEN_240,
    250: VQ_ANSWER_LEN_250,
    260: VQ_ANSWER_LEN_260,
    270: VQ_ANSWER_LEN_270,
    280: VQ_ANSWER_LEN_280,
    290: VQ_ANSWER_LEN_290,
    310: VQ_ANSWER_LEN_310,
}
