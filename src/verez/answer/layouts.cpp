// The answer layouts of every request type, and the engine that fills an
// AnswerRecord by them.
#include "verez/answer/layouts.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "verez/core/bytes.h"
#include "verez/gbk.h"
#include "verez/limits.h"
#include "verez/money/money.h"
#include "verez/number.h"
#include "verez/xsocket/xsocket.h"

namespace verez {
namespace {

using enum FieldKind;

// One row per request type that has a layout, in increasing type order:
// type, record length, where the values come from.  Types 0 to 30 are the
// host's own requests; 101 to 310 those of the fund operations named.
constexpr Layout kLayouts[] = {
    {0, VQ_ANSWER_LEN_0, AnswerKind::kTable},
    {1, VQ_ANSWER_LEN_1, AnswerKind::kTable},
    {2, VQ_ANSWER_LEN_2, AnswerKind::kTable},
    {3, VQ_ANSWER_LEN_3, AnswerKind::kTable},
    {4, VQ_ANSWER_LEN_4, AnswerKind::kTable},
    {5, VQ_ANSWER_LEN_5, AnswerKind::kTable},
    {6, VQ_ANSWER_LEN_6, AnswerKind::kTable},
    {7, VQ_ANSWER_LEN_7, AnswerKind::kText},
    {8, VQ_ANSWER_LEN_8, AnswerKind::kText},
    {9, VQ_ANSWER_LEN_9, AnswerKind::kText},
    {10, VQ_ANSWER_LEN_10, AnswerKind::kNone},
    {11, VQ_ANSWER_LEN_11, AnswerKind::kNone},
    {12, VQ_ANSWER_LEN_12, AnswerKind::kTable},
    {13, VQ_ANSWER_LEN_13, AnswerKind::kTable},
    {14, VQ_ANSWER_LEN_14, AnswerKind::kTable},
    {15, VQ_ANSWER_LEN_15, AnswerKind::kTable},
    {16, VQ_ANSWER_LEN_16, AnswerKind::kTable},
    {17, VQ_ANSWER_LEN_17, AnswerKind::kTable},
    {18, VQ_ANSWER_LEN_18, AnswerKind::kTable},
    {19, VQ_ANSWER_LEN_19, AnswerKind::kTable},
    {20, VQ_ANSWER_LEN_20, AnswerKind::kText},
    {21, VQ_ANSWER_LEN_21, AnswerKind::kText},
    {22, VQ_ANSWER_LEN_22, AnswerKind::kText},
    {23, VQ_ANSWER_LEN_23, AnswerKind::kTable},
    {24, VQ_ANSWER_LEN_24, AnswerKind::kText},
    {25, VQ_ANSWER_LEN_25, AnswerKind::kText},
    {26, VQ_ANSWER_LEN_26, AnswerKind::kText},
    {27, VQ_ANSWER_LEN_27, AnswerKind::kNone},
    {28, VQ_ANSWER_LEN_28, AnswerKind::kTable},
    {29, VQ_ANSWER_LEN_29, AnswerKind::kNone},
    {30, VQ_ANSWER_LEN_30, AnswerKind::kTable},
    {101, VQ_ANSWER_LEN_101, AnswerKind::kText},  // VQ_JJZjcx
    {102, VQ_ANSWER_LEN_102, AnswerKind::kNone},  // VQ_CheckZjmm
    {103, VQ_ANSWER_LEN_103, AnswerKind::kNone},  // VQ_Jjmr, VQ_Jjmrkh, VQ_Jycd
    {104, VQ_ANSWER_LEN_104, AnswerKind::kNone},  // VQ_CheckZjmm
    {105, VQ_ANSWER_LEN_105, AnswerKind::kNone},  // VQ_Jycd
    {110, VQ_ANSWER_LEN_110, AnswerKind::kTable},  // VQ_Cxjjdm
    {111, VQ_ANSWER_LEN_111, AnswerKind::kTable},  // VQ_Cxjjxx
    {112, VQ_ANSWER_LEN_112, AnswerKind::kTable},  // VQ_Cxjyjjxx
    {120, VQ_ANSWER_LEN_120, AnswerKind::kTable},  // VQ_Jjgfcx
    {130, VQ_ANSWER_LEN_130, AnswerKind::kText},  // VQ_Jjmr
    {140, VQ_ANSWER_LEN_140, AnswerKind::kText},  // VQ_Jjsh
    {142, VQ_ANSWER_LEN_142, AnswerKind::kText},  // VQ_Jjmrkh
    {150, VQ_ANSWER_LEN_150, AnswerKind::kText},  // VQ_Jjzh
    {160, VQ_ANSWER_LEN_160, AnswerKind::kText},  // VQ_Jycd
    {170, VQ_ANSWER_LEN_170, AnswerKind::kText},  // VQ_Ztzfs
    {190, VQ_ANSWER_LEN_190, AnswerKind::kTable},  // VQ_Jjwtcx
    {200, VQ_ANSWER_LEN_200, AnswerKind::kTable},  // VQ_Jjcjcx
    {210, VQ_ANSWER_LEN_210, AnswerKind::kTable},  // VQ_Cxtadm
    {220, VQ_ANSWER_LEN_220, AnswerKind::kText},  // VQ_JJZjcx
    {230, VQ_ANSWER_LEN_230, AnswerKind::kNone},  // VQ_Jjmr, VQ_Jjmrkh, VQ_Jycd
    {240, VQ_ANSWER_LEN_240, AnswerKind::kText},  // VQ_Cxgtgy
    {250, VQ_ANSWER_LEN_250, AnswerKind::kTable},  // VQ_Cxjyzh
    {260, VQ_ANSWER_LEN_260, AnswerKind::kTable},  // VQ_Cxzjyzh
    {270, VQ_ANSWER_LEN_270, AnswerKind::kText},  // VQ_Szzjyzh
    {280, VQ_ANSWER_LEN_280, AnswerKind::kTable},  // VQ_Qbwtcx
    {290, VQ_ANSWER_LEN_290, AnswerKind::kTable},  // VQ_Cxfhmx
    {310, VQ_ANSWER_LEN_310, AnswerKind::kTable},  // VQ_Jjjdcjcx
};

// One row per payload field, grouped by type in the order of kLayouts and
// by offset within a type: type, offset, kind, width, source (a field name
// of the table answer, or Nr(n) for field n of the text answer).  The rows
// of a type cover its record from offset 15 to its length without a gap;
// kNotWritten rows mark the bytes that stay as the caller had them.
constexpr LayoutField kFields[] = {
    {0, 15, kChar, 1, "JYSDM"},
    {0, 16, kText, 7, "JYSJC"},
    {0, 23, kText, 5, "JYSBS"},
    {0, 28, kChar, 1, "HBDM"},
    {0, 29, kInt16, 2, "GDDMCD"},
    {0, 31, kInt16, 2, "NBGDDMCD"},
    {0, 33, kInt16, 2, "ZQDMCD"},
    {0, 35, kInt16, 2, "NBZQDMCD"},

    {1, 15, kChar, 1, "HBDM"},
    {1, 16, kText, 5, "HBBS"},
    {1, 21, kText, 9, "HBMC"},

    {2, 15, kChar, 1, "HBDM"},
    {2, 16, kText, 3, "YHDM"},
    {2, 19, kText, 9, "YHMC"},
    {2, 28, kChar, 1, "FQFX"},
    {2, 29, kInt16, 2, "YHMMCD"},
    {2, 31, kPasswordSum, 2, {"ZR_ZJMM", "ZR_CZMM"}},
    {2, 33, kPasswordSum, 2, {"ZC_ZJMM", "ZC_CZMM"}},
    {2, 35, kGuardedPasswordSum, 2, {"YHGM", "YHGM_ZJMM", "YHGM_CZMM"}},
    {2, 37, kGuardedPasswordSum, 2, {"YHYE", "YHYE_ZJMM", "YHYE_CZMM"}},
    {2, 39, kDigitClass, 2, "JW"},
    {2, 41, kInt16, 2, "TIMEOUT"},

    {3, 15, kChar, 1, "JYSDM"},
    {3, 16, kText, 7, "JYSJC"},
    {3, 23, kText, 8, "ZQDM"},
    {3, 31, kText, 9, "ZQMC"},
    {3, 40, kText, 8, "NBZQDM"},
    {3, 48, kText, 5, "PYBM"},

    {4, 15, kChar, 1, "JYSDM"},
    {4, 16, kText, 11, "GDDM"},
    {4, 27, kText, 7, "HTXH"},

    {5, 15, kText, 13, "ZJZH"},
    {5, 28, kChar, 1, "JYSDM"},
    {5, 29, kText, 7, "JYSJC"},
    {5, 36, kText, 11, "GDDM"},
    {5, 47, kText, 13, "GDXM"},

    {6, 15, kChar, 1, "JYSDM"},
    {6, 16, kText, 7, "JYSJC"},
    {6, 23, kText, 11, "GDDM"},
    {6, 34, kText, 13, "GDXM"},
    {6, 47, kText, 13, "ZJZH"},

    {7, 15, kChar, 1, Nr(1)},
    {7, 16, kText, 7, Nr(2)},
    {7, 23, kInt16, 2, Nr(4)},
    {7, 25, kText, 8, Nr(5)},
    {7, 33, kText, 9, Nr(6)},
    {7, 42, kInt16, 2, Nr(7)},
    {7, 44, kInt16, 2, Nr(8)},
    {7, 46, kMoney, 8, Nr(10)},
    {7, 54, kInt32, 4, Nr(11)},
    {7, 58, kChar, 1, Nr(12)},
    {7, 59, kChar, 1, Nr(13)},
    {7, 60, kSmallMoney, 4, Nr(14)},
    {7, 64, kSmallMoney, 4, Nr(15)},
    {7, 68, kSmallMoney, 4, Nr(16)},
    {7, 72, kSmallMoney, 4, Nr(17)},
    {7, 76, kSmallMoney, 4, Nr(18)},
    {7, 80, kSmallMoney, 4, Nr(19)},
    {7, 84, kMoney, 8, Nr(20)},
    {7, 92, kInt32, 4, Nr(21)},
    {7, 96, kSmallMoney, 4, Nr(22)},
    {7, 100, kInt32, 4, Nr(23)},
    {7, 104, kSmallMoney, 4, Nr(24)},
    {7, 108, kInt32, 4, Nr(25)},
    {7, 112, kSmallMoney, 4, Nr(26)},
    {7, 116, kInt32, 4, Nr(27)},
    {7, 120, kSmallMoney, 4, Nr(28)},
    {7, 124, kInt32, 4, Nr(29)},
    {7, 128, kSmallMoney, 4, Nr(30)},
    {7, 132, kInt32, 4, Nr(31)},
    {7, 136, kSmallMoney, 4, Nr(32)},
    {7, 140, kInt32, 4, Nr(33)},
    {7, 144, kSmallMoney, 4, Nr(35)},
    {7, 148, kSmallMoney, 4, Nr(34)},
    {7, 152, kChar, 1, Nr(36)},

    {8, 15, kInt32, 4, Nr(1)},

    {9, 15, kText, 7, Nr(1)},
    {9, 22, kMoney, 8, Nr(6)},
    {9, 30, kInt32, 4, Nr(8)},

    {12, 15, kText, 13, "ZJZH"},
    {12, 28, kChar, 1, "HBDM"},
    {12, 29, kMoney, 8, "ZJYE"},
    {12, 37, kMoney, 8, "ZJKYS"},

    {13, 15, kChar, 1, "JYSDM"},
    {13, 16, kText, 7, "JYSJC"},
    {13, 23, kText, 11, "GDDM"},
    {13, 34, kText, 13, "GDXM"},
    {13, 47, kText, 8, "ZQDM"},
    {13, 55, kText, 9, "ZQMC"},
    {13, 64, kMoney, 8, "GFYE"},
    {13, 72, kMoney, 8, "GFKYS"},
    {13, 80, kMoney, 8, "MRDJS"},
    {13, 88, kMoney, 8, "MCDJS"},
    {13, 96, kMoney, 8, "YCDJS"},
    {13, 104, kMoney, 8, "CKCB"},
    {13, 112, kMoney, 8, "CKCBJG"},
    {13, 120, kMoney, 8, "CKSZ"},
    {13, 128, kMoney, 8, "CKSZJG"},
    {13, 136, kMoney, 8, "CKYK"},

    {14, 15, kText, 9, "WTSJ"},
    {14, 24, kText, 7, "HTXH"},
    {14, 31, kChar, 1, "JYSDM"},
    {14, 32, kText, 7, "JYSJC"},
    {14, 39, kText, 11, "GDDM"},
    {14, 50, kText, 13, "GDXM"},
    {14, 63, kText, 8, "ZQDM"},
    {14, 71, kText, 9, "ZQMC"},
    {14, 80, kChar, 1, "MMLB"},
    {14, 81, kText, 9, "MMLBSM"},
    {14, 90, kChar, 1, "CDBZ"},
    {14, 91, kText, 9, "CDBZSM"},
    {14, 100, kSmallMoney, 4, "WTJG"},
    {14, 104, kInt32, 4, "WTSL"},
    {14, 108, kSmallMoney, 4, "CJJG"},
    {14, 112, kInt32, 4, "CJSL"},
    {14, 116, kInt32, 4, "CDSL"},

    {15, 15, kText, 9, "WTRQ"},
    {15, 24, kText, 7, "HTXH"},
    {15, 31, kText, 7, "JYSJC"},
    {15, 38, kText, 11, "GDDM"},
    {15, 49, kText, 13, "GDXM"},
    {15, 62, kText, 8, "ZQDM"},
    {15, 70, kText, 9, "ZQMC"},
    {15, 79, kChar, 1, "MMLB"},
    {15, 80, kText, 9, "MMLBSM"},
    {15, 89, kSmallMoney, 4, "WTJG"},
    {15, 93, kInt32, 4, "WTSL"},
    {15, 97, kSmallMoney, 4, "CJJG"},
    {15, 101, kInt32, 4, "CJSL"},
    {15, 105, kInt32, 4, "CDSL"},

    {16, 15, kChar, 1, "JYSDM"},
    {16, 16, kText, 7, "HTXH"},
    {16, 23, kText, 7, "JYSJC"},
    {16, 30, kText, 11, "GDDM"},
    {16, 41, kText, 13, "GDXM"},
    {16, 54, kText, 8, "ZQDM"},
    {16, 62, kText, 9, "ZQMC"},
    {16, 71, kChar, 1, "MMLB"},
    {16, 72, kText, 9, "MMLBSM"},
    {16, 81, kText, 9, "WTSJ"},
    {16, 90, kText, 9, "CJSJ"},
    {16, 99, kSmallMoney, 4, "WTJG"},
    {16, 103, kInt32, 4, "WTSL"},
    {16, 107, kSmallMoney, 4, "CJJG"},
    {16, 111, kInt32, 4, "CJSL"},
    {16, 115, kMoney, 8, "CJJE"},

    {17, 15, kText, 9, "RQ"},
    {17, 24, kText, 7, "JYSJC"},
    {17, 31, kText, 11, "GDDM"},
    {17, 42, kText, 13, "GDXM"},
    {17, 55, kText, 7, "HTXH"},
    {17, 62, kText, 8, "ZQDM"},
    {17, 70, kText, 9, "ZQMC"},
    {17, 79, kInt32, 4, "CJSL"},
    {17, 83, kText, 21, "SGPH"},
    {17, 104, kText, 9, "ZQBZSM"},

    {18, 15, kText, 9, "WTRQ"},
    {18, 24, kText, 7, "HTXH"},
    {18, 31, kChar, 1, "JYSDM"},
    {18, 32, kText, 7, "JYSJC"},
    {18, 39, kText, 11, "GDDM"},
    {18, 50, kText, 13, "GDXM"},
    {18, 63, kText, 8, "ZQDM"},
    {18, 71, kText, 9, "ZQMC"},
    {18, 80, kText, 13, "ZYDMSM"},
    {18, 93, kSide, 1, "ZYDM"},
    {18, 94, kSmallMoney, 4, "WTJG"},
    {18, 98, kInt32, 4, "WTSL"},
    {18, 102, kSmallMoney, 4, "CJJG"},
    {18, 106, kInt32, 4, "CJSL"},
    {18, 110, kMoney, 8, "CJJE"},
    {18, 118, kSmallMoney, 4, "SXF"},
    {18, 122, kSmallMoney, 4, "YHS"},
    {18, 126, kSmallMoney, 4, "GHF"},
    {18, 130, kSmallMoney, 4, "QSF"},
    {18, 134, kSmallMoney, 4, "JYGF"},
    {18, 138, kSmallMoney, 4, "WTDF"},
    {18, 142, kSmallMoney, 4, "CJDF"},
    {18, 146, kSmallMoney, 4, "CDDF"},
    {18, 150, kMoney, 8, "ZJFSS"},
    {18, 158, kMoney, 8, "ZJBCYE"},
    {18, 166, kInt32, 4, "GFBCYE"},

    {19, 15, kText, 9, "FSRQ"},
    {19, 24, kText, 7, "HTXH"},
    {19, 31, kText, 7, "JYSJC"},
    {19, 38, kText, 11, "GDDM"},
    {19, 49, kText, 13, "GDXM"},
    {19, 62, kText, 8, "ZQDM"},
    {19, 70, kText, 9, "ZQMC"},
    {19, 79, kText, 13, "ZYDMSM"},
    {19, 92, kSmallMoney, 4, "WTJG"},
    {19, 96, kInt32, 4, "WTSL"},
    {19, 100, kSmallMoney, 4, "CJJG"},
    {19, 104, kInt32, 4, "CJSL"},
    {19, 108, kMoney, 8, "CJJE"},
    {19, 116, kSmallMoney, 4, "SXF"},
    {19, 120, kSmallMoney, 4, "YHS"},
    {19, 124, kSmallMoney, 4, "GHF"},
    {19, 128, kSmallMoney, 4, "QSF"},
    {19, 132, kSmallMoney, 4, "JYGF"},
    {19, 136, kSmallMoney, 4, "WTDF"},
    {19, 140, kSmallMoney, 4, "CJDF"},
    {19, 144, kSmallMoney, 4, "CDDF"},
    {19, 148, kMoney, 8, "ZJFSS"},
    {19, 156, kMoney, 8, "ZJBCYE"},
    {19, 164, kInt32, 4, "GFBCYE"},

    {20, 15, kText, 80, Nr(2)},

    {21, 15, kText, 80, Nr(2)},

    {22, 15, kText, 80, Nr(2)},

    {23, 15, kText, 9, "WTSJ"},
    {23, 24, kText, 3, "YHDM"},
    {23, 27, kText, 9, "YHMC"},
    {23, 36, kText, 7, "HTXH"},
    {23, 43, kText, 9, "CQLBSM"},
    {23, 52, kMoney, 8, "WTJE"},
    {23, 60, kText, 9, "ZTSM"},
    {23, 69, kMoney, 8, "YHYE"},
    {23, 77, kText, 8, "FQFXSM"},

    {24, 15, kMoney, 8, Nr(2)},

    {25, 15, kInt32, 4, Nr(3)},
    {25, 19, kInt32, 4, Nr(1)},
    {25, 23, kMoney, 8, Nr(2)},

    {26, 15, kSmallMoney, 4, Nr(1)},
    {26, 19, kMoney, 8, Nr(2)},

    {28, 15, kText, 9, "FSRQ"},
    {28, 24, kText, 9, "FSSJ"},
    {28, 33, kText, 13, "ZJZH"},
    {28, 46, kMoney, 8, "ZJFSS"},
    {28, 54, kText, 9, "HBMC"},
    {28, 63, kText, 17, "CXFLBSM"},
    {28, 80, kText, 9, "CZFSSM"},

    {30, 15, kText, 5, "YYBDM"},
    {30, 20, kText, 11, "YYBMC"},
    {30, 31, kText, 11, "ZJZHQZ"},
    {30, 42, kText, 5, "FZDM"},

    {101, 15, kText, 18, Nr(1)},
    {101, 33, kText, 18, Nr(2)},

    {102, 15, kNotWritten, 1, {}},

    {104, 15, kNotWritten, 1, {}},

    {110, 15, kText, 7, "JJDM"},
    {110, 22, kText, 9, "JJMC"},
    {110, 31, kChar, 1, "ZTBZ"},
    {110, 32, kNotWritten, 9, {}},
    {110, 41, kText, 19, "FXZS"},
    {110, 60, kText, 19, "FXJG"},
    {110, 79, kText, 19, "JJJG"},
    {110, 98, kText, 19, "GRZDRGJE"},
    {110, 117, kText, 19, "FRZDRGJE"},
    {110, 136, kText, 19, "ZDCYFE"},
    {110, 155, kText, 19, "ZGSHFE"},
    {110, 174, kText, 19, "GRZGCYBL"},
    {110, 193, kText, 19, "FRZGCYBL"},

    {111, 15, kText, 7, "JJDM"},
    {111, 22, kText, 9, "DJGSJC"},
    {111, 31, kText, 9, "JJMC"},
    {111, 40, kChar, 1, "ZTBZ"},
    {111, 41, kText, 19, "FXZS"},
    {111, 60, kText, 19, "FXJG"},
    {111, 79, kText, 19, "JJJG"},
    {111, 98, kText, 19, "GRZDRGJE"},
    {111, 117, kText, 19, "FRZDRGJE"},
    {111, 136, kText, 19, "ZDCYFE"},
    {111, 155, kText, 19, "ZGSHFE"},
    {111, 174, kText, 9, "SFFS"},

    {112, 15, kText, 7, "JJDM"},
    {112, 22, kText, 9, "DJGSJC"},
    {112, 31, kText, 9, "JJMC"},
    {112, 40, kChar, 1, "ZTBZ"},
    {112, 41, kText, 19, "FXZS"},
    {112, 60, kText, 30, "JYLXMC"},
    {112, 90, kText, 19, "GRZDFSS"},
    {112, 109, kText, 19, "FRZDFSS"},
    {112, 128, kText, 19, "FXJG"},
    {112, 147, kText, 19, "JJJG"},
    {112, 166, kText, 9, "SFFS"},

    {120, 15, kText, 13, "TADM"},
    {120, 28, kText, 7, "JJDM"},
    {120, 35, kText, 9, "JJMC"},
    {120, 44, kText, 19, "ZRGFYE"},
    {120, 63, kText, 19, "GFYE"},
    {120, 82, kText, 19, "GFKYS"},
    {120, 101, kText, 19, "GFYCDJS"},
    {120, 120, kText, 19, "ZQSZ"},

    {130, 15, kInt32, 4, Nr(1)},
    {130, 19, kText, 13, Nr(2)},
    {130, 32, kText, 19, Nr(3)},
    {130, 51, kText, 3, Nr(4)},
    {130, 54, kText, 5, Nr(5)},
    {130, 59, kText, 13, Nr(6)},
    {130, 72, kText, 9, Nr(7)},

    {140, 15, kInt32, 4, Nr(1)},
    {140, 19, kText, 13, Nr(2)},
    {140, 32, kText, 19, Nr(3)},
    {140, 51, kText, 3, Nr(4)},
    {140, 54, kText, 5, Nr(5)},
    {140, 59, kText, 13, Nr(6)},
    {140, 72, kText, 9, Nr(7)},

    {142, 15, kInt32, 4, Nr(1)},
    {142, 19, kText, 13, Nr(2)},
    {142, 32, kText, 19, Nr(3)},
    {142, 51, kText, 3, Nr(4)},
    {142, 54, kText, 5, Nr(5)},
    {142, 59, kText, 13, Nr(6)},
    {142, 72, kText, 9, Nr(7)},

    {150, 15, kInt32, 4, Nr(1)},
    {150, 19, kText, 13, Nr(2)},
    {150, 32, kText, 19, Nr(3)},
    {150, 51, kText, 3, Nr(4)},
    {150, 54, kText, 5, Nr(5)},
    {150, 59, kText, 9, Nr(7)},

    {160, 15, kInt32, 4, Nr(1)},
    {160, 19, kText, 13, Nr(2)},
    {160, 32, kText, 19, Nr(3)},
    {160, 51, kText, 3, Nr(4)},
    {160, 54, kText, 5, Nr(5)},
    {160, 59, kText, 13, Nr(6)},
    {160, 72, kText, 9, Nr(7)},

    {170, 15, kInt32, 4, Nr(1)},
    {170, 19, kText, 13, Nr(2)},
    {170, 32, kText, 19, Nr(3)},
    {170, 51, kText, 3, Nr(4)},
    {170, 54, kText, 5, Nr(5)},
    {170, 59, kText, 13, Nr(6)},
    {170, 72, kText, 9, Nr(7)},

    {190, 15, kText, 7, "JJDM"},
    {190, 22, kText, 13, "TADM"},
    {190, 35, kText, 13, "JYZH"},
    {190, 48, kInt32, 4, "LSH"},
    {190, 52, kText, 30, "JYLX"},
    {190, 82, kText, 19, "WTJE"},
    {190, 101, kText, 19, "WTSL"},
    {190, 120, kText, 9, "WTSJ"},
    {190, 129, kText, 5, "SHFS"},
    {190, 134, kText, 41, "FSBZ"},
    {190, 175, kText, 41, "HFBZ"},

    {200, 15, kText, 13, "TADM"},
    {200, 28, kText, 13, "JYZH"},
    {200, 41, kText, 14, "ZJZH"},
    {200, 55, kText, 9, "JJMC"},
    {200, 64, kText, 7, "JJDM"},
    {200, 71, kText, 9, "WTRQ"},
    {200, 80, kInt32, 4, "LSH"},
    {200, 84, kText, 19, "WTSL"},
    {200, 103, kText, 19, "WTJE"},
    {200, 122, kText, 9, "CJRQ"},
    {200, 131, kText, 19, "CJSL"},
    {200, 150, kText, 19, "CJJE"},
    {200, 169, kText, 19, "CJJG"},
    {200, 188, kText, 30, "JYLX"},
    {200, 218, kInt32, 4, "ERRCODE"},

    {210, 15, kChar, 1, "ZHZT"},
    {210, 16, kText, 13, "TADM"},
    {210, 29, kText, 17, "GDXM"},
    {210, 46, kText, 19, "ZJHM"},

    {220, 15, kText, 18, Nr(1)},
    {220, 33, kText, 18, Nr(2)},

    {240, 15, kText, 3, Nr(1)},
    {240, 18, kText, 5, Nr(2)},
    {240, 23, kText, 21, Nr(3)},
    {240, 44, kText, 21, Nr(4)},
    {240, 65, kText, 21, Nr(5)},
    {240, 86, kText, 7, Nr(6)},
    {240, 93, kText, 21, Nr(7)},
    {240, 114, kInt32, 4, Nr(8)},
    {240, 118, kText, 3, Nr(9)},
    {240, 121, kText, 5, Nr(10)},

    {250, 15, kText, 13, "JYZH"},

    {260, 15, kText, 13, "JYZH"},
    {260, 28, kText, 2, "MAINJYZH"},

    {270, 15, kText, 14, Nr(1)},

    {280, 15, kText, 7, "JJDM"},
    {280, 22, kText, 13, "TADM"},
    {280, 35, kText, 13, "JYZH"},
    {280, 48, kInt32, 4, "LSH"},
    {280, 52, kText, 30, "JYLX"},
    {280, 82, kText, 19, "WTJE"},
    {280, 101, kText, 19, "WTSL"},
    {280, 120, kText, 9, "WTSJ"},
    {280, 129, kText, 5, "SHFS"},
    {280, 134, kText, 41, "FSBZ"},
    {280, 175, kText, 41, "HFBZ"},
    {280, 216, kText, 30, "WTERRINFO"},
    {280, 246, kText, 9, "WTRQ"},
    {280, 255, kText, 9, "JJMC"},

    {290, 15, kText, 9, "FHRQ"},
    {290, 24, kText, 7, "JJDM"},
    {290, 31, kText, 9, "JJMC"},
    {290, 40, kText, 19, "FHDJGS"},
    {290, 59, kText, 3, "DJGSDM"},
    {290, 62, kText, 14, "ZJZH"},
    {290, 76, kText, 13, "TADM"},
    {290, 89, kText, 5, "YYBDM"},
    {290, 94, kText, 5, "CITY"},
    {290, 99, kChar, 1, "FHBZ"},
    {290, 100, kText, 19, "FHJE"},
    {290, 119, kText, 19, "FHGS"},
    {290, 138, kText, 7, "FHBL"},
    {290, 145, kText, 19, "MGFHJE"},
    {290, 164, kText, 19, "SXF"},
    {290, 183, kText, 9, "YHS"},
    {290, 192, kText, 9, "ZF1"},
    {290, 201, kText, 9, "ZF2"},

    {310, 15, kText, 13, "TADM"},
    {310, 28, kText, 13, "JYZH"},
    {310, 41, kText, 14, "ZJZH"},
    {310, 55, kText, 9, "JJMC"},
    {310, 64, kText, 7, "JJDM"},
    {310, 71, kText, 9, "WTRQ"},
    {310, 80, kInt32, 4, "LSH"},
    {310, 84, kText, 19, "WTSL"},
    {310, 103, kText, 19, "WTJE"},
    {310, 122, kText, 9, "CJRQ"},
    {310, 131, kText, 19, "CJSL"},
    {310, 150, kText, 19, "CJJE"},
    {310, 169, kText, 19, "CJJG"},
    {310, 188, kText, 30, "JYLX"},
    {310, 218, kInt32, 4, "ERRCODE"},
};

// Both counts come from the tables themselves, so a new row in kLayouts or kFields changes the
// ranges, the index and the checks below without another edit.
constexpr size_t kLayoutCount = std::size(kLayouts);
constexpr size_t kFieldCount = std::size(kFields);

// Gives the one width that a kind can have in a record, or 0 where the row itself chooses the
// width. LayoutsAreSound compares it with the width column of kFields, and FillField stores
// exactly this many bytes for the kind.
constexpr size_t KindWidth(FieldKind kind) {
  switch (kind) {
    case kChar:
    case kSide:
      return 1;
    case kInt16:
    case kPasswordSum:
    case kGuardedPasswordSum:
    case kDigitClass:
      return 2;
    case kInt32:
    case kSmallMoney:
      return 4;
    case kMoney:
      return 8;
    case kText:
    case kNotWritten:
      return 0;  // any width from 1
  }
  // A kind without a case above ends here. LayoutsAreSound then takes its width as free, so a new
  // fixed-width kind needs its own case to be checked.
  return 0;
}

// Counts the names from the front and stops at the first null, so a name behind a gap would not
// count. A source written as "JW" gives 1, the three YHGM names give 3, and an empty source gives
// 0.
constexpr int NamesOf(const Source &s) {
  int n = 0;
  while (n < 3 && s.names[n] != nullptr) ++n;
  return n;
}

// The number of names FillField reads for the kind in a table answer: two flags for a plain sum, a
// guard and two flags for the guarded one, otherwise one. It must change together with the
// LongValue calls in FillField, or a row could pass the check with a name missing.
constexpr int NamesNeeded(FieldKind kind) {
  switch (kind) {
    case kPasswordSum:
      return 2;
    case kGuardedPasswordSum:
      return 3;
    case kNotWritten:
      return 0;
    default:
      return 1;
  }
}

// Kinds whose stored value is worked out from the number read instead of being that number.
// LayoutsAreSound admits them for table answers alone.
constexpr bool Derived(FieldKind kind) {
  return kind == kPasswordSum || kind == kGuardedPasswordSum || kind == kDigitClass ||
         kind == kSide;
}

// First row in kFields and number of rows of each layout.
struct FieldRange {
  // Index into kFields. The rows of the layout are first to first + count - 1.
  size_t first = 0;
  // Stays 0 for a layout without payload rows, such as type 10. Its length must then equal the
  // header length to pass LayoutsAreSound.
  size_t count = 0;
};

// Walks kFields once with a single cursor, which works because the rows are grouped in the order
// of kLayouts. Type 0 has 8 rows and gets {0, 8}, type 1 has 3 and gets {8, 3}, type 2 starts at
// row 11. A row out of order stops the cursor for good; the counts then add up to less than
// kFieldCount, and LayoutsAreSound fails.
constexpr std::array<FieldRange, kLayoutCount> MakeRanges() {
  std::array<FieldRange, kLayoutCount> ranges{};
  size_t next = 0;
  for (size_t i = 0; i < kLayoutCount; ++i) {
    // The cursor is not moved for a type without rows: its first is where the next layout begins,
    // and its count is 0.
    ranges[i].first = next;
    while (next < kFieldCount && kFields[next].type == kLayouts[i].type) ++next;
    ranges[i].count = next - ranges[i].first;
  }
  return ranges;
}

// Runs parallel to kLayouts: element i describes the layout at index i. FillAnswerRecord depends
// on that when it turns a layout pointer into an index.
constexpr std::array<FieldRange, kLayoutCount> kRanges = MakeRanges();

// The tables are checked when the library is compiled: a slip in an offset,
// a width or a source cannot reach a host's record.
constexpr bool LayoutsAreSound() {
  // Sums the rows that the ranges reach, to be compared with the size of kFields at the end.
  size_t rows = 0;
  for (size_t i = 0; i < kLayoutCount; ++i) {
    const Layout &l = kLayouts[i];
    // The strict order also makes the last row the one with the largest type, which kLastType
    // relies on, and gives each type its own entry in kLayoutIndex.
    if (i > 0 && kLayouts[i - 1].type >= l.type) return false;  // sorted, unique
    // The upper limit matters inside this file too: FillAnswerRecord works out fixed fields in a
    // scratch image of VQ_ANSWER_MAX_LEN bytes, and a field beyond that would be written past its
    // end.
    if (l.length < VQ_ANSWER_HEADER_LEN || l.length > VQ_ANSWER_MAX_LEN) return false;
    // The offset at which the next row has to start. For type 1 it goes from 15 to 16, 21 and 30
    // with the widths 1, 5 and 9, so VQ_ANSWER_LEN_1 has to be 30.
    size_t end = VQ_ANSWER_HEADER_LEN;
    for (size_t k = kRanges[i].first; k < kRanges[i].first + kRanges[i].count; ++k) {
      const LayoutField &f = kFields[k];
      if (f.offset != end || f.width == 0) return false;  // no gap, no overlap
      // Zero means that the kind leaves the width to the row, so the comparison is made for
      // fixed-width kinds alone.
      if (KindWidth(f.kind) != 0 && KindWidth(f.kind) != f.width) return false;
      if (f.kind == kText && f.width < 2) return false;  // room for a character and its NUL
      if (f.kind != kNotWritten) {
        // A layout of kind kNone may hold kNotWritten rows, as types 102 and 104 do, but no row
        // that needs a value.
        if (l.answer == AnswerKind::kNone) return false;
        const bool table = l.answer == AnswerKind::kTable;
        // Field number 0 is the mark of a source given by name, so numbered fields start at 1.
        // RawValue and FillText branch on the same mark; a row of the wrong sort would read as an
        // empty text at run time without any error.
        if (table != (f.source.field == 0)) return false;
        if (table && NamesOf(f.source) != NamesNeeded(f.kind)) return false;
        // A text source has no names, and the derived kinds read their values by name index, which
        // a numbered field cannot offer.
        if (!table && (NamesOf(f.source) != 0 || Derived(f.kind))) return false;
      }
      end += f.width;
    }
    // The last field has to end exactly at the record length. Otherwise the tail of the record
    // would be left without a row to account for it.
    if (end != l.length) return false;
    rows += kRanges[i].count;
  }
  return rows == kFieldCount;  // every row belongs to a layout
}
static_assert(LayoutsAreSound(), "answer layout table");

// Bounds memo.column, in which FillAnswerRecord uses three bytes for each row of a layout,
// whatever its kind and however many names it has. Text layouts are counted as well, though they
// do not use the memo: type 7 has 34 rows, so kColumns must be at least 102.
constexpr bool NamesFitTheMemo() {
  for (const FieldRange &r : kRanges) {
    if (3 * r.count > ColumnMemo::kColumns) return false;
  }
  return true;
}
static_assert(NamesFitTheMemo(), "the column memo holds three names per layout field");

// Bounds memo.texts, which receives one entry per kText row, including those whose column the
// table lacks. Type 290 has the most: 17 of its 18 rows are texts.
constexpr bool TextsFitThePlan() {
  for (const FieldRange &r : kRanges) {
    size_t texts = 0;
    // The comparison adds 1 for a text row and 0 for another.
    for (size_t k = r.first; k < r.first + r.count; ++k) texts += kFields[k].kind == kText;
    if (texts > ColumnMemo::kTextSlots) return false;
  }
  return true;
}
static_assert(TextsFitThePlan(), "the column memo holds a copy of every text slot of a layout");

// A field of any other kind is 1, 2, 4 or 8 bytes: its value fits FixedBytes.
constexpr bool ValuesFitFixedBytes() {
  for (const LayoutField &f : kFields) {
    if (f.kind == kText || f.kind == kNotWritten) continue;
    // StoreFixed treats each width other than 1, 2 and 4 as 8. A width of 3 would pass through
    // there as a move of eight bytes and overwrite five bytes of the fields behind it.
    if (f.width != 1 && f.width != 2 && f.width != 4 && f.width != 8) return false;
  }
  return true;
}
static_assert(ValuesFitFixedBytes(), "a field's fixed value fits FixedBytes");
// ColumnMemo::kFields is a capacity, not the table kFields above. With this equation the check in
// NamesFitTheMemo also limits the rows of a layout to that capacity: 3 * count <= 3 * kFields.
static_assert(ColumnMemo::kFields * 3 == ColumnMemo::kColumns);

// The layout of each type, by type: kNoLayout for a type without one.
constexpr uint32_t kLastType = kLayouts[kLayoutCount - 1].type;
// Marks an unused entry of kLayoutIndex. The assertion below keeps real indexes smaller, so no
// layout can be mistaken for it.
constexpr uint8_t kNoLayout = 0xFF;
static_assert(kLayoutCount < kNoLayout, "a layout index fits a byte");
// Trades one byte per type number for a lookup without a search. With the last type at 310 the
// array has 311 entries. Types 0 to 30 take the indexes 0 to 30, type 101 gets 31, and the numbers
// between keep kNoLayout.
constexpr std::array<uint8_t, kLastType + 1> MakeLayoutIndex() {
  std::array<uint8_t, kLastType + 1> index{};
  // The marks have to be written before the real indexes, because zero, the initial value, is the
  // valid index of type 0.
  for (uint8_t &i : index) i = kNoLayout;
  for (size_t i = 0; i < kLayoutCount; ++i) index[kLayouts[i].type] = static_cast<uint8_t>(i);
  return index;
}
constexpr std::array<uint8_t, kLastType + 1> kLayoutIndex = MakeLayoutIndex();

// Two constants for one size: a change to either alone stops the build.
static_assert(VQ_ANSWER_ERROR_MESSAGE_SIZE == kErrorMessageSize);

// ---- Reading the answer -------------------------------------------------------

// A value as the kinds read it: for a table answer the column that the
// layout's memo found for the name (trimmed, as the current row holds it),
// for a text answer the numbered field as received.  A source of the other
// kind of answer reads as an empty text.  The text is in value (a table
// field is at most 127 bytes) or, for a text field, in the field buffer
// until the next AnswerField call.
struct Columns {
  // Not owned. It points at the three consecutive bytes of one field in ColumnMemo::column, so it
  // is valid as long as the memo is and its contents change when the memo is rebuilt.
  const uint8_t *column = nullptr;  // the field's three names; null for a text answer
};

// The parameter which picks one of the three names of a table source and has no effect on a
// numbered one. The result must be used before value goes out of scope or another field of the
// text answer is read, whichever applies.
const char *RawValue(XSocket &x, const Source &s, Columns c, char (&value)[128], int which = 0) {
  if (s.field == 0) {
    // Makes the result an empty text when there is no column pointer, which happens when a layout
    // with named sources meets a text answer.
    value[0] = '\0';
    // The index may be the one for a name that the table lacks; such a field reads as an empty
    // text.
    if (c.column != nullptr) x.records.CopyValue(c.column[which], value, sizeof value, false);
    return value;
  }
  // Both conditions guard against the opposite mismatch: a numbered source is not looked up while
  // the answer at hand is a table.
  return c.column == nullptr && x.table_answer == 0 ? x.AnswerField(s.field, nullptr) : "";
}

// Reads and converts within one call, with a buffer of its own. That lets PasswordSum take two of
// these calls as arguments, in whichever order they are evaluated, without one value overwriting
// the other.
int32_t LongValue(XSocket &x, const Source &s, Columns c, int which = 0) {
  char value[128];
  const char *text = RawValue(x, s, c, value, which);
  // The limit is the size of the buffer the text lies in: value for a named source, the field
  // buffer for a numbered one.
  return LeadingLong(text, s.field == 0 ? sizeof value : kFieldBufferSize);
}

// Fills the whole width of the slot in each branch, so nothing that the caller's buffer held
// before shows behind a short value.
void FillText(XSocket &x, const LayoutField &f, Columns c, char *slot) {
  if (f.source.field == 0) {
    // Straight into the slot, zero-filled behind the value.
    if (c.column != nullptr) {
      x.records.CopyValue(c.column[0], slot, f.width);
    } else {
      // A named source without a table reads as an empty text, which in a slot is all zeros.
      std::memset(slot, 0, f.width);
    }
    return;
  }
  char field[kFieldBufferSize];
  // If the answer is a table, the call below is skipped and this empty text is what goes into the
  // slot.
  field[0] = '\0';
  if (x.table_answer == 0) x.AnswerField(f.source.field, field);
  CopyTextToSlot(slot, f.width, field, sizeof field);
  // Measures what the slot really holds, since a long value may have been shortened to fit. The
  // rest is then cleared: with 2 bytes used in a slot of 7, the last 5 become zero. The
  // subtraction needs n to be no larger than the width.
  const size_t n = SlotLength(slot, f.width);
  std::memset(slot + n, 0, f.width - n);
}

// ---- Derived values of type 2 and type 18 -----------------------------------

// Two password flags as one number: the first (ZJMM) counts 1, the second
// (CZMM) counts 2.
uint16_t PasswordSum(int32_t funds, int32_t other) {
  // The sum is made in 64 bits because doubling a large 32-bit number could overflow, which is
  // undefined for signed types. The cast then keeps the low 16 bits. Flags 1 and 0 give 1, 0 and 1
  // give 2, 1 and 1 give 3; an input of 0 and 40,000 gives 80,000, stored as 14,464.
  return static_cast<uint16_t>(static_cast<int64_t>(funds) + 2 * static_cast<int64_t>(other));
}

// 2 for a number of one decimal digit, 1 for two digits, 0 for more.  The
// division truncates toward zero, so -50 has two digits like 50.
uint16_t DigitClass(int32_t j) {
  // This test has to come first: j / 100 is 0 for one digit too, so in the other order 7 would be
  // classed with 42. Zero counts as one digit and gives 2; 150 passes both tests and gives 0.
  if (j / 10 == 0) return 2;
  if (j / 100 == 0) return 1;
  return 0;
}

// 'S' when the third character of "%05ld" of the number is not '0' (the
// hundreds digit for 0 to 99,999), else 'B'.  A negative number is formatted
// the same way: -12 is "-0012", whose third character is '0'.
uint8_t Side(int32_t zydm) {
  // Large enough for any 32-bit number: the longest, -2147483648, takes 11 characters and the NUL.
  char text[16];
  // The width of 5 guarantees that text[2] is a written character. The cast matches the argument
  // to %ld, as int32_t need not be long.
  std::snprintf(text, sizeof text, "%05ld", static_cast<long>(zydm));
  // 100 is "00100" and gives 'S'; 1000 is "01000" and gives 'B'. With more than five digits the
  // third character is no longer the hundreds digit: 123456 gives 'S' because of its 3. -123 is
  // "-0123" and gives 'S'.
  return text[2] != '0' ? 'S' : 'B';
}

// Stores one field at its offset in record, which must point at the start of the record.
// FillAnswerRecord uses it in three ways: for each field of a text answer with no columns, once
// for a field whose columns are missing, and row by row for the remaining fields of a table.
void FillField(XSocket &x, const LayoutField &f, Columns c, uint8_t *record) {
  uint8_t *p = record + f.offset;
  const Source &s = f.source;
  char value[128];
  switch (f.kind) {
    case kText:
      FillText(x, f, c, reinterpret_cast<char *>(p));
      break;
    case kChar:
      // Takes the first byte alone. An empty text stores its NUL, so the field becomes 0 rather
      // than keeping what the caller had there.
      p[0] = static_cast<uint8_t>(RawValue(x, s, c, value)[0]);
      break;
    case kInt16:
      // The cast keeps the low 16 bits: 70,000 is stored as 4,464, and -1 as 65,535.
      StoreU16(p, static_cast<uint16_t>(LongValue(x, s, c)));
      break;
    case kInt32:
      // The cast to unsigned keeps the bit pattern, so a negative number is stored in two's
      // complement.
      StoreU32(p, static_cast<uint32_t>(LongValue(x, s, c)));
      break;
    case kMoney: {
      // The eight bytes are stored as two halves, the low one at the offset of the field and the
      // high one four bytes behind it. kMoneyTextChars limits how much of the text is converted.
      const Money m = TextToMoney(RawValue(x, s, c, value), kMoneyTextChars);
      StoreU32(p, m.low);
      StoreU32(p + 4, m.high);
      break;
    }
    case kSmallMoney:
      StoreU32(p, static_cast<uint32_t>(TextToSmallMoney(RawValue(x, s, c, value), kMoneyTextChars)));
      break;
    case kPasswordSum:
      // The order of the names in the row decides the weights: name 0 counts once, name 1 twice.
      StoreU16(p, PasswordSum(LongValue(x, s, c, 0), LongValue(x, s, c, 1)));
      break;
    case kGuardedPasswordSum:
      // The first name is a guard. If its number is 0, the field is 0xFFFF and the two flags are
      // not read; otherwise they are summed as for kPasswordSum. Guard 1 with flags 1 and 0 gives
      // 1, guard 0 gives 65,535 whatever the flags are.
      StoreU16(p, LongValue(x, s, c, 0) == 0 ? 0xFFFF
                                         : PasswordSum(LongValue(x, s, c, 1), LongValue(x, s, c, 2)));
      break;
    case kDigitClass:
      StoreU16(p, DigitClass(LongValue(x, s, c)));
      break;
    case kSide:
      p[0] = Side(LongValue(x, s, c));
      break;
    case kNotWritten:
      // Leaves the caller's bytes alone, for example offsets 32 to 40 of type 110.
      break;
  }
}

// The bytes of a field that no column feeds, in fixed-size moves.
void StoreFixed(const FixedBytes &b, uint8_t *record) {
  // Offsets follow the packed layout, so p is often not aligned for its width, as with the 8-byte
  // field at offset 29 of type 12. The moves use memcpy, which has no alignment requirement.
  uint8_t *p = record + b.offset;
  switch (b.width) {
    case 1:
      p[0] = b.bytes[0];
      break;
    case 2:
      std::memcpy(p, b.bytes, 2);
      break;
    case 4:
      std::memcpy(p, b.bytes, 4);
      break;
    // Means 8, since ValuesFitFixedBytes admits no width other than 1, 2, 4 and 8 for the fields
    // stored here.
    default:
      std::memcpy(p, b.bytes, 8);
      break;
  }
}

}  // namespace

// Returns null for a number without a layout, such as 31 or 311. Otherwise the pointer refers to
// the constant table: it needs no release, and because it is the same for each call with one type,
// it can serve as the memo's owner.
const Layout *FindLayout(uint32_t type) {
  // The range test must stand first, since it keeps the index read inside the array.
  if (type > kLastType || kLayoutIndex[type] == kNoLayout) return nullptr;
  return kLayouts + kLayoutIndex[type];
}

// Fills the record for one row of the answer that x holds and returns its length. A type without a
// layout returns 0 and leaves record untouched. The caller provides room for the layout's full
// length; of the header, this function writes the length alone.
uint16_t FillAnswerRecord(XSocket &x, uint32_t type, uint8_t *record) {
  const Layout *l = FindLayout(type);
  if (l == nullptr) return 0;
  StoreU16(record + offsetof(AnswerRecord, length), l->length);
  // The distance from the start of kLayouts is the index of the layout, and kRanges uses the same
  // one. Type 2 is at index 2 and has rows 11 to 21 of kFields.
  const FieldRange &r = kRanges[static_cast<size_t>(l - kLayouts)];
  if (x.table_answer == 0) {
    // The empty Columns tells the readers that there is no table. Nothing is kept between calls on
    // this path, and the memo is not touched.
    for (size_t k = r.first; k < r.first + r.count; ++k) FillField(x, kFields[k], {}, record);
    return l->length;
  }
  // The names of the layout are looked up once per field-definition run;
  // every row after that uses the indexes found.  With them comes the copy
  // plan of the text slots, the common case, which fills them all in one
  // pass over the raw row; the bytes of each other field that no column of
  // the table feeds, which read an empty text in every row and so are
  // worked out here once, by the same engine; and the fields left to fill
  // row by row.
  ColumnMemo &memo = x.layout_columns;
  // Both parts of the key are needed. The same table can be read by another layout, whose names
  // differ, and the same layout can meet new field definitions, in which a name may have moved to
  // another index.
  if (memo.owner != l || memo.generation != x.records.Generation()) {
    // The number of fields is one past the last index and so stands for a name not found. The
    // indexes are kept in bytes, so the comparisons with none below work for counts up to 255.
    const uint32_t none = x.records.FieldCount();
    // The three lists are rebuilt from the start; without the resets, entries for the previous
    // layout or table would remain in front.
    memo.text_count = 0;
    memo.fixed_count = 0;
    memo.other_count = 0;
    for (size_t k = 0; k < r.count; ++k) {
      const LayoutField &f = kFields[r.first + k];
      // k counts from the first row of this layout, not of kFields. The third field, k = 2, has
      // its names in entries 6 to 8.
      uint8_t *column = memo.column + 3 * k;
      for (int j = 0; j < 3; ++j) {
        const char *name = f.source.names[j];
        // A name slot that the row does not use gets none as well. The test for a field without
        // any column can therefore look at all three entries, even for a kind with one name.
        column[j] = static_cast<uint8_t>(name != nullptr ? x.records.FindField(name) : none);
      }
      if (f.kind == kText) {
        // A text has one name, so column[0] is enough. The entry is made even if the column is
        // missing, because the slot must still be cleared for each row.
        memo.texts[memo.text_count++] = x.records.TextCopyOf(column[0], f.offset, f.width);
      } else if (f.kind == kNotWritten) {
        // This case has to come before the next one. A kNotWritten row has no names, so its three
        // entries are none, and it would be taken for a fixed field: undefined bytes of image
        // would then go over bytes that belong to the caller.
        continue;
      } else if (column[0] == none && column[1] == none && column[2] == none) {
        // Large enough for FillField to write at the field's real offset. It is not initialised,
        // which is harmless because just the f.width bytes that FillField stores are copied out.
        // This branch needs all three names to be missing: a sum with even one column present can
        // change from row to row.
        uint8_t image[VQ_ANSWER_MAX_LEN];
        FillField(x, f, Columns{column}, image);
        FixedBytes &b = memo.fixed[memo.fixed_count++];
        b.offset = f.offset;
        b.width = f.width;
        std::memcpy(b.bytes, image + f.offset, f.width);
      } else {
        // Has at least one column in the table, so its value depends on the row. The position
        // within the layout is kept, which leads both to the row of kFields and to its three
        // entries in memo.column.
        memo.other[memo.other_count++] = static_cast<uint8_t>(k);
      }
    }
    // The key is set after the lists are complete, and they stay in use until another layout or a
    // new generation comes along.
    memo.owner = l;
    memo.generation = x.records.Generation();
  }
  // If the single pass reports false, each text slot of the layout is filled again on its own from
  // the index of its first name, so the outcome does not depend on how far the pass came.
  if (!x.records.CopyTexts(memo.texts, memo.text_count, record)) {
    for (size_t k = 0; k < r.count; ++k) {
      const LayoutField &f = kFields[r.first + k];
      if (f.kind == kText) {
        x.records.CopyValue(memo.column[3 * k], reinterpret_cast<char *>(record + f.offset), f.width);
      }
    }
  }
  // Repeated for each row although the bytes do not change, since each call may be given a
  // different record.
  for (uint32_t i = 0; i < memo.fixed_count; ++i) StoreFixed(memo.fixed[i], record);
  // These are the fields that need converting for the current row. memo.other holds positions
  // within the layout, so r.first is added for the row of kFields, while memo.column is addressed
  // by k alone.
  for (uint32_t i = 0; i < memo.other_count; ++i) {
    const size_t k = memo.other[i];
    FillField(x, kFields[r.first + k], Columns{memo.column + 3 * k}, record);
  }
  // The same number that was stored in the header above, on this path as on the one for text
  // answers.
  return l->length;
}

}  // namespace verez
