#!/usr/bin/env python3
"""Writes verez/_mirror.py, the ctypes mirror of include/verez/verez.h.

    gen_mirror.py HEADER [OUTPUT]      (OUTPUT "-" or absent: standard output)

The mirror holds, read from the header and from nothing else:
  - every integer #define (result codes, request types, answer lengths, ...);
  - every typedef'd struct and union as a ctypes Structure or Union with
    _pack_ = 1 (the header packs every record to one byte);
  - the signature of every exported function;
  - the body fields of every request type, from the "offset kind" lists of
    the comments at the VQ_REQ_ constants.

The layout test regenerates the mirror and compares it with the committed
file, and compiles a C program against the header that prints every size and
offset, so a change of the header that is not carried into the binding fails
the suite.
"""
import re
import sys

# C types of the header and their ctypes names.
SCALARS = {
    "char": "c_char",
    "uint8_t": "c_uint8",
    "uint16_t": "c_uint16",
    "int32_t": "c_int32",
    "uint32_t": "c_uint32",
    "VQHandle": "c_size_t",      # uintptr_t
    "SmallMoney": "c_int32",
    "void": "None",
}

COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)
DEFINE = re.compile(r"^#define\s+(\w+)\s+(\(?-?\d+\)?)(?=\s|$)(.*)$", re.M)
RECORD = re.compile(r"typedef\s+(struct|union)\s+(\w+)\s*\{(.*?)\}\s*(\w+)\s*;", re.S)
FIELD = re.compile(r"^\s*([A-Za-z_]\w*)\s+([A-Za-z_]\w*)\s*(?:\[([^\]]+)\])?\s*;\s*$")
FUNCTION = re.compile(r"^VQ_API\s+([^;#(]+?)\s*VQ_CALL\s+(\w+)\s*\(([^;#]*?)\)\s*;", re.S | re.M)
REQUEST = re.compile(r"^#define\s+(VQ_REQ_\w+)\s+(\d+)\s*(/\*.*?\*/)?", re.M | re.S)
BODY_FIELD = re.compile(r"(?<![\w\[])(\d+) (char|text|int32|numeric)(?:\[(\d+)\])?")


def evaluate(expr, constants):
    """An array size of the header: a number or a sum of #defined names."""
    text = re.sub(r"[A-Za-z_]\w*", lambda m: str(constants[m.group(0)]), expr)
    if not re.fullmatch(r"[\d\s+\-*()]+", text):
        raise ValueError("array size not understood: " + expr)
    return eval(text)  # digits and arithmetic only, checked above


def ctype_of(decl, records):
    """ctypes expression for a parameter or result declaration."""
    const = decl.strip().startswith("const ")
    decl = decl.replace("const ", "").strip()
    pointer = decl.endswith("*")
    base = decl.rstrip("*").strip()
    if pointer:
        if base == "char":
            # A text the function reads or returns; a char it writes is a
            # pointer to one char.
            return "c_char_p" if const else "POINTER(c_char)"
        name = records.get(base) and base or SCALARS[base]
        return "POINTER(%s)" % name
    return base if base in records else SCALARS[base]


def parse(header):
    code = COMMENT.sub("", header)
    constants = {}
    for name, value, _ in DEFINE.findall(code):
        constants[name] = int(value.strip("()"))

    records = {}
    order = []
    for kind, tag, body, name in RECORD.findall(code):
        fields = []
        for line in body.split(";"):
            line = line.strip()
            if not line:
                continue
            m = FIELD.match(line + ";")
            if not m:
                raise ValueError("field not understood in %s: %r" % (name, line))
            ctype, field, count = m.groups()
            base = ctype if ctype in records else SCALARS[ctype]
            n = evaluate(count, constants) if count else None
            fields.append((field, base, n))
        records[name] = (kind, fields)
        order.append(name)

    functions = []
    for result, name, params in FUNCTION.findall(code):
        args = []
        for p in params.split(","):
            p = " ".join(p.split())
            m = re.match(r"(.*?)(\w+)$", p)
            args.append((m.group(2), ctype_of(m.group(1), records)))
        functions.append((name, ctype_of(result, records), args))

    requests = {}
    for name, number, comment in REQUEST.findall(header):
        number = int(number)
        text = " ".join((comment or "").strip("/*").split())
        same = re.match(r"as (\d+)\b", text)
        if same:
            requests[number] = ("same", int(same.group(1)))
            continue
        text = text.split("Sends")[0]
        fields = []
        for offset, kind, width in BODY_FIELD.findall(text):
            offset = int(offset)
            if kind in ("char",):
                width = 1
            elif kind == "int32":
                width = 4
            else:
                # A text or numeric slot without a width is the last field
                # and may use the record up to its end.
                width = int(width) if width else constants["VQ_REQUEST_RECORD_SIZE"] - offset
            fields.append((offset, kind, width))
        requests[number] = ("fields", fields, name)
    resolved = {}
    for number, entry in requests.items():
        if entry[0] == "same":
            resolved[number] = (requests[entry[1]][1], [k for k, v in constants.items()
                                                       if k.startswith("VQ_REQ_") and v == number][0])
        else:
            resolved[number] = (entry[1], entry[2])
    return constants, records, order, functions, resolved


def render(header):
    constants, records, order, functions, requests = parse(header)
    out = []
    w = out.append
    w('"""The ctypes mirror of include/verez/verez.h.')
    w("")
    w("Written by python/tools/gen_mirror.py from the header; do not edit.  The")
    w("layout test compares it with the header and with a C compilation of it.")
    w('"""')
    w("from ctypes import (POINTER, Structure, Union, c_char, c_char_p, c_int32, c_size_t,")
    w("                    c_uint8, c_uint16, c_uint32)")
    w("")
    w("# Integer constants of the header.")
    for name, value in constants.items():
        w("%s = %d" % (name, value))
    w("")
    for name in order:
        kind, fields = records[name]
        w("")
        w("class %s(%s):" % (name, "Structure" if kind == "struct" else "Union"))
        w("    _pack_ = 1")
        w("    _fields_ = [")
        for field, base, n in fields:
            w('        ("%s", %s),' % (field, base if n is None else "%s * %d" % (base, n)))
        w("    ]")
        w("")
    w("")
    w("# Records in header order, for the layout test.")
    w("RECORDS = (")
    for name in order:
        w("    %s," % name)
    w(")")
    w("")
    w("# Exported functions: name, result type, (parameter name, type) pairs.")
    w("FUNCTIONS = (")
    for name, result, args in functions:
        w('    ("%s", %s, (%s)),' % (name, result,
                                      "".join('("%s", %s), ' % a for a in args).rstrip(" ")))
    w(")")
    w("")
    w("# Body fields of each request type: (record offset, kind, slot width).")
    w("# A text or numeric slot listed without a width in the header runs to the")
    w("# end of the record.")
    w("REQUEST_FIELDS = {")
    for number in sorted(requests):
        fields, name = requests[number]
        w("    %s: (%s)," % (name, "".join("(%d, %r, %d), " % f for f in fields).rstrip(" ")))
    w("}")
    w("")
    w("# Record length of each request type's answer layout.")
    w("ANSWER_LENGTHS = {")
    for name, value in constants.items():
        m = re.fullmatch(r"VQ_ANSWER_LEN_(\d+)", name)
        if m:
            w("    %s: %s," % (m.group(1), name))
    w("}")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        text = render(f.read())
    if len(argv) == 2 or argv[2] == "-":
        sys.stdout.write(text)
    else:
        with open(argv[2], "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
