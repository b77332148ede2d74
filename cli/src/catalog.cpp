/*
 * Fixed catalog of the record layouts, held in two constant tables keyed by request type number:
 * where each body field of a request sits, and how long an answer record is and where its fields
 * sit. The lookup functions search these tables and return pointers into them, so callers share
 * one copy and get null for a number that has no entry. Both tables hold the same type numbers, so
 * a type with a request entry also has an answer layout. The remaining functions hand out the
 * request table itself and turn the field kinds into display words. Nothing changes after the
 * tables are built at program start.
 */
#include "catalog.h"

#include <algorithm>

namespace verez::cli {
namespace {

using B = BodyKind;
using A = AnswerKind;

// Body fields of each request type: offset, kind, slot width.  A text that
// ends a body may use the record up to offset 169.
const std::vector<RequestType> kRequests = {
    {0, {}},
    {1, {}},
    {2, {}},
    {3, {}},
    {4, {{15, B::Char, 1}, {16, B::Text, 13}, {29, B::Char, 1}, {30, B::Text, 8}, {38, B::Text, 9}, {47, B::Text, 123}}},
    {5, {{15, B::Char, 1}, {16, B::Char, 1}, {17, B::Text, 31}, {48, B::Text, 122}}},
    {6, {{15, B::Char, 1}, {16, B::Char, 1}, {17, B::Text, 13}, {30, B::Char, 1}}},
    {7, {{15, B::Char, 1}, {16, B::Text, 11}, {27, B::Text, 143}}},
    {8, {{15, B::Char, 1}, {16, B::Text, 11}, {27, B::Text, 8}, {35, B::Text, 135}}},
    {9, {{15, B::Char, 1}, {16, B::Text, 11}, {27, B::Char, 1}, {28, B::Text, 8}, {36, B::Text, 9}, {45, B::Text, 9}, {54, B::Text, 116}}},
    {10, {{15, B::Char, 1}, {16, B::Char, 1}, {17, B::Text, 11}, {28, B::Text, 7}, {35, B::Text, 135}}},
    {11, {{15, B::Char, 1}, {16, B::Text, 11}, {27, B::Text, 11}, {38, B::Text, 132}}},
    {12, {{15, B::Char, 1}, {16, B::Text, 154}}},
    {13, {{15, B::Char, 1}, {16, B::Char, 1}, {17, B::Char, 1}, {18, B::Text, 13}, {31, B::Char, 1}, {32, B::Text, 138}}},
    {14, {{15, B::Char, 1}, {16, B::Char, 1}, {17, B::Char, 1}, {18, B::Text, 13}, {31, B::Char, 1}, {32, B::Text, 8}, {40, B::Text, 130}}},
    {15, {{15, B::Char, 1}, {16, B::Char, 1}, {17, B::Text, 13}, {30, B::Char, 1}, {31, B::Text, 8}, {39, B::Text, 9}, {48, B::Text, 9}, {57, B::Numeric, 113}}},
    {16, {{15, B::Char, 1}, {16, B::Char, 1}, {17, B::Text, 13}, {30, B::Char, 1}, {31, B::Char, 1}, {32, B::Text, 8}, {40, B::Text, 130}}},
    {17, {{15, B::Char, 1}, {16, B::Char, 1}, {17, B::Text, 153}}},
    {18, {{15, B::Char, 1}, {16, B::Char, 1}, {17, B::Text, 13}, {30, B::Char, 1}, {31, B::Text, 8}, {39, B::Text, 9}, {48, B::Text, 9}, {57, B::Numeric, 9}, {66, B::Char, 1}}},
    {19, {{15, B::Char, 1}, {16, B::Text, 13}, {29, B::Text, 9}, {38, B::Text, 9}, {47, B::Numeric, 123}}},
    {20, {{15, B::Text, 13}, {28, B::Char, 1}, {29, B::Char, 1}, {30, B::Text, 17}, {47, B::Text, 3}, {50, B::Text, 21}, {71, B::Text, 11}, {82, B::Int32, 4}, {86, B::Text, 84}}},
    {21, {{15, B::Text, 13}, {28, B::Char, 1}, {29, B::Text, 3}, {32, B::Text, 21}, {53, B::Text, 11}, {64, B::Int32, 4}, {68, B::Text, 102}}},
    {22, {{15, B::Text, 13}, {28, B::Char, 1}, {29, B::Text, 3}, {32, B::Text, 21}, {53, B::Text, 21}, {74, B::Text, 11}, {85, B::Int32, 4}, {89, B::Text, 81}}},
    {23, {{15, B::Char, 1}, {16, B::Text, 154}}},
    {24, {{15, B::Char, 1}, {16, B::Text, 13}, {29, B::Text, 141}}},
    {25, {{15, B::Char, 1}, {16, B::Text, 11}, {27, B::Text, 143}}},
    {26, {{15, B::Char, 1}, {16, B::Text, 11}, {27, B::Text, 8}, {35, B::Text, 9}, {44, B::Text, 9}, {53, B::Text, 117}}},
    {27, {{15, B::Char, 1}, {16, B::Text, 11}, {27, B::Text, 8}, {35, B::Text, 9}, {44, B::Text, 126}}},
    {28, {{15, B::Char, 1}, {16, B::Text, 11}, {27, B::Text, 9}, {36, B::Text, 9}, {45, B::Numeric, 125}}},
    {29, {{15, B::Char, 1}, {16, B::Text, 31}, {47, B::Text, 123}}},
    {30, {}},
    {101, {{15, B::Text, 7}, {22, B::Text, 21}, {43, B::Int32, 4}, {47, B::Text, 21}, {68, B::Text, 14}, {82, B::Text, 88}}},
    {102, {{15, B::Text, 7}, {22, B::Text, 21}, {43, B::Int32, 4}, {47, B::Text, 14}, {61, B::Text, 20}, {81, B::Text, 89}}},
    {103, {{15, B::Text, 7}, {22, B::Text, 21}, {43, B::Int32, 4}, {47, B::Text, 21}, {68, B::Text, 14}, {82, B::Text, 20}, {102, B::Text, 18}, {120, B::Text, 9}, {129, B::Text, 41}}},
    {104, {{15, B::Text, 14}, {29, B::Text, 141}}},
    {105, {{15, B::Text, 7}, {22, B::Text, 21}, {43, B::Int32, 4}, {47, B::Text, 21}, {68, B::Text, 14}, {82, B::Text, 20}, {102, B::Text, 18}, {120, B::Text, 9}, {129, B::Text, 41}}},
    {110, {{15, B::Text, 7}, {22, B::Char, 1}}},
    {111, {{15, B::Text, 155}}},
    {112, {{15, B::Text, 7}, {22, B::Text, 148}}},
    {120, {{15, B::Text, 14}, {29, B::Text, 7}, {36, B::Char, 1}}},
    {130, {{15, B::Text, 7}, {22, B::Text, 14}, {36, B::Char, 1}, {37, B::Text, 19}, {56, B::Text, 19}, {75, B::Text, 9}, {84, B::Text, 5}, {89, B::Text, 81}}},
    {140, {{15, B::Text, 7}, {22, B::Text, 34}, {56, B::Char, 1}, {57, B::Text, 19}, {76, B::Text, 19}, {95, B::Char, 1}, {96, B::Text, 5}, {101, B::Text, 9}, {110, B::Text, 5}, {115, B::Text, 55}}},
    {142, {{15, B::Text, 7}, {22, B::Text, 14}, {36, B::Text, 21}, {57, B::Char, 1}, {58, B::Text, 19}, {77, B::Text, 5}, {82, B::Text, 88}}},
    {150, {{15, B::Text, 7}, {22, B::Text, 14}, {36, B::Text, 19}, {55, B::Text, 115}}},
    {160, {{15, B::Text, 7}, {22, B::Text, 14}, {36, B::Int32, 4}}},
    {170, {{15, B::Text, 7}, {22, B::Text, 14}, {36, B::Char, 1}, {37, B::Text, 133}}},
    {190, {{15, B::Text, 14}, {29, B::Text, 7}, {36, B::Int32, 4}}},
    {200, {{15, B::Text, 14}, {29, B::Text, 141}}},
    {210, {{15, B::Text, 7}, {22, B::Text, 148}}},
    {220, {{15, B::Text, 14}, {29, B::Char, 1}}},
    {230, {{15, B::Text, 3}, {18, B::Int32, 4}, {22, B::Char, 1}, {23, B::Char, 1}, {24, B::Text, 5}, {29, B::Text, 141}}},
    {240, {{15, B::Text, 155}}},
    {250, {{15, B::Text, 155}}},
    {260, {{15, B::Text, 7}, {22, B::Text, 148}}},
    {270, {{15, B::Text, 7}, {22, B::Text, 14}, {36, B::Text, 134}}},
    {280, {{15, B::Text, 9}, {24, B::Text, 9}, {33, B::Text, 14}, {47, B::Text, 123}}},
    {290, {{15, B::Text, 7}, {22, B::Text, 14}, {36, B::Char, 1}, {37, B::Text, 9}, {46, B::Text, 124}}},
    {310, {{15, B::Text, 9}, {24, B::Text, 9}, {33, B::Text, 137}}},
};

// Answer layouts: type, record length, then offset, kind, width and the
// server's field name (fieldN: field N of a text answer).
const std::vector<AnswerLayout> kAnswers = {
    {0, 37, {{15, A::Char, 1, "JYSDM"}, {16, A::Text, 7, "JYSJC"}, {23, A::Text, 5, "JYSBS"}, {28, A::Char, 1, "HBDM"}, {29, A::Int16, 2, "GDDMCD"}, {31, A::Int16, 2, "NBGDDMCD"}, {33, A::Int16, 2, "ZQDMCD"}, {35, A::Int16, 2, "NBZQDMCD"}}},
    {1, 30, {{15, A::Char, 1, "HBDM"}, {16, A::Text, 5, "HBBS"}, {21, A::Text, 9, "HBMC"}}},
    {2, 43, {{15, A::Char, 1, "HBDM"}, {16, A::Text, 3, "YHDM"}, {19, A::Text, 9, "YHMC"}, {28, A::Char, 1, "FQFX"}, {29, A::Int16, 2, "YHMMCD"}, {31, A::Int16, 2, "ZR"}, {33, A::Int16, 2, "ZC"}, {35, A::Int16, 2, "YHGM"}, {37, A::Int16, 2, "YHYE"}, {39, A::Int16, 2, "JW_CLASS"}, {41, A::Int16, 2, "TIMEOUT"}}},
    {3, 53, {{15, A::Char, 1, "JYSDM"}, {16, A::Text, 7, "JYSJC"}, {23, A::Text, 8, "ZQDM"}, {31, A::Text, 9, "ZQMC"}, {40, A::Text, 8, "NBZQDM"}, {48, A::Text, 5, "PYBM"}}},
    {4, 34, {{15, A::Char, 1, "JYSDM"}, {16, A::Text, 11, "GDDM"}, {27, A::Text, 7, "HTXH"}}},
    {5, 60, {{15, A::Text, 13, "ZJZH"}, {28, A::Char, 1, "JYSDM"}, {29, A::Text, 7, "JYSJC"}, {36, A::Text, 11, "GDDM"}, {47, A::Text, 13, "GDXM"}}},
    {6, 60, {{15, A::Char, 1, "JYSDM"}, {16, A::Text, 7, "JYSJC"}, {23, A::Text, 11, "GDDM"}, {34, A::Text, 13, "GDXM"}, {47, A::Text, 13, "ZJZH"}}},
    {7, 153, {{15, A::Char, 1, "field1"}, {16, A::Text, 7, "field2"}, {23, A::Int16, 2, "field4"}, {25, A::Text, 8, "field5"}, {33, A::Text, 9, "field6"}, {42, A::Int16, 2, "field7"}, {44, A::Int16, 2, "field8"}, {46, A::Money, 8, "field10"}, {54, A::Int32, 4, "field11"}, {58, A::Char, 1, "field12"}, {59, A::Char, 1, "field13"}, {60, A::SmallMoney, 4, "field14"}, {64, A::SmallMoney, 4, "field15"}, {68, A::SmallMoney, 4, "field16"}, {72, A::SmallMoney, 4, "field17"}, {76, A::SmallMoney, 4, "field18"}, {80, A::SmallMoney, 4, "field19"}, {84, A::Money, 8, "field20"}, {92, A::Int32, 4, "field21"}, {96, A::SmallMoney, 4, "field22"}, {100, A::Int32, 4, "field23"}, {104, A::SmallMoney, 4, "field24"}, {108, A::Int32, 4, "field25"}, {112, A::SmallMoney, 4, "field26"}, {116, A::Int32, 4, "field27"}, {120, A::SmallMoney, 4, "field28"}, {124, A::Int32, 4, "field29"}, {128, A::SmallMoney, 4, "field30"}, {132, A::Int32, 4, "field31"}, {136, A::SmallMoney, 4, "field32"}, {140, A::Int32, 4, "field33"}, {144, A::SmallMoney, 4, "field35"}, {148, A::SmallMoney, 4, "field34"}, {152, A::Char, 1, "field36"}}},
    {8, 19, {{15, A::Int32, 4, "field1"}}},
    {9, 34, {{15, A::Text, 7, "field1"}, {22, A::Money, 8, "field6"}, {30, A::Int32, 4, "field8"}}},
    {10, 15, {}},
    {11, 15, {}},
    {12, 45, {{15, A::Text, 13, "ZJZH"}, {28, A::Char, 1, "HBDM"}, {29, A::Money, 8, "ZJYE"}, {37, A::Money, 8, "ZJKYS"}}},
    {13, 144, {{15, A::Char, 1, "JYSDM"}, {16, A::Text, 7, "JYSJC"}, {23, A::Text, 11, "GDDM"}, {34, A::Text, 13, "GDXM"}, {47, A::Text, 8, "ZQDM"}, {55, A::Text, 9, "ZQMC"}, {64, A::Money, 8, "GFYE"}, {72, A::Money, 8, "GFKYS"}, {80, A::Money, 8, "MRDJS"}, {88, A::Money, 8, "MCDJS"}, {96, A::Money, 8, "YCDJS"}, {104, A::Money, 8, "CKCB"}, {112, A::Money, 8, "CKCBJG"}, {120, A::Money, 8, "CKSZ"}, {128, A::Money, 8, "CKSZJG"}, {136, A::Money, 8, "CKYK"}}},
    {14, 120, {{15, A::Text, 9, "WTSJ"}, {24, A::Text, 7, "HTXH"}, {31, A::Char, 1, "JYSDM"}, {32, A::Text, 7, "JYSJC"}, {39, A::Text, 11, "GDDM"}, {50, A::Text, 13, "GDXM"}, {63, A::Text, 8, "ZQDM"}, {71, A::Text, 9, "ZQMC"}, {80, A::Char, 1, "MMLB"}, {81, A::Text, 9, "MMLBSM"}, {90, A::Char, 1, "CDBZ"}, {91, A::Text, 9, "CDBZSM"}, {100, A::SmallMoney, 4, "WTJG"}, {104, A::Int32, 4, "WTSL"}, {108, A::SmallMoney, 4, "CJJG"}, {112, A::Int32, 4, "CJSL"}, {116, A::Int32, 4, "CDSL"}}},
    {15, 109, {{15, A::Text, 9, "WTRQ"}, {24, A::Text, 7, "HTXH"}, {31, A::Text, 7, "JYSJC"}, {38, A::Text, 11, "GDDM"}, {49, A::Text, 13, "GDXM"}, {62, A::Text, 8, "ZQDM"}, {70, A::Text, 9, "ZQMC"}, {79, A::Char, 1, "MMLB"}, {80, A::Text, 9, "MMLBSM"}, {89, A::SmallMoney, 4, "WTJG"}, {93, A::Int32, 4, "WTSL"}, {97, A::SmallMoney, 4, "CJJG"}, {101, A::Int32, 4, "CJSL"}, {105, A::Int32, 4, "CDSL"}}},
    {16, 123, {{15, A::Char, 1, "JYSDM"}, {16, A::Text, 7, "HTXH"}, {23, A::Text, 7, "JYSJC"}, {30, A::Text, 11, "GDDM"}, {41, A::Text, 13, "GDXM"}, {54, A::Text, 8, "ZQDM"}, {62, A::Text, 9, "ZQMC"}, {71, A::Char, 1, "MMLB"}, {72, A::Text, 9, "MMLBSM"}, {81, A::Text, 9, "WTSJ"}, {90, A::Text, 9, "CJSJ"}, {99, A::SmallMoney, 4, "WTJG"}, {103, A::Int32, 4, "WTSL"}, {107, A::SmallMoney, 4, "CJJG"}, {111, A::Int32, 4, "CJSL"}, {115, A::Money, 8, "CJJE"}}},
    {17, 113, {{15, A::Text, 9, "RQ"}, {24, A::Text, 7, "JYSJC"}, {31, A::Text, 11, "GDDM"}, {42, A::Text, 13, "GDXM"}, {55, A::Text, 7, "HTXH"}, {62, A::Text, 8, "ZQDM"}, {70, A::Text, 9, "ZQMC"}, {79, A::Int32, 4, "CJSL"}, {83, A::Text, 21, "SGPH"}, {104, A::Text, 9, "ZQBZSM"}}},
    {18, 170, {{15, A::Text, 9, "WTRQ"}, {24, A::Text, 7, "HTXH"}, {31, A::Char, 1, "JYSDM"}, {32, A::Text, 7, "JYSJC"}, {39, A::Text, 11, "GDDM"}, {50, A::Text, 13, "GDXM"}, {63, A::Text, 8, "ZQDM"}, {71, A::Text, 9, "ZQMC"}, {80, A::Text, 13, "ZYDMSM"}, {93, A::Char, 1, "SIDE"}, {94, A::SmallMoney, 4, "WTJG"}, {98, A::Int32, 4, "WTSL"}, {102, A::SmallMoney, 4, "CJJG"}, {106, A::Int32, 4, "CJSL"}, {110, A::Money, 8, "CJJE"}, {118, A::SmallMoney, 4, "SXF"}, {122, A::SmallMoney, 4, "YHS"}, {126, A::SmallMoney, 4, "GHF"}, {130, A::SmallMoney, 4, "QSF"}, {134, A::SmallMoney, 4, "JYGF"}, {138, A::SmallMoney, 4, "WTDF"}, {142, A::SmallMoney, 4, "CJDF"}, {146, A::SmallMoney, 4, "CDDF"}, {150, A::Money, 8, "ZJFSS"}, {158, A::Money, 8, "ZJBCYE"}, {166, A::Int32, 4, "GFBCYE"}}},
    {19, 168, {{15, A::Text, 9, "FSRQ"}, {24, A::Text, 7, "HTXH"}, {31, A::Text, 7, "JYSJC"}, {38, A::Text, 11, "GDDM"}, {49, A::Text, 13, "GDXM"}, {62, A::Text, 8, "ZQDM"}, {70, A::Text, 9, "ZQMC"}, {79, A::Text, 13, "ZYDMSM"}, {92, A::SmallMoney, 4, "WTJG"}, {96, A::Int32, 4, "WTSL"}, {100, A::SmallMoney, 4, "CJJG"}, {104, A::Int32, 4, "CJSL"}, {108, A::Money, 8, "CJJE"}, {116, A::SmallMoney, 4, "SXF"}, {120, A::SmallMoney, 4, "YHS"}, {124, A::SmallMoney, 4, "GHF"}, {128, A::SmallMoney, 4, "QSF"}, {132, A::SmallMoney, 4, "JYGF"}, {136, A::SmallMoney, 4, "WTDF"}, {140, A::SmallMoney, 4, "CJDF"}, {144, A::SmallMoney, 4, "CDDF"}, {148, A::Money, 8, "ZJFSS"}, {156, A::Money, 8, "ZJBCYE"}, {164, A::Int32, 4, "GFBCYE"}}},
    {20, 95, {{15, A::Text, 80, "field2"}}},
    {21, 95, {{15, A::Text, 80, "field2"}}},
    {22, 95, {{15, A::Text, 80, "field2"}}},
    {23, 85, {{15, A::Text, 9, "WTSJ"}, {24, A::Text, 3, "YHDM"}, {27, A::Text, 9, "YHMC"}, {36, A::Text, 7, "HTXH"}, {43, A::Text, 9, "CQLBSM"}, {52, A::Money, 8, "WTJE"}, {60, A::Text, 9, "ZTSM"}, {69, A::Money, 8, "YHYE"}, {77, A::Text, 8, "FQFXSM"}}},
    {24, 23, {{15, A::Money, 8, "field2"}}},
    {25, 31, {{15, A::Int32, 4, "field3"}, {19, A::Int32, 4, "field1"}, {23, A::Money, 8, "field2"}}},
    {26, 27, {{15, A::SmallMoney, 4, "field1"}, {19, A::Money, 8, "field2"}}},
    {27, 15, {}},
    {28, 89, {{15, A::Text, 9, "FSRQ"}, {24, A::Text, 9, "FSSJ"}, {33, A::Text, 13, "ZJZH"}, {46, A::Money, 8, "ZJFSS"}, {54, A::Text, 9, "HBMC"}, {63, A::Text, 17, "CXFLBSM"}, {80, A::Text, 9, "CZFSSM"}}},
    {29, 15, {}},
    {30, 47, {{15, A::Text, 5, "YYBDM"}, {20, A::Text, 11, "YYBMC"}, {31, A::Text, 11, "ZJZHQZ"}, {42, A::Text, 5, "FZDM"}}},
    {101, 51, {{15, A::Text, 18, "field1"}, {33, A::Text, 18, "field2"}}},
    {102, 16, {}},
    {103, 15, {}},
    {104, 16, {}},
    {105, 15, {}},
    {110, 212, {{15, A::Text, 7, "JJDM"}, {22, A::Text, 9, "JJMC"}, {31, A::Char, 1, "ZTBZ"}, {41, A::Text, 19, "FXZS"}, {60, A::Text, 19, "FXJG"}, {79, A::Text, 19, "JJJG"}, {98, A::Text, 19, "GRZDRGJE"}, {117, A::Text, 19, "FRZDRGJE"}, {136, A::Text, 19, "ZDCYFE"}, {155, A::Text, 19, "ZGSHFE"}, {174, A::Text, 19, "GRZGCYBL"}, {193, A::Text, 19, "FRZGCYBL"}}},
    {111, 183, {{15, A::Text, 7, "JJDM"}, {22, A::Text, 9, "DJGSJC"}, {31, A::Text, 9, "JJMC"}, {40, A::Char, 1, "ZTBZ"}, {41, A::Text, 19, "FXZS"}, {60, A::Text, 19, "FXJG"}, {79, A::Text, 19, "JJJG"}, {98, A::Text, 19, "GRZDRGJE"}, {117, A::Text, 19, "FRZDRGJE"}, {136, A::Text, 19, "ZDCYFE"}, {155, A::Text, 19, "ZGSHFE"}, {174, A::Text, 9, "SFFS"}}},
    {112, 175, {{15, A::Text, 7, "JJDM"}, {22, A::Text, 9, "DJGSJC"}, {31, A::Text, 9, "JJMC"}, {40, A::Char, 1, "ZTBZ"}, {41, A::Text, 19, "FXZS"}, {60, A::Text, 30, "JYLXMC"}, {90, A::Text, 19, "GRZDFSS"}, {109, A::Text, 19, "FRZDFSS"}, {128, A::Text, 19, "FXJG"}, {147, A::Text, 19, "JJJG"}, {166, A::Text, 9, "SFFS"}}},
    {120, 139, {{15, A::Text, 13, "TADM"}, {28, A::Text, 7, "JJDM"}, {35, A::Text, 9, "JJMC"}, {44, A::Text, 19, "ZRGFYE"}, {63, A::Text, 19, "GFYE"}, {82, A::Text, 19, "GFKYS"}, {101, A::Text, 19, "GFYCDJS"}, {120, A::Text, 19, "ZQSZ"}}},
    {130, 81, {{15, A::Int32, 4, "field1"}, {19, A::Text, 13, "field2"}, {32, A::Text, 19, "field3"}, {51, A::Text, 3, "field4"}, {54, A::Text, 5, "field5"}, {59, A::Text, 13, "field6"}, {72, A::Text, 9, "field7"}}},
    {140, 81, {{15, A::Int32, 4, "field1"}, {19, A::Text, 13, "field2"}, {32, A::Text, 19, "field3"}, {51, A::Text, 3, "field4"}, {54, A::Text, 5, "field5"}, {59, A::Text, 13, "field6"}, {72, A::Text, 9, "field7"}}},
    {142, 81, {{15, A::Int32, 4, "field1"}, {19, A::Text, 13, "field2"}, {32, A::Text, 19, "field3"}, {51, A::Text, 3, "field4"}, {54, A::Text, 5, "field5"}, {59, A::Text, 13, "field6"}, {72, A::Text, 9, "field7"}}},
    {150, 68, {{15, A::Int32, 4, "field1"}, {19, A::Text, 13, "field2"}, {32, A::Text, 19, "field3"}, {51, A::Text, 3, "field4"}, {54, A::Text, 5, "field5"}, {59, A::Text, 9, "field7"}}},
    {160, 81, {{15, A::Int32, 4, "field1"}, {19, A::Text, 13, "field2"}, {32, A::Text, 19, "field3"}, {51, A::Text, 3, "field4"}, {54, A::Text, 5, "field5"}, {59, A::Text, 13, "field6"}, {72, A::Text, 9, "field7"}}},
    {170, 81, {{15, A::Int32, 4, "field1"}, {19, A::Text, 13, "field2"}, {32, A::Text, 19, "field3"}, {51, A::Text, 3, "field4"}, {54, A::Text, 5, "field5"}, {59, A::Text, 13, "field6"}, {72, A::Text, 9, "field7"}}},
    {190, 216, {{15, A::Text, 7, "JJDM"}, {22, A::Text, 13, "TADM"}, {35, A::Text, 13, "JYZH"}, {48, A::Int32, 4, "LSH"}, {52, A::Text, 30, "JYLX"}, {82, A::Text, 19, "WTJE"}, {101, A::Text, 19, "WTSL"}, {120, A::Text, 9, "WTSJ"}, {129, A::Text, 5, "SHFS"}, {134, A::Text, 41, "FSBZ"}, {175, A::Text, 41, "HFBZ"}}},
    {200, 222, {{15, A::Text, 13, "TADM"}, {28, A::Text, 13, "JYZH"}, {41, A::Text, 14, "ZJZH"}, {55, A::Text, 9, "JJMC"}, {64, A::Text, 7, "JJDM"}, {71, A::Text, 9, "WTRQ"}, {80, A::Int32, 4, "LSH"}, {84, A::Text, 19, "WTSL"}, {103, A::Text, 19, "WTJE"}, {122, A::Text, 9, "CJRQ"}, {131, A::Text, 19, "CJSL"}, {150, A::Text, 19, "CJJE"}, {169, A::Text, 19, "CJJG"}, {188, A::Text, 30, "JYLX"}, {218, A::Int32, 4, "ERRCODE"}}},
    {210, 65, {{15, A::Char, 1, "ZHZT"}, {16, A::Text, 13, "TADM"}, {29, A::Text, 17, "GDXM"}, {46, A::Text, 19, "ZJHM"}}},
    {220, 51, {{15, A::Text, 18, "field1"}, {33, A::Text, 18, "field2"}}},
    {230, 15, {}},
    {240, 126, {{15, A::Text, 3, "field1"}, {18, A::Text, 5, "field2"}, {23, A::Text, 21, "field3"}, {44, A::Text, 21, "field4"}, {65, A::Text, 21, "field5"}, {86, A::Text, 7, "field6"}, {93, A::Text, 21, "field7"}, {114, A::Int32, 4, "field8"}, {118, A::Text, 3, "field9"}, {121, A::Text, 5, "field10"}}},
    {250, 28, {{15, A::Text, 13, "JYZH"}}},
    {260, 30, {{15, A::Text, 13, "JYZH"}, {28, A::Text, 2, "MAINJYZH"}}},
    {270, 29, {{15, A::Text, 14, "field1"}}},
    {280, 264, {{15, A::Text, 7, "JJDM"}, {22, A::Text, 13, "TADM"}, {35, A::Text, 13, "JYZH"}, {48, A::Int32, 4, "LSH"}, {52, A::Text, 30, "JYLX"}, {82, A::Text, 19, "WTJE"}, {101, A::Text, 19, "WTSL"}, {120, A::Text, 9, "WTSJ"}, {129, A::Text, 5, "SHFS"}, {134, A::Text, 41, "FSBZ"}, {175, A::Text, 41, "HFBZ"}, {216, A::Text, 30, "WTERRINFO"}, {246, A::Text, 9, "WTRQ"}, {255, A::Text, 9, "JJMC"}}},
    {290, 210, {{15, A::Text, 9, "FHRQ"}, {24, A::Text, 7, "JJDM"}, {31, A::Text, 9, "JJMC"}, {40, A::Text, 19, "FHDJGS"}, {59, A::Text, 3, "DJGSDM"}, {62, A::Text, 14, "ZJZH"}, {76, A::Text, 13, "TADM"}, {89, A::Text, 5, "YYBDM"}, {94, A::Text, 5, "CITY"}, {99, A::Char, 1, "FHBZ"}, {100, A::Text, 19, "FHJE"}, {119, A::Text, 19, "FHGS"}, {138, A::Text, 7, "FHBL"}, {145, A::Text, 19, "MGFHJE"}, {164, A::Text, 19, "SXF"}, {183, A::Text, 9, "YHS"}, {192, A::Text, 9, "ZF1"}, {201, A::Text, 9, "ZF2"}}},
    {310, 222, {{15, A::Text, 13, "TADM"}, {28, A::Text, 13, "JYZH"}, {41, A::Text, 14, "ZJZH"}, {55, A::Text, 9, "JJMC"}, {64, A::Text, 7, "JJDM"}, {71, A::Text, 9, "WTRQ"}, {80, A::Int32, 4, "LSH"}, {84, A::Text, 19, "WTSL"}, {103, A::Text, 19, "WTJE"}, {122, A::Text, 9, "CJRQ"}, {131, A::Text, 19, "CJSL"}, {150, A::Text, 19, "CJJE"}, {169, A::Text, 19, "CJJG"}, {188, A::Text, 30, "JYLX"}, {218, A::Int32, 4, "ERRCODE"}}},
};

}  // namespace

// Returns the entry for a request type, or null if the table has none, so test the pointer before
// using it. An entry with an empty field list is a different result: type 0 gives a valid pointer
// to an entry without body fields, while 141 gives null. The pointer refers to an element of the
// constant table, which never grows or moves. It therefore stays valid until the program's static
// objects are destroyed, and the caller must not free it.
const RequestType *FindRequestType(std::uint32_t type) {
  // The type number can't serve as an index, because the numbers have gaps: 0 to 30 match their
  // positions, but 101 comes next, at position 31. The scan compares the type of one entry after
  // another and stops at the first match. It doesn't rely on the ascending order of the table, so
  // a new entry is found wherever it is added, but a second entry with the same number would never
  // be reached.
  auto it = std::find_if(kRequests.begin(), kRequests.end(),
                         [&](const RequestType &r) { return r.type == type; });
  // The end iterator refers to no element and must not be dereferenced, so it is tested before the
  // address of the match is taken. For type 141 the scan passes 140 and 142, runs to the end and
  // yields null.
  return it == kRequests.end() ? nullptr : &*it;
}

// Returns the answer layout for the same type number that the request carries, or null if there is
// none, with the pointer lifetime of FindRequestType. The record length is stored apart from the
// fields and can't be derived from them: types 102 and 103 both have no fields, yet their lengths
// are 16 and 15. Fields must be read at their stored offsets, not by adding up widths. In type 110
// the field at 31 is 1 wide, but the next one starts at 41.
const AnswerLayout *FindAnswerLayout(std::uint32_t type) {
  // Types that look alike still need their own entries. Types 130, 140, 142, 160 and 170 share one
  // layout of 81 bytes, with field7 at offset 72. Type 150 has no field6, so its field7 moves to
  // 59 and the record ends at 59 + 9 = 68. Falling back to a neighbouring type would read that
  // field from the wrong place.
  auto it = std::find_if(kAnswers.begin(), kAnswers.end(),
                         [&](const AnswerLayout &a) { return a.type == type; });
  // Null means only that the type has no layout. A type whose answer has no described fields, such
  // as 10, still yields a pointer, with a record length of 15 and an empty field list.
  return it == kAnswers.end() ? nullptr : &*it;
}

// Gives the whole request table by reference, without a copy, for callers that go through all
// types. They see the entries in the order written above, at present ascending by type, so moving
// an entry changes the order they get. The table is filled during dynamic initialization, so the
// static initializers of other source files must not depend on this function or on the lookups: it
// may still be empty then.
const std::vector<RequestType> &RequestTypes() { return kRequests; }

// Maps the kind of a request field to a word for display. The result is a string literal, so it
// lives as long as the program, must not be freed and is never null. Some words match those of
// AnswerKindName, but the two enumerations are separate and each needs its own switch.
const char *BodyKindName(BodyKind kind) {
  // There is no default label, so a compiler that checks switches over enumerations can point out
  // a kind added to BodyKind but not handled here. With a default it would stay silent.
  switch (kind) {
    case B::Char: return "char";
    // A text slot has no fixed width. The one that ends a body often takes the rest of the record:
    // in type 12 it starts at 16 and is 154 wide, so its last byte is 16 + 154 - 1 = 169.
    case B::Text: return "text";
    // Takes 4 bytes in every request entry that has it. In type 20, for example, it fills 82 to 85
    // and the next text starts at 86.
    case B::Int32: return "int32";
    // The word is "number", not the enumerator's name. Unlike Int32, the slot width varies by
    // type: 9 in type 18, where a one-byte field follows at 57 + 9 = 66, but 113 in type 15, where
    // it runs to the end of the record at 169.
    case B::Numeric: return "number";
  }
  // Reached only with a value that matches none of the cases, such as an integer cast to BodyKind.
  // The empty string lets a caller print the result without a null test.
  return "";
}

// Counterpart of BodyKindName for answer fields, with the same lifetime and the same empty result
// for an unmatched value. Answers have kinds that requests lack: Int16, Money and SmallMoney. Only
// types up to 28 use the two money kinds. From type 101 on, the tables describe fields as Char,
// Text or Int32 only, so a decimal amount there arrives as text.
const char *AnswerKindName(AnswerKind kind) {
  // Default is left out here for the same reason as in BodyKindName: a kind added to AnswerKind
  // can then be reported at compile time.
  switch (kind) {
    case A::Char: return "char";
    case A::Text: return "text";
    // Takes 2 bytes wherever it is used, which is in the answers of types 0, 2 and 7. Reading 4
    // bytes, as for Int32, would take in the field behind it: in type 0 these fields follow each
    // other at 29, 31, 33 and 35.
    case A::Int16: return "int16";
    case A::Int32: return "int32";
    // Takes 8 bytes, twice the width of SmallMoney, so the two must stay distinct. Type 26 holds
    // both: a SmallMoney at 15 to 18, then a Money at 19 to 26, which gives the record length of
    // 27.
    case A::Money: return "money";
    // This is the only name with a space in it, so output that is split at blanks would see two
    // words here.
    case A::SmallMoney: return "small money";
  }
  // As in BodyKindName, this serves values outside the enumerators, and it also gives the function
  // a defined result on every path, since the switch alone doesn't cover such values.
  return "";
}

}  // namespace verez::cli
