#!/usr/bin/python3
"""Writes util/utf8_scan_tables.cc: the two UTF-8 scan machines and byte tables.

The machines are transcribed below as byte-range rows, the form in which they
are easiest to review; this script expands them into the 256-entry rows that the
scanner indexes. Run it after changing a row:

    /usr/bin/python3 util/gen_utf8_scan_tables.py            # rewrite the file
    /usr/bin/python3 util/gen_utf8_scan_tables.py --check    # compare only

The check form is a CTest test, so the checked-in file cannot drift from here.
"""

import os
import sys

import gen_tables_main

ILLEGAL = 240  # kExitIllegalStructure
REJECT = 242   # kExitReject
DO_AGAIN = 253  # kExitDoAgain

# Structurally valid UTF-8: shortest forms of 0..10FFFF without surrogates.
# A surrogate is rejected (not illegal) at its third byte.
STRUCTURAL_ROWS = [
    [((0x00, 0x7F), 0), ((0xC2, 0xDF), 1), ((0xE0, 0xE0), 2), ((0xE1, 0xEC), 3),
     ((0xED, 0xED), 7), ((0xEE, 0xEF), 3), ((0xF0, 0xF0), 4), ((0xF1, 0xF3), 5),
     ((0xF4, 0xF4), 6)],
    [((0x80, 0xBF), 0)],
    [((0xA0, 0xBF), 1)],
    [((0x80, 0xBF), 1)],
    [((0x90, 0xBF), 3)],
    [((0x80, 0xBF), 3)],
    [((0x80, 0x8F), 3)],
    [((0x80, 0x9F), 1), ((0xA0, 0xBF), 8)],
    [((0x80, 0xBF), REJECT)],
]


def interchange_start_row(ascii_next):
    """Rows 0 to 3: accepted ASCII bytes go to `ascii_next` (row or exit)."""
    return [((0x00, 0x08), REJECT), ((0x09, 0x0A), ascii_next), ((0x0B, 0x0B), REJECT),
            ((0x0C, 0x0D), ascii_next), ((0x0E, 0x1F), REJECT), ((0x20, 0x7E), ascii_next),
            ((0x7F, 0x7F), REJECT), ((0xC2, 0xC2), 7), ((0xC3, 0xDF), 4), ((0xE0, 0xE0), 5),
            ((0xE1, 0xEC), 6), ((0xED, 0xED), 8), ((0xEE, 0xEE), 6), ((0xEF, 0xEF), 10),
            ((0xF0, 0xF0), 13), ((0xF1, 0xF3), 15), ((0xF4, 0xF4), 16)]


# Interchange-valid UTF-8: structural validity minus controls (other than TAB,
# LF, FF, CR), DEL, C1 controls, surrogates, U+FDD0..U+FDEF and every code point
# ending in FFFE or FFFF. Rows 0 to 3 count accepted ASCII bytes so that a long
# ASCII run goes back to the scanner's 8-byte path after the fourth.
INTERCHANGE_ROWS = [
    interchange_start_row(1),
    interchange_start_row(2),
    interchange_start_row(3),
    interchange_start_row(DO_AGAIN),
    [((0x80, 0xBF), 0)],
    [((0xA0, 0xBF), 4)],
    [((0x80, 0xBF), 4)],
    [((0x80, 0x9F), REJECT), ((0xA0, 0xBF), 0)],
    [((0x80, 0x9F), 4), ((0xA0, 0xBF), 9)],
    [((0x80, 0xBF), REJECT)],
    [((0x80, 0xB6), 4), ((0xB7, 0xB7), 11), ((0xB8, 0xBE), 4), ((0xBF, 0xBF), 12)],
    [((0x80, 0x8F), 0), ((0x90, 0xAF), REJECT), ((0xB0, 0xBF), 0)],
    [((0x80, 0xBD), 0), ((0xBE, 0xBF), REJECT)],
    [((0x90, 0x9E), 6), ((0xA0, 0xAE), 6), ((0xB0, 0xBE), 6),
     ((0x9F, 0x9F), 14), ((0xAF, 0xAF), 14), ((0xBF, 0xBF), 14)],
    [((0x80, 0xBE), 4), ((0xBF, 0xBF), 12)],
    [((0x80, 0x8E), 6), ((0x90, 0x9E), 6), ((0xA0, 0xAE), 6), ((0xB0, 0xBE), 6),
     ((0x8F, 0x8F), 14), ((0x9F, 0x9F), 14), ((0xAF, 0xAF), 14), ((0xBF, 0xBF), 14)],
    [((0x80, 0x8E), 6), ((0x8F, 0x8F), 14)],
]


def expand(rows):
    table = []
    for row in rows:
        entries = [ILLEGAL] * 256
        seen = set()
        for (lo, hi), value in row:
            for b in range(lo, hi + 1):
                assert b not in seen, "overlapping ranges"
                seen.add(b)
                entries[b] = value
        table.extend(entries)
    return table


def shift_table(rows):
    """The structural machine as a shift-based DFA: entry b holds, for every
    state s (a row, or the absorbing error state), the next state in the 6
    bits at s * 6; states are stored as those bit offsets. A step is then one
    shift whose input does not wait on a table load, which lets the scanner
    read several bytes per cycle. Illegal and reject both go to the error
    state; the scanner finds the exact stop with the byte table."""
    error = len(rows)
    assert (error + 1) * 6 <= 64
    table = []
    for b in range(256):
        word = 0
        for state in range(error + 1):
            nxt = error if state == error else rows[state][b]
            if nxt >= ILLEGAL:
                nxt = error
            word |= (nxt * 6) << (state * 6)
        table.append(word)
    return table, error * 6


def c_words(name, values, per_line=4):
    lines = ["const uint64_t %s[%d] = {" % (name, len(values))]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join("0x%016xull" % v for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def c_bytes(name, values, per_line=32):
    lines = ["const uint8_t %s[%d] = {" % (name, len(values))]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def machine(name, table_name, flags_name, rows, start_rows, low_bias, high_bias):
    return """const Utf8StateMachine %s = {
    0,              // start_state
    %d,           // start_region_size
    %d,          // table_size
    0,              // max_expansion
    8,              // entry_shift
    1,              // bytes_per_entry
    0x%08x,     // fast_low_bias
    0x%08x,     // fast_high_bias
    %s,
    nullptr,        // remap_entries
    nullptr,        // remap_bytes
    %s,
};""" % (name, start_rows * 256, len(rows) * 256, low_bias, high_bias, table_name, flags_name)


def generate():
    structural = expand(STRUCTURAL_ROWS)
    interchange = expand(INTERCHANGE_ROWS)
    # A fast flag is 0 exactly for the bytes that, read in the start state, are
    # a whole character keeping the machine in its start region.
    structural_flags = [0 if b < 0x80 else 1 for b in range(256)]
    interchange_ok = set([0x09, 0x0A, 0x0C, 0x0D]) | set(range(0x20, 0x7F))
    interchange_flags = [0 if b in interchange_ok else 1 for b in range(256)]
    latin1 = [1 if (b in interchange_ok or b >= 0xA0) else 0 for b in range(256)]
    lead_length = [1] * 12 + [2, 2, 3, 4]

    # Cross-check the expansion against the flags it implies.
    for b in range(256):
        assert (structural[b] == 0) == (structural_flags[b] == 0)
        assert (interchange[b] in (1, 2, 3, DO_AGAIN)) == (interchange_flags[b] == 0)
    assert sum(latin1) == 195
    shift, shift_error = shift_table([structural[r * 256:(r + 1) * 256]
                                      for r in range(len(STRUCTURAL_ROWS))])

    parts = [
        "// Generated by util/gen_utf8_scan_tables.py; do not edit.",
        "#include <cstdint>",
        "",
        '#include "util/utf8_machines.h"',
        "",
        "namespace quarn {",
        "namespace internal {",
        "namespace {",
        "",
        c_bytes("kStructuralTable", structural),
        "",
        c_bytes("kStructuralFastFlags", structural_flags),
        "",
        c_bytes("kInterchangeTable", interchange),
        "",
        c_bytes("kInterchangeFastFlags", interchange_flags),
        "",
        "}  // namespace",
        "",
        machine("kStructuralMachine", "kStructuralTable", "kStructuralFastFlags",
                STRUCTURAL_ROWS, 1, 0x20202020, 0),
        "",
        machine("kInterchangeMachine", "kInterchangeTable", "kInterchangeFastFlags",
                INTERCHANGE_ROWS, 4, 0x20202020, 0x01010101),
        "",
        c_words("kStructuralShiftTable", shift),
        "static_assert(kStructuralShiftErrorState == %d, \"shift DFA error state\");" % shift_error,
        "",
        c_bytes("kLatin1InterchangeValid", latin1),
        "",
        c_bytes("kUtf8LeadByteLength", lead_length, per_line=16),
        "",
        "}  // namespace internal",
        "}  // namespace quarn",
        "",
    ]
    return "\n".join(parts)


if __name__ == "__main__":
    sys.exit(gen_tables_main.run(sys.argv, "utf8_scan_tables.cc", generate))
