// The fonts of the symbols that the interface draws ("＋", "☷", "⏸", arrows, check marks…), so
// that they render on a machine whose own fonts lack them. While the interface is built, every
// symbol outside ASCII in its sources is looked up in the font packages below, in their order, and
// each font that provides some is cut down to those (build/subset_glyph_fonts.py, on Debian's
// python3-fonttools). `import "virtual:kavro-glyph-fonts.css"` brings their @font-face rules: one
// family, GLYPH_FAMILY, whose faces cover only those characters, so it heads the page's font stacks
// and every other character keeps the stack's own font. The fonts are served from the
// application's own origin like every asset. A symbol that no font provides fails the build.
// The development server and the tests get no rules.
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import type { Plugin, ResolvedConfig } from "vite";

export const GLYPH_FAMILY = "KAVRO Glyphs";
const MODULE_ID = "virtual:kavro-glyph-fonts.css";
const EMPTY_MODULE = "\0" + MODULE_ID;

/** Where each character is looked for, in this order: folders of npm font packages and their faces. */
const SOURCES = [
  { folder: "@fontsource/noto-sans-symbols-2/files", face: /-400-normal\.woff2$/ },
  { folder: "@fontsource/noto-sans-math/files", face: /-400-normal\.woff2$/ },
  { folder: "@fontsource-variable/noto-sans-symbols/files", face: /-wght-normal\.woff2$/ },
  { folder: "@fontsource-variable/noto-sans-jp/files", face: /-wght-normal\.woff2$/ },
];

/** Files of the interface's sources that are tests or test helpers, never drawn. */
const NOT_DRAWN = /(^|\/)(testing\/|test-setup\.ts$)|\.test(-d)?\.tsx?$/;

/** Every file below `folder`, as paths relative to it with "/" separators. */
function filesBelow(folder: string): string[] {
  return readdirSync(folder, { recursive: true, encoding: "utf8" })
    .filter((name) => statSync(path.join(folder, name)).isFile())
    .map((name) => name.split(path.sep).join("/"));
}

/** The code points outside ASCII of Unicode's symbol categories in the interface's own sources. */
export function drawnSymbols(sources: string): number[] {
  const found = new Set<number>();
  for (const file of filesBelow(sources)) {
    if (NOT_DRAWN.test(file)) continue;
    for (const character of readFileSync(path.join(sources, file), "utf8")) {
      const codepoint = character.codePointAt(0)!;
      if (codepoint > 0x7f && /\p{S}/u.test(character)) found.add(codepoint);
    }
  }
  return [...found].sort((a, b) => a - b);
}

/** A unicode-range descriptor: runs of consecutive code points as ranges ("U+25A4-25A5, U+2611"). */
export function unicodeRange(codepoints: number[]): string {
  const hex = (codepoint: number) => codepoint.toString(16).toUpperCase();
  const runs: string[] = [];
  for (let i = 0; i < codepoints.length; ) {
    let end = i;
    while (end + 1 < codepoints.length && codepoints[end + 1] === codepoints[end] + 1) end += 1;
    runs.push(end === i ? `U+${hex(codepoints[i])}` : `U+${hex(codepoints[i])}-${hex(codepoints[end])}`);
    i = end + 1;
  }
  return runs.join(", ");
}

interface Face {
  file: string;
  codepoints: number[];
}

function fontFaceRules(faces: Face[]): string {
  return faces
    .map(
      (face) =>
        `@font-face { font-family: "${GLYPH_FAMILY}"; src: url("./${face.file}") format("woff2"); ` +
        `font-display: block; unicode-range: ${unicodeRange(face.codepoints)}; }\n`,
    )
    .join("");
}

/** Cuts the fonts for `codepoints` into `folder` and writes their rules there; the rules' path. */
function writeGlyphFonts(root: string, codepoints: number[], folder: string): string {
  const packages = path.join(root, "node_modules");
  const sources = SOURCES.flatMap(({ folder: files, face }) =>
    readdirSync(path.join(packages, files))
      .filter((name) => face.test(name))
      .sort()
      .map((name) => path.join(packages, files, name)),
  );
  const script = path.join(root, "build", "subset_glyph_fonts.py");
  const listed = codepoints.map((codepoint) => codepoint.toString(16)).join(",");
  let written: string;
  try {
    // Debian's own python3, the one its python3-fonttools package serves.
    written = execFileSync("/usr/bin/python3", [script, folder, listed, ...sources], { encoding: "utf8" });
  } catch (error) {
    throw new Error(`The glyph fonts could not be cut (scripts/setup installs fonttools): ${String(error)}`);
  }
  const rules = path.join(folder, "glyph-fonts.css");
  writeFileSync(rules, fontFaceRules(JSON.parse(written) as Face[]));
  return rules;
}

export function glyphFonts(): Plugin {
  let config: ResolvedConfig;
  let rules = "";
  return {
    name: "kavro-glyph-fonts",
    configResolved(resolved) {
      config = resolved;
    },
    buildStart() {
      if (config.command !== "build") return;
      const folder = path.join(config.cacheDir, "glyph-fonts");
      mkdirSync(folder, { recursive: true });
      rules = writeGlyphFonts(config.root, drawnSymbols(path.join(config.root, "src")), folder);
    },
    resolveId(id) {
      if (id !== MODULE_ID) return null;
      return config.command === "build" ? rules : EMPTY_MODULE;
    },
    load(id) {
      return id === EMPTY_MODULE ? "" : null;
    },
  };
}
