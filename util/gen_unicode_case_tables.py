#!/usr/bin/python3
"""Writes util/unicode_case_tables.cc: the case and width replacement machines.

The mappings come from the Unicode Character Database files of Debian's
unicode-data package, cut down to Unicode 12.0: a mapping is kept only when
its source and every target code point were assigned in 12.0 or earlier
(DerivedAge.txt), so a newer database gives the same tables.

    /usr/bin/python3 util/gen_unicode_case_tables.py            # rewrite the file
    /usr/bin/python3 util/gen_unicode_case_tables.py --check    # compare only

The check form is a CTest test, so the checked-in file cannot drift from here.

Machine layout (read by GenericReplace in util/utf8statetable.cc):
  - entry_shift 6. Row 0 is the start row, indexed by the whole byte. Row e > 0
    holds its entries for the continuation bytes 80..BF at offsets
    e*64 + 0x80 .. e*64 + 0xBF; other bytes never index it.
  - The replacement bytes r1, r2, r3 of an action at (row e, byte b) sit at the
    same byte of rows e+1, e+2, e+3, which are therefore kept free of entries.
    For a start row they sit 256 entries on, where rows 2 and 3 would lie;
    rows 1, 2 and 3 are never used.
  - Entries below 240 are row numbers (0: the character is complete, back to
    the start row); 240 is illegal structure; 243-252 are actions.
  - The fold and lower machines have four start rows 512 entries apart
    (rows 0, 8, 16, 24), each with its replacement bytes 256 on; they count
    unchanged ASCII bytes and give kExitDoAgain (253) at the fourth. Their
    start region is those 2048 entries, and their other rows begin at row 32.
The scan machines are ordinary 256-entry-row machines (entry_shift 8) that
reject (242) the last byte of every character their replacement machine
changes.
"""

import os
import sys

import gen_tables_main

UCD = "/usr/share/unicode"
MAX_AGE = (12, 0)

ILLEGAL, REJECT = 240, 242
REPLACE1, REPLACE2, REPLACE3 = 243, 244, 245
REPLACE21, REPLACE31, REPLACE32 = 246, 247, 248
OFFSET1, OFFSET2, REPLACE1S0, SPECIAL = 249, 250, 251, 252
DO_AGAIN = 253

# Machines with ASCII-counting start rows have four start rows, 512 entries
# apart (each followed by its 256 replacement bytes), that count the
# unchanged ASCII bytes read in a row; the fourth gives kExitDoAgain, so that
# the span functions lower long ASCII runs on their 4-byte path.
COUNTING_START_ROWS = 4


# ---------------------------------------------------------------------------
# Unicode data.

def read_ages():
    assigned = set()
    with open(os.path.join(UCD, "DerivedAge.txt")) as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            cps, age = [x.strip() for x in line.split(";")]
            major, minor = (int(x) for x in age.split("."))
            if (major, minor) > MAX_AGE:
                continue
            lo, _, hi = cps.partition("..")
            for cp in range(int(lo, 16), int(hi or lo, 16) + 1):
                assigned.add(cp)
    return assigned


def read_unicode_data():
    rows = {}
    with open(os.path.join(UCD, "UnicodeData.txt")) as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            rows[int(fields[0], 16)] = fields
    return rows


def read_case_folding():
    folding = {}
    with open(os.path.join(UCD, "CaseFolding.txt")) as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            cp, status, target = [x.strip() for x in line.split(";")[:3]]
            # Full folding: C and F, no simple (S) or Turkic (T) mappings.
            if status in ("C", "F"):
                folding[int(cp, 16)] = [int(x, 16) for x in target.split()]
    return folding


def old_enough(assigned, mapping):
    return {cp: targets for cp, targets in mapping.items()
            if cp in assigned and all(t in assigned for t in targets)}


def simple_mapping(data, field):
    out = {}
    for cp, fields in data.items():
        value = fields[field]
        if field == 14 and not value:
            value = fields[12]  # no title case: the upper case stands in
        if value and int(value, 16) != cp:
            out[cp] = [int(value, 16)]
    return out


def decompositions(data, tag):
    out = {}
    for cp, fields in data.items():
        d = fields[5]
        if d.startswith(tag + " "):
            out[cp] = [int(x, 16) for x in d[len(tag) + 1:].split()]
    return out


def compositions(data):
    """(base, mark) -> composed, from the two-character canonical decompositions."""
    out = {}
    for cp, fields in data.items():
        d = fields[5]
        if d and not d.startswith("<"):
            parts = [int(x, 16) for x in d.split()]
            if len(parts) == 2:
                out[tuple(parts)] = cp
    return out


def utf8(cps):
    return "".join(chr(c) for c in cps).encode("utf-8")


# ---------------------------------------------------------------------------
# The mappings of each machine.

FULLWIDTH_ALNUM = (list(range(0xFF10, 0xFF1A)) + list(range(0xFF21, 0xFF3B)) +
                   list(range(0xFF41, 0xFF5B)))
VOICED, SEMI_VOICED = 0x3099, 0x309A


def build_mappings():
    assigned = read_ages()
    data = read_unicode_data()
    compose = compositions(data)
    lower = old_enough(assigned, simple_mapping(data, 13))
    upper = old_enough(assigned, simple_mapping(data, 12))
    title = old_enough(assigned, simple_mapping(data, 14))
    fold = old_enough(assigned, read_case_folding())
    wide = old_enough(assigned, decompositions(data, "<wide>"))
    narrow = old_enough(assigned, decompositions(data, "<narrow>"))

    # A mapping is (targets, special) or, with a markup alternative,
    # (targets, special, alternative targets).
    def plain(mapping):
        return {cp: (t, False) for cp, t in mapping.items()}

    alnum_to_ascii = {cp: wide[cp] for cp in FULLWIDTH_ALNUM}
    lower_width = plain(lower)
    for cp in FULLWIDTH_ALNUM:
        lower_width[cp] = ([ord(chr(wide[cp][0]).lower())], False)

    lower_kana = dict(lower_width)
    for cp in range(0xFF65, 0xFFA0):
        full = narrow[cp]
        lower_kana[cp] = (full, merges_correctly(cp, full[0], compose))

    half = plain(wide)
    for cp, markup in ((0xFF1C, "&lt;"), (0xFF06, "&amp;"), (0xFF1E, "&gt;"),
                       (0xFF02, "&quot;"), (0xFF07, "&apos;")):
        half[cp] = (wide[cp], False, [ord(c) for c in markup])

    return {
        "fold": plain(fold),
        "lower": plain(lower),
        "lower_width": lower_width,
        "lower_width_kana": lower_kana,
        "title": plain(title),
        "upper": plain(upper),
        "half": half,
        "half_alnum": plain(alnum_to_ascii),
        "half_kana": plain(half_width_kana(narrow, data)),
    }


def merges_correctly(cp, full, compose):
    """True when the engine's sound-mark merge after `cp` gives the composed
    character for both marks (or leaves a mark alone where it would be wrong)."""
    base = utf8([full])
    last_source = utf8([cp])[-1]

    def engine(mark):
        if mark == SEMI_VOICED:
            if 0x8A <= last_source <= 0x8E:
                return base[:-1] + bytes([base[-1] + 2])
            return None  # the engine leaves the mark alone
        if cp == 0xFF80:
            return base[:-2] + b"\x83\x80"
        if cp == 0xFF73:
            return base[:-2] + b"\x83\xb4"
        if base[-1] + 1 > 0xBF:
            return b"invalid"
        return base[:-1] + bytes([base[-1] + 1])

    for mark in (VOICED, SEMI_VOICED):
        merged = engine(mark)
        if merged is None:
            continue
        composed = compose.get((full, mark))
        if composed is None or merged != utf8([composed]):
            return False
    return True


def half_width_kana(narrow, data):
    out = {0x3001: [0xFF64], 0x3002: [0xFF61], 0x300C: [0xFF62], 0x300E: [0xFF62],
           0x300D: [0xFF63], 0x300F: [0xFF63], 0x3099: [0xFF9E], 0x309B: [0xFF9E],
           0x309A: [0xFF9F], 0x309C: [0xFF9F]}
    to_half = {}
    for cp, full in narrow.items():
        if 0x30A1 <= full[0] <= 0x30FC:
            to_half[full[0]] = cp
    for full in range(0x30A1, 0x30FD):
        if full in to_half:
            out[full] = [to_half[full]]
            continue
        d = data.get(full, [""] * 6)[5]
        parts = [int(x, 16) for x in d.split()] if d and not d.startswith("<") else []
        if len(parts) == 2 and parts[0] in to_half and parts[1] in (VOICED, SEMI_VOICED):
            out[full] = [to_half[parts[0]], 0xFF9E if parts[1] == VOICED else 0xFF9F]
    return out


# ---------------------------------------------------------------------------
# Machines.

def first_continuation(lead):
    return {0xE0: range(0xA0, 0xC0), 0xED: range(0x80, 0xA0),
            0xF0: range(0x90, 0xC0), 0xF4: range(0x80, 0x90)}.get(lead, range(0x80, 0xC0))


def lead_length(b):
    if b < 0x80:
        return 1
    if 0xC2 <= b <= 0xDF:
        return 2
    if 0xE0 <= b <= 0xEF:
        return 3
    if 0xF0 <= b <= 0xF4:
        return 4
    return 0


class Remaps:
    def __init__(self):
        self.entries = []   # (take_back, length with flag, offset)
        self.bytes = bytearray()
        self.strings = {}

    def offset(self, s):
        if s not in self.strings:
            self.strings[s] = len(self.bytes)
            self.bytes += s
        return self.strings[s]

    def add(self, take_back, target, alternative=None):
        index = len(self.entries)
        flag = 0x80 if alternative is not None else 0
        self.entries.append((take_back, len(target) | flag, self.offset(target)))
        if alternative is not None:
            self.entries.append((take_back, len(alternative), self.offset(alternative)))
        return index


def action_for(source, mapping, remaps):
    """(exit code, [r1, r2, r3]) that turns `source` into its mapping."""
    targets, special = mapping[0], mapping[1]
    alternative = mapping[2] if len(mapping) > 2 else None
    target = utf8(targets)
    n, m = len(source), len(target)
    if alternative is None and not special:
        if n == m:
            differ = next(i for i in range(n) if source[i] != target[i])
            tail = n - differ
            if n == 1:
                return REPLACE1S0, [target[0]]
            if tail <= 3:
                code = (REPLACE1, REPLACE2, REPLACE3)[tail - 1]
                return code, [target[n - 1 - i] for i in range(tail)]
        if (n, m) == (2, 1):
            return REPLACE21, [target[0]]
        if (n, m) == (3, 1):
            return REPLACE31, [target[0]]
        if (n, m) == (3, 2):
            return REPLACE32, [target[1], target[0]]
    index = remaps.add(n, target, utf8(alternative) if alternative else None)
    if special:
        assert index < 256
        return SPECIAL, [index]
    if index < 256:
        return OFFSET1, [index]
    return OFFSET2, [index & 0xFF, index >> 8]


class ReplaceMachineBuilder:
    """Lays out a replacement machine (entry_shift 6) for a code point map."""

    def __init__(self, mapping, count_ascii=False):
        self.count_ascii = count_ascii
        self.mapping = {utf8([cp]): value for cp, value in mapping.items()}
        self.prefixes = set()
        for source in self.mapping:
            for i in range(1, len(source)):
                self.prefixes.add(source[:i])
        self.remaps = Remaps()
        self.rows = {}        # row number -> {byte: entry}
        self.extra = {}       # row number -> {byte: [r1, r2, r3]}
        self.dedup = {}
        self.start_rows = COUNTING_START_ROWS if count_ascii else 1
        # The first row past the start region: the engine tells the start
        # region by a row's base offset e*64 (row e's entries sit at
        # e*64 + 0x80..0xBF), and the start rows and their replacement bytes
        # fill it.
        self.next_row = 256 // 64 if self.start_rows == 1 else self.start_rows * 512 // 64
        self.start = [ILLEGAL] * 256
        self.start_extra = {}
        self.generic = {}

    def allocate(self, entries, extra):
        key = (tuple(sorted(entries.items())),
               tuple(sorted((b, tuple(r)) for b, r in extra.items())))
        if key in self.dedup:
            return self.dedup[key]
        row = self.next_row
        levels = max((len(r) for r in extra.values()), default=0)
        self.next_row += 1 + levels
        assert self.next_row <= 240, "too many rows"
        self.rows[row] = entries
        self.extra[row] = extra
        self.dedup[key] = row
        return row

    def any_row(self, remaining):
        """Accepts `remaining` continuation bytes of any value."""
        if remaining == 0:
            return 0
        if remaining not in self.generic:
            child = self.any_row(remaining - 1)
            self.generic[remaining] = self.allocate({b: child for b in range(0x80, 0xC0)}, {})
        return self.generic[remaining]

    def row_for(self, prefix, remaining, allowed):
        entries, extra = {}, {}
        for b in allowed:
            seq = prefix + bytes([b])
            if remaining == 1:
                if seq in self.mapping:
                    code, r = action_for(seq, self.mapping[seq], self.remaps)
                    entries[b] = code
                    extra[b] = r
                else:
                    entries[b] = 0
            elif seq in self.prefixes:
                entries[b] = self.row_for(seq, remaining - 1, range(0x80, 0xC0))
            else:
                entries[b] = self.any_row(remaining - 1)
        return self.allocate(entries, extra)

    def build(self):
        for b in range(256):
            n = lead_length(b)
            seq = bytes([b])
            if n == 0:
                continue
            if n == 1:
                if seq in self.mapping:
                    code, r = action_for(seq, self.mapping[seq], self.remaps)
                    self.start[b] = code
                    self.start_extra[b] = r
                else:
                    self.start[b] = 0
                continue
            allowed = first_continuation(b)
            if seq in self.prefixes or allowed != range(0x80, 0xC0):
                self.start[b] = self.row_for(seq, n - 1, allowed)
            else:
                self.start[b] = self.any_row(n - 1)
        return self.layout()

    def start_row(self, k):
        """Entries of start row k: row 0 with its unchanged ASCII bytes going
        on to row k + 1, or to kExitDoAgain from the last one."""
        row = list(self.start)
        if self.count_ascii:
            after = DO_AGAIN if k == self.start_rows - 1 else (k + 1) * 512 // 64
            for b in range(0x80):
                if bytes([b]) not in self.mapping:
                    row[b] = after
        return row

    def layout(self):
        start_region = self.start_rows * 512 if self.count_ascii else 256
        assert all(row * 64 >= start_region for row in self.rows), "row in the start region"
        size = max(self.start_rows * 512 + 256, self.next_row * 64 + 192)
        table = [0] * size
        used = [False] * size

        def put(offset, value):
            assert not used[offset], "overlapping rows"
            used[offset] = True
            table[offset] = value

        for k in range(self.start_rows):
            base = k * 512
            for b, value in enumerate(self.start_row(k)):
                put(base + b, value)
            for b, r in self.start_extra.items():
                for level, value in enumerate(r, 1):
                    put(base + b + 256 * level, value)
        for row, entries in self.rows.items():
            for b, value in entries.items():
                put(row * 64 + b, value)
            for b, r in self.extra[row].items():
                for level, value in enumerate(r, 1):
                    put((row + level) * 64 + b, value)
        return table


class ScanMachineBuilder:
    """A 256-entry-row machine that rejects every character of `changed`."""

    def __init__(self, changed):
        self.changed = {utf8([cp]) for cp in changed}
        self.prefixes = {s[:i] for s in self.changed for i in range(1, len(s))}
        self.rows = [[ILLEGAL] * 256]
        self.dedup = {}
        self.generic = {}

    def allocate(self, row):
        key = tuple(row)
        if key not in self.dedup:
            self.dedup[key] = len(self.rows)
            self.rows.append(row)
            assert len(self.rows) <= 240
        return self.dedup[key]

    def any_row(self, remaining):
        if remaining == 0:
            return 0
        if remaining not in self.generic:
            child = self.any_row(remaining - 1)
            row = [ILLEGAL] * 256
            for b in range(0x80, 0xC0):
                row[b] = child
            self.generic[remaining] = self.allocate(row)
        return self.generic[remaining]

    def row_for(self, prefix, remaining, allowed):
        row = [ILLEGAL] * 256
        for b in allowed:
            seq = prefix + bytes([b])
            if remaining == 1:
                row[b] = REJECT if seq in self.changed else 0
            elif seq in self.prefixes:
                row[b] = self.row_for(seq, remaining - 1, range(0x80, 0xC0))
            else:
                row[b] = self.any_row(remaining - 1)
        return self.allocate(row)

    def build(self):
        start = self.rows[0]
        for b in range(256):
            n = lead_length(b)
            seq = bytes([b])
            if n == 1:
                start[b] = REJECT if seq in self.changed else 0
            elif n > 1:
                allowed = first_continuation(b)
                if seq in self.prefixes or allowed != range(0x80, 0xC0):
                    start[b] = self.row_for(seq, n - 1, allowed)
                else:
                    start[b] = self.any_row(n - 1)
        return [v for row in self.rows for v in row]


# ---------------------------------------------------------------------------
# Output.

def c_array(ctype, name, values, per_line=24):
    lines = ["const %s %s[%d] = {" % (ctype, name, max(len(values), 1))]
    values = list(values) or [0]
    for i in range(0, len(values), per_line):
        lines.append("    " + ",".join(str(v) for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def replace_machine(name, mapping, count_ascii):
    builder = ReplaceMachineBuilder(mapping, count_ascii)
    table = builder.build()
    remaps = builder.remaps
    parts = [c_array("uint8_t", name + "Table", table)]
    if remaps.entries:
        parts.append("const Utf8RemapEntry %sRemap[%d] = {" % (name, len(remaps.entries)))
        for i in range(0, len(remaps.entries), 6):
            parts.append("    " + " ".join(
                "{%d,%d,%d,%d}," % (t, l, o & 0xFF, o >> 8)
                for t, l, o in remaps.entries[i:i + 6]))
        parts.append("};")
        parts.append(c_array("uint8_t", name + "RemapBytes", remaps.bytes))
    remap = (name + "Remap", name + "RemapBytes") if remaps.entries else ("nullptr", "nullptr")
    machine = """}  // namespace
const Utf8StateMachine %s = {
    0, %d, %d, 12, 6, 1, 0, 0, %sTable, %s, %s, nullptr};
namespace {""" % (name, builder.start_rows * 512 if count_ascii else 256, len(table), name,
                  remap[0], remap[1])
    return "\n".join(parts), machine


def scan_machine(name, changed):
    table = ScanMachineBuilder(changed).build()
    array = c_array("uint8_t", name + "Table", table)
    machine = """}  // namespace
const Utf8StateMachine %s = {
    0, 256, %d, 0, 8, 1, 0, 0, %sTable, nullptr, nullptr, kAsciiFastFlags};
namespace {""" % (name, len(table), name)
    return array, machine


# (name, mappings, ASCII-counting start rows). Only the machines behind the
# spans with an ASCII fast path count; the others convert ASCII themselves.
MACHINES = [
    ("kFoldCaseMachine", "fold", True),
    ("kToLowerMachine", "lower", True),
    ("kToLowerWidthMachine", "lower_width", True),
    ("kToLowerWidthKanaMachine", "lower_width_kana", True),
    ("kToTitleMachine", "title", False),
    ("kToUpperMachine", "upper", False),
    ("kToHalfWidthMachine", "half", False),
    ("kToHalfWidthAlnumMachine", "half_alnum", False),
    ("kToHalfWidthKanaMachine", "half_kana", False),
]
SCANS = [
    ("kHalfWidthScanMachine", "half"),
    ("kHalfWidthAlnumScanMachine", "half_alnum"),
    ("kHalfWidthKanaScanMachine", "half_kana"),
]


def generate():
    mappings = build_mappings()
    out = [
        "// Generated by util/gen_unicode_case_tables.py from the Unicode 12.0 subset",
        "// of the Unicode Character Database; do not edit.",
        "#include <cstdint>",
        "",
        '#include "util/unicode_case_machines.h"',
        "",
        "namespace quarn {",
        "namespace internal {",
        "namespace {",
        "",
        c_array("uint8_t", "kAsciiFastFlags", [0 if b < 0x80 else 1 for b in range(256)]),
        "",
    ]
    for name, key, count_ascii in MACHINES:
        arrays, machine = replace_machine(name, mappings[key], count_ascii)
        out += [arrays, "", machine, ""]
    for name, key in SCANS:
        arrays, machine = scan_machine(name, mappings[key].keys())
        out += [arrays, "", machine, ""]
    out += ["}  // namespace", "}  // namespace internal", "}  // namespace quarn", ""]
    return "\n".join(out)


if __name__ == "__main__":
    sys.exit(gen_tables_main.run(sys.argv, "unicode_case_tables.cc", generate))
