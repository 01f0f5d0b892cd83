"""Cuts the interface's glyph fonts down to the characters it draws.

    subset_glyph_fonts.py OUTPUT_FOLDER CODEPOINTS SOURCE_FONT...

CODEPOINTS is a comma-separated list of hexadecimal code points. Each one is taken from the first
SOURCE_FONT (in the order given) that maps it; every source that provides at least one is cut down
to those characters and written to OUTPUT_FOLDER as WOFF2. Prints a JSON list of the written
faces, [{"file": NAME, "codepoints": [...]}, ...], in source order; each face keeps its source's file name. Exits 1, naming them, when some
code points are in no source: the interface would draw them as empty boxes.

The copyright and licence entries of each font's name table are kept in the cut faces.
"""
import json
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# Name-table entries kept: family and style names, copyright, licence and its address.
KEPT_NAMES = [0, 1, 2, 3, 4, 5, 6, 13, 14]


def codepoints_by_source(wanted, sources):
    """(source, [code points]) in source order, and the code points that no source maps."""
    remaining = list(wanted)
    chosen = []
    for source in sources:
        if not remaining:
            break
        cmap = TTFont(source, lazy=True).getBestCmap()
        found = [codepoint for codepoint in remaining if codepoint in cmap]
        if found:
            chosen.append((source, found))
            remaining = [codepoint for codepoint in remaining if codepoint not in cmap]
    return chosen, remaining


def write_subset(source, codepoints, output):
    options = subset.Options()
    options.flavor = "woff2"
    options.name_IDs = KEPT_NAMES
    options.hinting = False
    options.desubroutinize = True
    font = TTFont(source)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=codepoints)
    subsetter.subset(font)
    font.flavor = "woff2"
    font.save(output)


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder, listed, sources = argv[1], argv[2], argv[3:]
    wanted = sorted({int(item, 16) for item in listed.split(",") if item})
    faces, missing = codepoints_by_source(wanted, sources)
    if missing:
        named = ", ".join(f"U+{codepoint:04X} {chr(codepoint)}" for codepoint in missing)
        print(f"No bundled font draws {named}; add a font package that does.", file=sys.stderr)
        return 1
    os.makedirs(folder, exist_ok=True)
    written = []
    for source, codepoints in faces:
        name = os.path.basename(source)
        write_subset(source, codepoints, os.path.join(folder, name))
        written.append({"file": name, "codepoints": codepoints})
    print(json.dumps(written))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
