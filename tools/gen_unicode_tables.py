#!/usr/bin/env python3
"""Builds the compact Unicode tables of core/unicode.cpp from the Unicode Character
Database text files (Debian's unicode-data installs them in /usr/share/unicode).

Usage: gen_unicode_tables.py UCD_DIR OUTPUT_FILE

The output is a C++ fragment included by core/unicode.cpp; it is a build output and
is never committed. Tables:
  - a two-stage lookup from code point to a small record (property flags and the
    canonical combining class), blocks of 128 code points shared when equal;
  - the full lower- and upper-case mappings (UnicodeData simple mappings with the
    unconditional SpecialCasing rows laid over them; language-bound rows and the
    final-sigma rule are left to the code);
  - the full canonical decompositions (recursive, Hangul excluded: it is computed);
  - the primary composites as (first, second) -> composite pairs.
"""

import os
import sys

MAX_CP = 0x110000
BLOCK_SHIFT = 7
BLOCK = 1 << BLOCK_SHIFT

# Record flag bits; core/unicode.cpp has the same list.
FLAGS = {
    "ALPHABETIC": 1 << 0,
    "UPPERCASE": 1 << 1,
    "WHITE_SPACE": 1 << 2,
    "CASED": 1 << 3,
    "CASE_IGNORABLE": 1 << 4,
    "NFC_QC_NOT_YES": 1 << 5,
    "NFD_QC_NO": 1 << 6,
    "HAS_LOWER": 1 << 7,
    "HAS_UPPER": 1 << 8,
    # bits 9 and 10: numeric general category, 1 Nd, 2 Nl, 3 No
}
NUMERIC_SHIFT = 9
NUMERIC = {"Nd": 1, "Nl": 2, "No": 3}


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_range(text):
    if ".." in text:
        a, b = text.split("..")
        return range(int(a, 16), int(b, 16) + 1)
    return range(int(text, 16), int(text, 16) + 1)


def read_unicode_data(ucd):
    """General category, ccc, decomposition and simple case mappings per code point."""
    category, ccc, decomposition, lower, upper = {}, {}, {}, {}, {}
    first = None
    for fields in data_lines(os.path.join(ucd, "UnicodeData.txt")):
        cp = int(fields[0], 16)
        name = fields[1]
        if name.endswith(", First>"):
            first = cp
            continue
        cps = range(first, cp + 1) if name.endswith(", Last>") else [cp]
        first = None
        for c in cps:
            category[c] = fields[2]
            if int(fields[3]):
                ccc[c] = int(fields[3])
            if fields[5] and not fields[5].startswith("<"):
                decomposition[c] = [int(x, 16) for x in fields[5].split()]
            if fields[12]:
                upper[c] = [int(fields[12], 16)]
            if fields[13]:
                lower[c] = [int(fields[13], 16)]
    return category, ccc, decomposition, lower, upper


def read_property(path, wanted):
    """Code points listed with property `wanted` (field 1) in a PropList-style file."""
    result = set()
    for fields in data_lines(path):
        if len(fields) >= 2 and fields[1] == wanted:
            result.update(code_range(fields[0]))
    return result


def read_quick_check(path, prop):
    result = {}
    for fields in data_lines(path):
        if len(fields) >= 3 and fields[1] == prop:
            for c in code_range(fields[0]):
                result[c] = fields[2]
    return result


def apply_special_casing(ucd, lower, upper):
    for fields in data_lines(os.path.join(ucd, "SpecialCasing.txt")):
        # code; lower; title; upper; (condition list;)
        if len(fields) > 4 and fields[4]:
            continue  # conditional or language-bound
        cp = int(fields[0], 16)
        lower[cp] = [int(x, 16) for x in fields[1].split()]
        upper[cp] = [int(x, 16) for x in fields[3].split()]


def full_decomposition(cp, decomposition):
    if cp not in decomposition:
        return [cp]
    out = []
    for c in decomposition[cp]:
        out.extend(full_decomposition(c, decomposition))
    return out


def c_array(name, ctype, values, per_line=16):
    lines = [f"inline constexpr {ctype} {name}[{len(values)}] = {{"]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_unicode_tables.py UCD_DIR OUTPUT_FILE")
    ucd, output = sys.argv[1], sys.argv[2]
    category, ccc, decomposition, lower, upper = read_unicode_data(ucd)
    apply_special_casing(ucd, lower, upper)
    core = os.path.join(ucd, "DerivedCoreProperties.txt")
    alphabetic = read_property(core, "Alphabetic")
    uppercase = read_property(core, "Uppercase")
    cased = read_property(core, "Cased")
    case_ignorable = read_property(core, "Case_Ignorable")
    white_space = read_property(os.path.join(ucd, "PropList.txt"), "White_Space")
    norm = os.path.join(ucd, "DerivedNormalizationProps.txt")
    nfc_qc = read_quick_check(norm, "NFC_QC")
    nfd_qc = read_quick_check(norm, "NFD_QC")
    exclusions = read_property(norm, "Full_Composition_Exclusion")

    lower = {c: m for c, m in lower.items() if m != [c]}
    upper = {c: m for c, m in upper.items() if m != [c]}

    records = {}
    record_list = []
    per_cp = []
    for c in range(MAX_CP):
        flags = 0
        if c in alphabetic:
            flags |= FLAGS["ALPHABETIC"]
        if c in uppercase:
            flags |= FLAGS["UPPERCASE"]
        if c in white_space:
            flags |= FLAGS["WHITE_SPACE"]
        if c in cased:
            flags |= FLAGS["CASED"]
        if c in case_ignorable:
            flags |= FLAGS["CASE_IGNORABLE"]
        if nfc_qc.get(c, "Y") != "Y":
            flags |= FLAGS["NFC_QC_NOT_YES"]
        if nfd_qc.get(c, "Y") != "Y":
            flags |= FLAGS["NFD_QC_NO"]
        if c in lower:
            flags |= FLAGS["HAS_LOWER"]
        if c in upper:
            flags |= FLAGS["HAS_UPPER"]
        flags |= NUMERIC.get(category.get(c, "Cn"), 0) << NUMERIC_SHIFT
        key = (flags, ccc.get(c, 0))
        if key not in records:
            records[key] = len(record_list)
            record_list.append(key)
        per_cp.append(records[key])

    blocks = {}
    block_data = []
    stage1 = []
    for start in range(0, MAX_CP, BLOCK):
        block = tuple(per_cp[start:start + BLOCK])
        if block not in blocks:
            blocks[block] = len(blocks)
            block_data.extend(block)
        stage1.append(blocks[block])

    record_type = "std::uint8_t" if len(record_list) <= 256 else "std::uint16_t"
    stage1_type = "std::uint8_t" if len(blocks) <= 256 else "std::uint16_t"

    def case_rows(mapping):
        rows = []
        for c in sorted(mapping):
            m = mapping[c] + [0] * (3 - len(mapping[c]))
            rows.append(f"    {{{c:#x}, {{{m[0]:#x}, {m[1]:#x}, {m[2]:#x}}}, {len(mapping[c])}}},")
        return rows

    decomp_rows, pool = [], []
    for c in sorted(decomposition):
        full = full_decomposition(c, decomposition)
        decomp_rows.append(f"    {{{c:#x}, {len(pool)}, {len(full)}}},")
        pool.extend(full)

    compositions = []
    for c, d in decomposition.items():
        if len(d) == 2 and c not in exclusions:
            compositions.append(((d[0] << 21) | d[1], c))
    compositions.sort()

    out = [
        "// Generated by tools/gen_unicode_tables.py from the Unicode Character Database.",
        "// Do not edit.",
        "#pragma once",
        "",
        f"inline constexpr unsigned BLOCK_SHIFT = {BLOCK_SHIFT};",
        "",
        "inline constexpr PropertyRecord RECORDS[] = {",
    ]
    out += [f"    {{{flags:#x}, {cc}}}," for flags, cc in record_list]
    out.append("};")
    out.append(c_array("STAGE1", stage1_type, stage1))
    out.append(c_array("STAGE2", record_type, block_data, 32))
    out.append("inline constexpr CaseRow LOWER_ROWS[] = {")
    out += case_rows(lower)
    out.append("};")
    out.append("inline constexpr CaseRow UPPER_ROWS[] = {")
    out += case_rows(upper)
    out.append("};")
    out.append("inline constexpr DecompositionRow DECOMPOSITION_ROWS[] = {")
    out += decomp_rows
    out.append("};")
    out.append(c_array("DECOMPOSITION_POOL", "char32_t", [f"{c:#x}" for c in pool], 12))
    out.append("inline constexpr CompositionRow COMPOSITION_ROWS[] = {")
    out += [f"    {{{key:#x}ULL, {c:#x}}}," for key, c in compositions]
    out.append("};")

    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    text = "\n".join(out) + "\n"
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
