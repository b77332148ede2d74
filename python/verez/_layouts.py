"""The answer layouts of every request type, and the engine that reads them.

One row per request type, written as the library's answer layouts are
documented: "offset kind source" per payload field, where the source is the
server's field name of a table answer or #n, field n of a text answer.  The
engine decodes an AnswerRecord by its row into a dict keyed by the source
(in lower case; "field<n>" for #n).  Bytes a layout does not write (110 at
32 to 40, the single byte of 102 and 104) are not listed.  In type 2 the
derived values have names of their own (zr, zc, yhgm, yhye: password modes;
jw_class: the digit class of JW); in type 18 the side (S or B) is "side".

The length of every row is checked against the VQ_ANSWER_LEN_ constants of
the header by the layout test.
"""
import re
from decimal import Decimal

from . import _mirror
from .rows import gbk

LAYOUTS = {
    0: "15 char JYSDM; 16 text[7] JYSJC; 23 text[5] JYSBS; 28 char HBDM; 29 int16 GDDMCD; "
       "31 int16 NBGDDMCD; 33 int16 ZQDMCD; 35 int16 NBZQDMCD",
    1: "15 char HBDM; 16 text[5] HBBS; 21 text[9] HBMC",
    2: "15 char HBDM; 16 text[3] YHDM; 19 text[9] YHMC; 28 char FQFX; 29 int16 YHMMCD; "
       "31 int16 ZR; 33 int16 ZC; 35 int16 YHGM; 37 int16 YHYE; 39 int16 JW_CLASS; 41 int16 TIMEOUT",
    3: "15 char JYSDM; 16 text[7] JYSJC; 23 text[8] ZQDM; 31 text[9] ZQMC; 40 text[8] NBZQDM; "
       "48 text[5] PYBM",
    4: "15 char JYSDM; 16 text[11] GDDM; 27 text[7] HTXH",
    5: "15 text[13] ZJZH; 28 char JYSDM; 29 text[7] JYSJC; 36 text[11] GDDM; 47 text[13] GDXM",
    6: "15 char JYSDM; 16 text[7] JYSJC; 23 text[11] GDDM; 34 text[13] GDXM; 47 text[13] ZJZH",
    7: "15 char #1; 16 text[7] #2; 23 int16 #4; 25 text[8] #5; 33 text[9] #6; 42 int16 #7; "
       "44 int16 #8; 46 Money #10; 54 int32 #11; 58 char #12; 59 char #13; 60 SmallMoney #14; "
       "64 SmallMoney #15; 68 SmallMoney #16; 72 SmallMoney #17; 76 SmallMoney #18; "
       "80 SmallMoney #19; 84 Money #20; 92 int32 #21; 96 SmallMoney #22; 100 int32 #23; "
       "104 SmallMoney #24; 108 int32 #25; 112 SmallMoney #26; 116 int32 #27; 120 SmallMoney #28; "
       "124 int32 #29; 128 SmallMoney #30; 132 int32 #31; 136 SmallMoney #32; 140 int32 #33; "
       "144 SmallMoney #35; 148 SmallMoney #34; 152 char #36",
    8: "15 int32 #1",
    9: "15 text[7] #1; 22 Money #6; 30 int32 #8",
    10: "",
    11: "",
    12: "15 text[13] ZJZH; 28 char HBDM; 29 Money ZJYE; 37 Money ZJKYS",
    13: "15 char JYSDM; 16 text[7] JYSJC; 23 text[11] GDDM; 34 text[13] GDXM; 47 text[8] ZQDM; "
        "55 text[9] ZQMC; 64 Money GFYE; 72 Money GFKYS; 80 Money MRDJS; 88 Money MCDJS; "
        "96 Money YCDJS; 104 Money CKCB; 112 Money CKCBJG; 120 Money CKSZ; 128 Money CKSZJG; "
        "136 Money CKYK",
    14: "15 text[9] WTSJ; 24 text[7] HTXH; 31 char JYSDM; 32 text[7] JYSJC; 39 text[11] GDDM; "
        "50 text[13] GDXM; 63 text[8] ZQDM; 71 text[9] ZQMC; 80 char MMLB; 81 text[9] MMLBSM; "
        "90 char CDBZ; 91 text[9] CDBZSM; 100 SmallMoney WTJG; 104 int32 WTSL; "
        "108 SmallMoney CJJG; 112 int32 CJSL; 116 int32 CDSL",
    15: "15 text[9] WTRQ; 24 text[7] HTXH; 31 text[7] JYSJC; 38 text[11] GDDM; 49 text[13] GDXM; "
        "62 text[8] ZQDM; 70 text[9] ZQMC; 79 char MMLB; 80 text[9] MMLBSM; 89 SmallMoney WTJG; "
        "93 int32 WTSL; 97 SmallMoney CJJG; 101 int32 CJSL; 105 int32 CDSL",
    16: "15 char JYSDM; 16 text[7] HTXH; 23 text[7] JYSJC; 30 text[11] GDDM; 41 text[13] GDXM; "
        "54 text[8] ZQDM; 62 text[9] ZQMC; 71 char MMLB; 72 text[9] MMLBSM; 81 text[9] WTSJ; "
        "90 text[9] CJSJ; 99 SmallMoney WTJG; 103 int32 WTSL; 107 SmallMoney CJJG; "
        "111 int32 CJSL; 115 Money CJJE",
    17: "15 text[9] RQ; 24 text[7] JYSJC; 31 text[11] GDDM; 42 text[13] GDXM; 55 text[7] HTXH; "
        "62 text[8] ZQDM; 70 text[9] ZQMC; 79 int32 CJSL; 83 text[21] SGPH; 104 text[9] ZQBZSM",
    18: "15 text[9] WTRQ; 24 text[7] HTXH; 31 char JYSDM; 32 text[7] JYSJC; 39 text[11] GDDM; "
        "50 text[13] GDXM; 63 text[8] ZQDM; 71 text[9] ZQMC; 80 text[13] ZYDMSM; 93 char SIDE; "
        "94 SmallMoney WTJG; 98 int32 WTSL; 102 SmallMoney CJJG; 106 int32 CJSL; 110 Money CJJE; "
        "118 SmallMoney SXF; 122 SmallMoney YHS; 126 SmallMoney GHF; 130 SmallMoney QSF; "
        "134 SmallMoney JYGF; 138 SmallMoney WTDF; 142 SmallMoney CJDF; 146 SmallMoney CDDF; "
        "150 Money ZJFSS; 158 Money ZJBCYE; 166 int32 GFBCYE",
    19: "15 text[9] FSRQ; 24 text[7] HTXH; 31 text[7] JYSJC; 38 text[11] GDDM; 49 text[13] GDXM; "
        "62 text[8] ZQDM; 70 text[9] ZQMC; 79 text[13] ZYDMSM; 92 SmallMoney WTJG; 96 int32 WTSL; "
        "100 SmallMoney CJJG; 104 int32 CJSL; 108 Money CJJE; 116 SmallMoney SXF; "
        "120 SmallMoney YHS; 124 SmallMoney GHF; 128 SmallMoney QSF; 132 SmallMoney JYGF; "
        "136 SmallMoney WTDF; 140 SmallMoney CJDF; 144 SmallMoney CDDF; 148 Money ZJFSS; "
        "156 Money ZJBCYE; 164 int32 GFBCYE",
    20: "15 text[80] #2",
    21: "15 text[80] #2",
    22: "15 text[80] #2",
    23: "15 text[9] WTSJ; 24 text[3] YHDM; 27 text[9] YHMC; 36 text[7] HTXH; 43 text[9] CQLBSM; "
        "52 Money WTJE; 60 text[9] ZTSM; 69 Money YHYE; 77 text[8] FQFXSM",
    24: "15 Money #2",
    25: "15 int32 #3; 19 int32 #1; 23 Money #2",
    26: "15 SmallMoney #1; 19 Money #2",
    27: "",
    28: "15 text[9] FSRQ; 24 text[9] FSSJ; 33 text[13] ZJZH; 46 Money ZJFSS; 54 text[9] HBMC; "
        "63 text[17] CXFLBSM; 80 text[9] CZFSSM",
    29: "",
    30: "15 text[5] YYBDM; 20 text[11] YYBMC; 31 text[11] ZJZHQZ; 42 text[5] FZDM",
    101: "15 text[18] #1; 33 text[18] #2",
    102: "",
    103: "",
    104: "",
    105: "",
    110: "15 text[7] JJDM; 22 text[9] JJMC; 31 char ZTBZ; 41 text[19] FXZS; 60 text[19] FXJG; "
         "79 text[19] JJJG; 98 text[19] GRZDRGJE; 117 text[19] FRZDRGJE; 136 text[19] ZDCYFE; "
         "155 text[19] ZGSHFE; 174 text[19] GRZGCYBL; 193 text[19] FRZGCYBL",
    111: "15 text[7] JJDM; 22 text[9] DJGSJC; 31 text[9] JJMC; 40 char ZTBZ; 41 text[19] FXZS; "
         "60 text[19] FXJG; 79 text[19] JJJG; 98 text[19] GRZDRGJE; 117 text[19] FRZDRGJE; "
         "136 text[19] ZDCYFE; 155 text[19] ZGSHFE; 174 text[9] SFFS",
    112: "15 text[7] JJDM; 22 text[9] DJGSJC; 31 text[9] JJMC; 40 char ZTBZ; 41 text[19] FXZS; "
         "60 text[30] JYLXMC; 90 text[19] GRZDFSS; 109 text[19] FRZDFSS; 128 text[19] FXJG; "
         "147 text[19] JJJG; 166 text[9] SFFS",
    120: "15 text[13] TADM; 28 text[7] JJDM; 35 text[9] JJMC; 44 text[19] ZRGFYE; 63 text[19] GFYE; "
         "82 text[19] GFKYS; 101 text[19] GFYCDJS; 120 text[19] ZQSZ",
    130: "15 int32 #1; 19 text[13] #2; 32 text[19] #3; 51 text[3] #4; 54 text[5] #5; "
         "59 text[13] #6; 72 text[9] #7",
    140: "15 int32 #1; 19 text[13] #2; 32 text[19] #3; 51 text[3] #4; 54 text[5] #5; "
         "59 text[13] #6; 72 text[9] #7",
    142: "15 int32 #1; 19 text[13] #2; 32 text[19] #3; 51 text[3] #4; 54 text[5] #5; "
         "59 text[13] #6; 72 text[9] #7",
    150: "15 int32 #1; 19 text[13] #2; 32 text[19] #3; 51 text[3] #4; 54 text[5] #5; "
         "59 text[9] #7",
    160: "15 int32 #1; 19 text[13] #2; 32 text[19] #3; 51 text[3] #4; 54 text[5] #5; "
         "59 text[13] #6; 72 text[9] #7",
    170: "15 int32 #1; 19 text[13] #2; 32 text[19] #3; 51 text[3] #4; 54 text[5] #5; "
         "59 text[13] #6; 72 text[9] #7",
    190: "15 text[7] JJDM; 22 text[13] TADM; 35 text[13] JYZH; 48 int32 LSH; 52 text[30] JYLX; "
         "82 text[19] WTJE; 101 text[19] WTSL; 120 text[9] WTSJ; 129 text[5] SHFS; "
         "134 text[41] FSBZ; 175 text[41] HFBZ",
    200: "15 text[13] TADM; 28 text[13] JYZH; 41 text[14] ZJZH; 55 text[9] JJMC; 64 text[7] JJDM; "
         "71 text[9] WTRQ; 80 int32 LSH; 84 text[19] WTSL; 103 text[19] WTJE; 122 text[9] CJRQ; "
         "131 text[19] CJSL; 150 text[19] CJJE; 169 text[19] CJJG; 188 text[30] JYLX; "
         "218 int32 ERRCODE",
    210: "15 char ZHZT; 16 text[13] TADM; 29 text[17] GDXM; 46 text[19] ZJHM",
    220: "15 text[18] #1; 33 text[18] #2",
    230: "",
    240: "15 text[3] #1; 18 text[5] #2; 23 text[21] #3; 44 text[21] #4; 65 text[21] #5; "
         "86 text[7] #6; 93 text[21] #7; 114 int32 #8; 118 text[3] #9; 121 text[5] #10",
    250: "15 text[13] JYZH",
    260: "15 text[13] JYZH; 28 text[2] MAINJYZH",
    270: "15 text[14] #1",
    280: "15 text[7] JJDM; 22 text[13] TADM; 35 text[13] JYZH; 48 int32 LSH; 52 text[30] JYLX; "
         "82 text[19] WTJE; 101 text[19] WTSL; 120 text[9] WTSJ; 129 text[5] SHFS; "
         "134 text[41] FSBZ; 175 text[41] HFBZ; 216 text[30] WTERRINFO; 246 text[9] WTRQ; "
         "255 text[9] JJMC",
    290: "15 text[9] FHRQ; 24 text[7] JJDM; 31 text[9] JJMC; 40 text[19] FHDJGS; 59 text[3] DJGSDM; "
         "62 text[14] ZJZH; 76 text[13] TADM; 89 text[5] YYBDM; 94 text[5] CITY; 99 char FHBZ; "
         "100 text[19] FHJE; 119 text[19] FHGS; 138 text[7] FHBL; 145 text[19] MGFHJE; "
         "164 text[19] SXF; 183 text[9] YHS; 192 text[9] ZF1; 201 text[9] ZF2",
    310: "15 text[13] TADM; 28 text[13] JYZH; 41 text[14] ZJZH; 55 text[9] JJMC; 64 text[7] JJDM; "
         "71 text[9] WTRQ; 80 int32 LSH; 84 text[19] WTSL; 103 text[19] WTJE; 122 text[9] CJRQ; "
         "131 text[19] CJSL; 150 text[19] CJJE; 169 text[19] CJJG; 188 text[30] JYLX; "
         "218 int32 ERRCODE",
}

WIDTHS = {"char": 1, "int16": 2, "int32": 4, "Money": 8, "SmallMoney": 4}
_FIELD = re.compile(r"(\d+) (char|int16|int32|Money|SmallMoney|text\[(\d+)\]) (#\d+|\w+)$")


def parse(row):
    """The fields of one layout row: (offset, kind, width, name) tuples."""
    fields = []
    for item in filter(None, (part.strip() for part in row.split(";"))):
        m = _FIELD.match(item)
        if not m:
            raise ValueError("layout field not understood: %r" % item)
        offset, kind, width, source = m.groups()
        if kind.startswith("text"):
            kind, width = "text", int(width)
        else:
            width = WIDTHS[kind]
        name = "field" + source[1:] if source.startswith("#") else source.lower()
        fields.append((int(offset), kind, width, name))
    return tuple(fields)


FIELDS = {number: parse(row) for number, row in LAYOUTS.items()}


def decode(raw, request_type, money_text, small_money_text):
    """The payload of an answer record (its bytes, header included) as a dict.

    Texts are decoded from GBK up to their NUL; Money and SmallMoney values
    are turned into Decimal through the library's own conversions (given as
    money_text and small_money_text, each returning the library's text).
    """
    out = {}
    for offset, kind, width, name in FIELDS.get(request_type, ()):
        chunk = bytes(raw[offset:offset + width])
        if kind == "text":
            out[name] = gbk(chunk.split(b"\0", 1)[0])
        elif kind == "char":
            out[name] = "" if chunk == b"\0" else gbk(chunk)
        elif kind == "int16":
            out[name] = int.from_bytes(chunk, "little")
        elif kind == "int32":
            out[name] = int.from_bytes(chunk, "little", signed=True)
        elif kind == "Money":
            out[name] = Decimal(money_text(_mirror.Money.from_buffer_copy(chunk)))
        else:
            out[name] = Decimal(small_money_text(int.from_bytes(chunk, "little", signed=True)))
    return out
