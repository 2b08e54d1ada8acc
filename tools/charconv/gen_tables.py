#!/usr/bin/env python3
"""Builds the mapping tables of framework/charconv from glibc's iconv converters.

The converters are the gconv modules that Debian's libc6 ships; they are called
through ctypes, one character at a time, so nothing but python3 and libc is
needed. The output is committed, so the build never runs this script:

    python3 tools/charconv/gen_tables.py

writes framework/charconv/CharsetTables.h and CharsetTables.cpp. Where the
system's own definition of a set differs from glibc's converter, the override
lists below hold, and the checks at the end stop the script when a value the
system relies on comes out differently.
"""

import ctypes
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT_DIR = os.path.join(ROOT, "framework", "charconv")

FFFD = 0xFFFD

# --------------------------------------------------------------------------
# glibc iconv through ctypes

_libc = ctypes.CDLL(None, use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                        ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                        ctypes.POINTER(ctypes.c_size_t)]
_libc.gnu_get_libc_version.restype = ctypes.c_char_p
_FAIL = ctypes.c_size_t(-1).value


def decoder(charset):
    """Returns f(bytes) -> list of code points, or None when glibc rejects the bytes."""
    cd = _libc.iconv_open(b"UCS-4BE", charset.encode())
    if cd is None or cd == ctypes.c_void_p(-1).value:
        sys.exit("gen_tables: glibc has no converter for " + charset)

    def convert(data):
        _libc.iconv(cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(64)
        inp = ctypes.cast(inbuf, ctypes.c_char_p)
        outp = ctypes.cast(outbuf, ctypes.c_char_p)
        inleft = ctypes.c_size_t(len(data))
        outleft = ctypes.c_size_t(64)
        if _libc.iconv(cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp),
                       ctypes.byref(outleft)) == _FAIL or inleft.value:
            return None
        if _libc.iconv(cd, None, None, ctypes.byref(outp), ctypes.byref(outleft)) == _FAIL:
            return None
        raw = outbuf.raw[:64 - outleft.value]
        return [int.from_bytes(raw[i:i + 4], "big") for i in range(0, len(raw), 4)]

    return convert


def single_char(result):
    """A BMP code point, or None for anything else (nothing, several, astral)."""
    if result is None or len(result) != 1 or result[0] > 0xFFFF:
        return None
    return result[0]


def read_94x94(charset, prefix, high_bit):
    """cell (0x2121..0x7E7E) -> code point, for the cells glibc maps."""
    conv = decoder(charset)
    out = {}
    for row in range(0x21, 0x7F):
        for col in range(0x21, 0x7F):
            u = single_char(conv(prefix + bytes([row | high_bit, col | high_bit])))
            if u is not None:
                out[(row << 8) | col] = u
    return out


def read_codes(charset, singles, leads, trails):
    """code -> code point for single bytes and two-byte codes glibc maps."""
    conv = decoder(charset)
    out = {}
    for b in singles:
        u = single_char(conv(bytes([b])))
        if u is not None:
            out[b] = u
    for lead in leads:
        for trail in trails:
            u = single_char(conv(bytes([lead, trail])))
            if u is not None:
                out[(lead << 8) | trail] = u
    return out


def idx94(cell):
    return ((cell >> 8) - 0x21) * 94 + (cell & 0xFF) - 0x21


# --------------------------------------------------------------------------
# The sets as the system defines them

# VANQ upper half: byte 0xA1 + i is ISO 8859-1's character of that code, except
# these. The five two-unit bytes stand for an underscore and a letter.
VANQ_EXCEPTIONS = {
    0xA4: (0x005F, 0x0072), 0xA6: (0x005F, 0x0077), 0xA8: (0x00A4,), 0xAC: (0x215B,),
    0xAD: (0x215C,), 0xAE: (0x215D,), 0xAF: (0x215E,), 0xB4: (0x005F, 0x0074),
    0xB8: (0x2407,), 0xD0: (0x005F, 0x0070), 0xD7: (0x0152,), 0xDD: (0x0178,),
    0xDE: (0x21E7,), 0xF0: (0x005F, 0x0075), 0xF7: (0x0153,), 0xFD: (0x00FF,),
    0xFE: (0x21E9,),
}
VANQ_UPPER = {b: VANQ_EXCEPTIONS.get(b, (b,)) for b in range(0xA1, 0xFF)}

# Cells whose character differs from glibc's converter.
JIS0208_OVERRIDES = {0x2140: 0x005C}  # glibc: U+FF3C
CNS1_OVERRIDES = {0x723C: 0x5F5E}  # glibc: U+8ADC (U+5F5E is also 0x7641)
SJIS_OVERRIDES = {0x815F: 0x005C}  # the same cell as JIS X 0208 0x2140
# Big5: the second code of each duplicate pair decodes to the same character
# as the first (glibc gives compatibility ideographs U+FA0C and U+FA0D).
BIG5_OVERRIDES = {0xC94A: 0x5140, 0xDDFC: 0x55C0}
BIG5_WITHOUT_CODE = {0x02CD, 0x2574, 0xFFE3}
BIG5_FIRST, BIG5_LAST = 0xA140, 0xF9D5
BIG5_LATER_ADDITIONS = {0xA3E1}  # the euro sign, added to Big5 after the fact

# Code units written as ISO 2022 control functions (SO, SI, ESC, SS2, SS3) if
# they were passed through raw; the decoder would read them back as shifts.
SHIFT_CONTROLS = {0x0E, 0x0F, 0x1B, 0x8E, 0x8F}

DROPPED_FIRST, DROPPED_LAST = 0xF000, 0xF43F  # private use: written as nothing

UNMAPPABLE_CODED = 0x0B7F
DROPPED_CODED = 0x0CA0


def check(cond, what):
    if not cond:
        sys.exit("gen_tables: check failed: " + what)


def apply_overrides(base, overrides):
    table = dict(base)
    for cell, u in overrides.items():
        table[cell] = u
    return table


def invert(base, overrides=None):
    """code point -> code. Among duplicates the lowest code wins; an override
    cell only gives a code point its code when no standard cell does."""
    overrides = overrides or {}
    inv = {}
    for code in sorted(base):
        if code not in overrides:
            inv.setdefault(base[code], code)
    for code in sorted(overrides):
        inv.setdefault(overrides[code], code)
    return inv


def build_sources():
    jis0208 = read_94x94("EUC-JP", b"", 0x80)
    sjis = read_codes("SJIS", range(0x00, 0x100),
                      list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)),
                      list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)))
    cns1 = read_94x94("EUC-TW", b"", 0x80)
    cns2 = read_94x94("EUC-TW", b"\x8e\xa2", 0x80)
    big5 = read_codes("BIG5", range(0x00, 0x80), range(0xA1, 0xFA),
                      list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)))
    return jis0208, sjis, cns1, cns2, big5


def main():
    jis0208_src, sjis_src, cns1_src, cns2_src, big5_src = build_sources()

    # JIS X 0208: symbols 0x2121..0x2840 and kanji 0x3021..0x7426.
    jis0208 = apply_overrides(jis0208_src, JIS0208_OVERRIDES)
    check(len(jis0208) == 6879, "JIS X 0208 has 6,879 characters")
    check(all(idx94(c) <= 689 or 1410 <= idx94(c) <= 7807 for c in jis0208),
          "JIS X 0208 areas")
    check(jis0208[0x3021] == 0x4E9C and jis0208[0x2124] == 0xFF0C, "JIS X 0208 examples")

    # JIS X 0201, from the single bytes of glibc's Shift_JIS converter.
    roman = [sjis_src.get(0x21 + i) for i in range(94)]
    katakana = [sjis_src.get(0xA1 + i, FFFD) for i in range(94)]
    check(roman == [0xA5 if b == 0x5C else 0x203E if b == 0x7E else b
                    for b in range(0x21, 0x7F)], "JIS X 0201 Roman")
    check(katakana == [0xFF61 + i if i < 63 else FFFD for i in range(94)], "JIS X 0201 Katakana")

    # CNS 11643 plane 1: symbols (index 0..499), control pictures (row 0x42),
    # Hanzi (rows 0x44..0x7D); every other cell is unassigned.
    def cns1_area(cell):
        row = cell >> 8
        return idx94(cell) <= 499 or row == 0x42 or 0x44 <= row <= 0x7D
    cns1_base = {c: u for c, u in cns1_src.items() if cns1_area(c)}
    cns1 = apply_overrides(cns1_base, CNS1_OVERRIDES)
    check(len(cns1) == 5864, "CNS 11643 plane 1 has 5,864 characters")
    check(sum(1 for c in cns1 if idx94(c) <= 499) == 430, "430 symbols")
    check(max(c for c in cns1 if idx94(c) <= 499) == 0x263E, "symbols end at 0x263E")
    check([cns1[0x2121 + i] for i in range(6)] == [0x3000, 0xFF0C, 0x3001, 0x3002, 0xFF0E, 0x30FB],
          "first symbols")
    check([cns1.get(0x4221 + i) for i in range(33)] == list(range(0x2400, 0x2420)) + [0x2421],
          "control pictures")
    hanzi = sorted(c for c in cns1 if (c >> 8) >= 0x44)
    check(len(hanzi) == 5401 and hanzi[0] == 0x4421 and hanzi[-1] == 0x7D4B, "5,401 Hanzi")
    check(cns1[0x4421] == 0x4E00 and cns1[0x7D4B] == 0x7C72 and cns1[0x723C] == 0x5F5E,
          "plane 1 examples")

    # CNS 11643 plane 2: 7,650 Hanzi 0x2121..0x7244.
    cns2 = {c: u for c, u in cns2_src.items() if idx94(c) <= 7649}
    check(len(cns2) == 7650 and cns2[0x2121] == 0x4E42 and 0x7244 in cns2, "plane 2")
    check(not set(cns1.values()) & set(cns2.values()), "planes 1 and 2 are disjoint")

    # Shift_JIS: JIS X 0201 in single bytes, JIS X 0208 in double bytes.
    sjis = apply_overrides(sjis_src, SJIS_OVERRIDES)
    for code, u in sjis.items():
        if code >= 0x100:
            lead, trail = code >> 8, code & 0xFF
            row = (lead - 0x81 if lead < 0xA0 else lead - 0xC1) * 2 + 0x21
            if trail >= 0x9F:
                row, col = row + 1, trail - 0x7E
            else:
                col = trail - 0x1F - (1 if trail >= 0x80 else 0)
            check(jis0208.get((row << 8) | col) == u, "Shift_JIS %04X is JIS X 0208" % code)
    check(sum(1 for c in sjis if c >= 0x100) == len(jis0208), "Shift_JIS holds all of JIS X 0208")

    # Big5: ASCII, and double bytes 0xA140..0xF9D5 without the user-defined area.
    big5_base = {c: u for c, u in big5_src.items()
                 if (c < 0x80 or BIG5_FIRST <= c <= BIG5_LAST)
                 and c not in BIG5_LATER_ADDITIONS and not 0xE000 <= u <= 0xF8FF
                 and u not in BIG5_WITHOUT_CODE}

    # ---- decoding tables
    vanq_basic = {}  # code point -> VANQ byte, for the one-unit characters
    for b, units in VANQ_UPPER.items():
        if len(units) == 1:
            vanq_basic[units[0]] = b

    # ---- encoding tables
    basic = {}  # code point -> coded character of the basic sets
    for u in range(0x20):
        basic[u] = 0x0600 | u
    for u in range(0x80, 0xA0):
        basic[u] = 0x0700 | u
    basic[0x20] = 0x0020
    for u in range(0x21, 0x7F):
        basic[u] = 0x0800 | u
    for u, b in vanq_basic.items():
        basic[u] = 0x0900 | b
    for u in SHIFT_CONTROLS:
        basic[u] = UNMAPPABLE_CODED

    def qavin_encoder(others, expect_basic_wins, name):
        table = [UNMAPPABLE_CODED] * 0x10000
        for u in range(DROPPED_FIRST, DROPPED_LAST + 1):
            table[u] = DROPPED_CODED
        seen = set()
        for inv in others:
            check(not seen & set(inv), name + ": the double-byte sets are disjoint")
            seen |= set(inv)
            for u, coded in inv.items():
                check(not DROPPED_FIRST <= u <= DROPPED_LAST, name + ": private use")
                table[u] = coded
        check({u for u in seen if u in basic} == expect_basic_wins, name + ": basic set wins")
        for u, coded in basic.items():
            table[u] = coded
        return table

    iso2022j = qavin_encoder(
        [{u: c for u, c in invert(jis0208_src, JIS0208_OVERRIDES).items()},
         {0x203E: 0x027E},
         {0xFF61 + i: 0x03A1 + i for i in range(63)}],
        {0x5C, 0xB1, 0xB0, 0xA2, 0xA3, 0xA7, 0xB6}, "ISO2022J")
    iso2022c = qavin_encoder(
        [{u: c + 0x8080 for u, c in invert(cns1_base, CNS1_OVERRIDES).items()},
         invert(cns2)],
        {0xB7, 0xA7, 0xB1, 0xB0, 0x2407}, "ISO2022C")

    vanq = [0x7F] * 0x10000
    for u in list(range(0x7F)) + list(range(0x80, 0xA0)):
        vanq[u] = u
    for u, b in vanq_basic.items():
        vanq[u] = b
    for u in range(DROPPED_FIRST, DROPPED_LAST + 1):
        vanq[u] = 0xA0

    shiftjis = [0x7F] * 0x10000
    for u, code in invert(sjis_src, SJIS_OVERRIDES).items():
        shiftjis[u] = code
    big5 = [0x7F] * 0x10000
    for u, code in invert(big5_base, BIG5_OVERRIDES).items():
        big5[u] = code

    # Values the system states outright.
    check(iso2022j[0x4E9C] == 0x3021 and iso2022j[0xFF71] == 0x03B1 and
          iso2022j[0x00E9] == 0x09E9 and iso2022j[0x00A5] == 0x09A5 and
          iso2022j[0x203E] == 0x027E and iso2022j[0x20AC] == UNMAPPABLE_CODED, "ISO2022J")
    check(iso2022c[0x4E00] == 0xC4A1 and iso2022c[0x4E42] == 0x2121 and
          iso2022c[0x00B1] == 0x09B1 and iso2022c[0x5F5E] == 0x7641 + 0x8080, "ISO2022C")
    check(all(t[u] == UNMAPPABLE_CODED for t in (iso2022j, iso2022c)
              for u in (0x7F, 0xA0, 0x20AC)) and iso2022j[0xFF3C] == UNMAPPABLE_CODED,
          "unmappable in QAVIN")
    check(vanq[0x7F] == 0x7F and vanq[0xA0] == 0x7F and vanq[0xF000] == 0xA0, "VANQ")
    check(shiftjis[0x5C] == 0x815F and shiftjis[0xA5] == 0x5C and shiftjis[0x203E] == 0x7E and
          shiftjis[0x301C] == 0x8160 and shiftjis[0x2212] == 0x817C and
          shiftjis[0x7E] == 0x7F and shiftjis[0xFF3C] == 0x7F, "Shift_JIS")
    check(big5[0x4E00] == 0xA440 and big5[0x5140] == 0xA461 and big5[0x55C0] == 0xDCD1 and
          all(big5[u] == 0x7F for u in BIG5_WITHOUT_CODE | {0x20AC, 0xFA0C, 0xFA0D}), "Big5")

    write_files(jis0208, cns1, cns2, roman, katakana,
                [("Iso2022j", iso2022j, 16), ("Iso2022c", iso2022c, 16), ("Vanq", vanq, 8),
                 ("Shiftjis", shiftjis, 16), ("Big5", big5, 16)])


# --------------------------------------------------------------------------
# Output

def rows_and_cells(table):
    """94 row offsets into a cell array whose first row is the shared empty row."""
    cells = [FFFD] * 94
    rows = []
    for r in range(0x21, 0x7F):
        row = [table.get((r << 8) | c, FFFD) for c in range(0x21, 0x7F)]
        if all(u == FFFD for u in row):
            rows.append(0)
        else:
            rows.append(len(cells))
            cells.extend(row)
    return rows, cells


def paged(table, entry_bytes):
    """The page shift with the fewest bytes, the page index and the unique pages."""
    best = None
    for shift in range(4, 10):
        size = 1 << shift
        pages, index, seen = [], [], {}
        for start in range(0, 0x10000, size):
            page = tuple(table[start:start + size])
            if page not in seen:
                seen[page] = len(seen)
                pages.extend(page)
            index.append(seen[page])
        total = len(index) * 2 + len(pages) * entry_bytes
        if best is None or total < best[0]:
            best = (total, shift, index, pages)
    return best[1:]


def c_array(decl, values, width):
    fmt = "0x%0" + str(width) + "X"
    per_line = 16 if width <= 2 else 12
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt % v for v in values[i:i + per_line]) + ",")
    return decl + " = {\n" + "\n".join(lines) + "\n};\n"


def write_files(jis0208, cns1, cns2, roman, katakana, encoders):
    version = _libc.gnu_get_libc_version().decode()
    banner = ("// clang-format off\n"
              "// Generated by tools/charconv/gen_tables.py from the iconv converters of\n"
              "// glibc " + version + ", with the system's own corrections. Do not edit.\n")
    header = [banner, "#pragma once\n\n#include <cstdint>\n\nnamespace charconv {\n\n"]
    source = [banner, '#include "framework/charconv/CharsetTables.h"\n\nnamespace charconv {\n\n']

    header.append("// 94x94 sets: kXRows[row - 0x21] + (col - 0x21) indexes kXCells;\n"
                  "// unassigned cells hold U+FFFD.\n")
    for name, table in (("JisX0208", jis0208), ("Cns1", cns1), ("Cns2", cns2)):
        rows, cells = rows_and_cells(table)
        header.append("extern const uint16_t k%sRows[94];\n" % name)
        header.append("extern const uint16_t k%sCells[%d];\n" % (name, len(cells)))
        source.append(c_array("const uint16_t k%sRows[94]" % name, rows, 4))
        source.append(c_array("const uint16_t k%sCells[%d]" % (name, len(cells)), cells, 4))

    header.append("\n// 94-character single-byte sets, indexed by byte - 0x21 (GL) or - 0xA1 (GR).\n")
    vanq_first = [VANQ_UPPER[0xA1 + i][0] for i in range(94)]
    vanq_second = [VANQ_UPPER[0xA1 + i][1] if len(VANQ_UPPER[0xA1 + i]) > 1 else 0
                   for i in range(94)]
    for name, values in (("JisX0201Roman", roman), ("JisX0201Katakana", katakana),
                         ("VanqUpper", vanq_first), ("VanqUpperSecond", vanq_second)):
        header.append("extern const uint16_t k%s[94];\n" % name)
        source.append(c_array("const uint16_t k%s[94]" % name, values, 4))

    header.append("\n// Code unit u -> code: kXPages[(kXIndex[u >> kXShift] << kXShift) + the low\n"
                  "// kXShift bits of u]. Identical pages are stored once.\n")
    for name, table, bits in encoders:
        shift, index, pages = paged(table, bits // 8)
        ctype = "uint%d_t" % bits
        header.append("constexpr unsigned k%sShift = %d;\n" % (name, shift))
        header.append("extern const uint16_t k%sIndex[%d];\n" % (name, len(index)))
        header.append("extern const %s k%sPages[%d];\n" % (ctype, name, len(pages)))
        source.append(c_array("const uint16_t k%sIndex[%d]" % (name, len(index)), index, 4))
        source.append(c_array("const %s k%sPages[%d]" % (ctype, name, len(pages)), pages,
                              bits // 4))

    header.append("\n}  // namespace charconv\n")
    source.append("}  // namespace charconv\n")
    with open(os.path.join(OUT_DIR, "CharsetTables.h"), "w") as f:
        f.write("".join(header))
    with open(os.path.join(OUT_DIR, "CharsetTables.cpp"), "w") as f:
        f.write("\n".join(source))


if __name__ == "__main__":
    main()
