#!/usr/bin/env python3
"""Where a linked executable's bytes come from, read from the linker's map file
(-Wl,-Map=FILE): the bytes each input (our objects, or an archive of the C and C++
runtime) puts into each output section.

  map_sizes.py MAP [--top N]
"""
import re
import sys
from collections import defaultdict

SECTIONS = (".text", ".data", ".rdata", ".pdata", ".xdata", ".rodata", ".eh_frame", ".idata", ".bss")


def owner(path):
    """An archive member as 'libfoo.a(member.o)' -> 'libfoo.a'; objects of ours by file name."""
    path = path.strip()
    match = re.match(r"(.*/)?([^/(]+\.a)\((.*)\)$", path)
    if match:
        archive, member = match.group(2), match.group(3)
        if archive == "objects.a" or archive.startswith("libcarrier"):
            return member.replace(".cpp.obj", "").replace(".cpp.o", "")
        return archive
    return path.rsplit("/", 1)[-1]


def parse(lines):
    sizes = defaultdict(lambda: defaultdict(int))
    out_section = None
    pending = None
    in_map = False
    for line in lines:
        if line.startswith("Linker script and memory map"):
            in_map = True
            continue
        if not in_map:
            continue
        top = re.match(r"^(\.[\w.$]+)\s", line) or re.match(r"^(\.[\w.$]+)$", line)
        if top:
            out_section = top.group(1)
            pending = None
            continue
        if out_section not in SECTIONS:
            continue
        # " .text.name  0xADDR  0xSIZE file", possibly with the name alone on the line before
        m = re.match(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$", line)
        if m:
            sizes[out_section][owner(m.group(4))] += int(m.group(3), 16)
            pending = None
            continue
        m = re.match(r"^ (\S+)$", line)
        if m and not line.startswith(" *"):
            pending = m.group(1)
            continue
        m = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.+)$", line)
        if m and pending is not None:
            sizes[out_section][owner(m.group(3))] += int(m.group(2), 16)
            pending = None
    return sizes


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    top = 15
    if "--top" in sys.argv:
        top = int(sys.argv[sys.argv.index("--top") + 1])
    with open(sys.argv[1], errors="replace") as f:
        sizes = parse(f)
    totals = defaultdict(int)
    for section, owners in sizes.items():
        for name, size in owners.items():
            totals[name] += size
    print("%-40s %9s  %s" % ("input", "bytes", "by section"))
    for name, size in sorted(totals.items(), key=lambda item: -item[1])[:top]:
        parts = ", ".join("%s %d" % (s, sizes[s][name]) for s in SECTIONS if sizes[s].get(name))
        print("%-40s %9d  %s" % (name, size, parts))
    print("%-40s %9d" % ("all inputs", sum(totals.values())))


if __name__ == "__main__":
    main()
