"""The mirror against the header: regenerated, it is the committed file;
compiled, the C compiler gives every record the sizes and offsets that
ctypes gives it; the answer layouts have the header's lengths."""
import ctypes
import os
import re
import subprocess
import sys
import tempfile
import unittest

from verez import _layouts, _mirror

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HEADER = os.path.join(ROOT, "include", "verez", "verez.h")
sys.path.insert(0, os.path.join(ROOT, "python", "tools"))
import gen_mirror  # noqa: E402


def c_layout():
    """name -> size, and (name, field) -> (offset, size), from the compiler."""
    lines = ["#include <stddef.h>", "#include <stdio.h>", "#include \"verez/verez.h\"",
             "int main(void) {"]
    for record in _mirror.RECORDS:
        name = record.__name__
        lines.append('  printf("%s %%zu\\n", sizeof(%s));' % (name, name))
        for field, _ in record._fields_:
            lines.append('  printf("%s.%s %%zu %%zu\\n", offsetof(%s, %s), sizeof(((%s *)0)->%s));'
                         % (name, field, name, field, name, field))
    lines += ["  return 0;", "}"]
    with tempfile.TemporaryDirectory() as d:
        source = os.path.join(d, "layout.c")
        program = os.path.join(d, "layout")
        with open(source, "w") as f:
            f.write("\n".join(lines) + "\n")
        includes = []
        for directory in os.environ["VEREZ_HEADER_DIRS"].split(os.pathsep):
            includes += ["-I", directory]
        subprocess.run([os.environ.get("VEREZ_CC") or "cc", "-std=c11", "-Wall", "-Werror"]
                       + includes + ["-o", program, source], check=True)
        out = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    sizes, fields = {}, {}
    for line in out.splitlines():
        key, *numbers = line.split()
        if "." in key:
            fields[tuple(key.split("."))] = tuple(map(int, numbers))
        else:
            sizes[key] = int(numbers[0])
    return sizes, fields


class MirrorTest(unittest.TestCase):
    def test_the_mirror_is_the_generated_one(self):
        with open(HEADER, encoding="utf-8") as f:
            expected = gen_mirror.render(f.read())
        with open(_mirror.__file__, encoding="utf-8") as f:
            self.assertEqual(f.read(), expected,
                             "python/verez/_mirror.py is stale: run python/tools/gen_mirror.py "
                             "include/verez/verez.h python/verez/_mirror.py")

    def test_sizes_and_offsets_match_the_compiler(self):
        sizes, fields = c_layout()
        self.assertEqual(set(sizes), {r.__name__ for r in _mirror.RECORDS})
        for record in _mirror.RECORDS:
            with self.subTest(record=record.__name__):
                self.assertEqual(ctypes.sizeof(record), sizes[record.__name__])
                for field, _ in record._fields_:
                    descriptor = getattr(record, field)
                    self.assertEqual((descriptor.offset, descriptor.size),
                                     fields[(record.__name__, field)], field)

    def test_the_generator_reads_what_it_does_not_know_as_an_error(self):
        # A record field of a type the mirror has no ctypes name for must
        # stop the generator, not be skipped.
        header = "typedef struct Odd { char a[2]; double b; } Odd;\n"
        with self.assertRaises(KeyError):
            gen_mirror.render(header)


class LayoutTableTest(unittest.TestCase):
    def test_every_layout_covers_its_record(self):
        self.assertEqual(set(_layouts.FIELDS), set(_mirror.ANSWER_LENGTHS))
        # Bytes a layout does not write: 32 to 40 of type 110, byte 15 of
        # types 102 and 104.
        gaps = {110: {(32, 41)}, 102: {(15, 16)}, 104: {(15, 16)}}
        for request_type, fields in _layouts.FIELDS.items():
            with self.subTest(request_type=request_type):
                end = _mirror.VQ_ANSWER_HEADER_LEN
                for offset, kind, width, name in fields:
                    if offset != end:
                        self.assertIn((end, offset), gaps.get(request_type, set()))
                    end = offset + width
                for start, stop in gaps.get(request_type, ()):
                    if start == end:
                        end = stop
                self.assertEqual(end, _mirror.ANSWER_LENGTHS[request_type])

    def test_layouts_agree_with_the_librarys_own_table(self):
        # The library keeps its layouts as rows {type, offset, kind, width,
        # source}; the binding's table must read every payload field alike.
        kinds = {"Char": "char", "Side": "char", "Text": "text", "Int16": "int16",
                 "PasswordSum": "int16", "GuardedPasswordSum": "int16", "DigitClass": "int16",
                 "Int32": "int32", "Money": "Money", "SmallMoney": "SmallMoney"}
        row = re.compile(r'^\s*\{(\d+), (\d+), k(\w+), (\d+), (?:"(\w+)"|Nr\((\d+)\)|\{)')
        theirs = {}
        with open(os.path.join(ROOT, "src", "verez", "answer", "layouts.cpp"), encoding="utf-8") as f:
            for line in f:
                m = row.match(line)
                if m and m.group(3) != "NotWritten":
                    request_type, offset, kind, width, name, number = m.groups()
                    source = "field" + number if number else (name or "").lower()
                    theirs[(int(request_type), int(offset))] = (kinds[kind], int(width), source)
        ours = {(t, offset): (kind, width, name)
                for t, fields in _layouts.FIELDS.items() for offset, kind, width, name in fields}
        self.assertGreater(len(theirs), 400)
        self.assertEqual(set(ours), set(theirs))
        derived = {(2, 31), (2, 33), (2, 35), (2, 37), (2, 39), (18, 93)}
        for key in sorted(ours):
            with self.subTest(field=key):
                if key in derived:
                    self.assertEqual(ours[key][:2], theirs[key][:2])
                else:
                    self.assertEqual(ours[key], theirs[key])

    def test_request_fields_lie_inside_the_record(self):
        for request_type, fields in _mirror.REQUEST_FIELDS.items():
            with self.subTest(request_type=request_type):
                end = _mirror.VQ_REQUEST_BODY_OFFSET
                for offset, kind, width in fields:
                    self.assertGreaterEqual(offset, end)
                    end = offset + width
                self.assertLessEqual(end, _mirror.VQ_REQUEST_RECORD_SIZE)


if __name__ == "__main__":
    # Nothing here loads the library, so this also runs under the sanitizers.
    unittest.main()
