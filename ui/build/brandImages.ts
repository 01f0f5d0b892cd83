// The product's images, drawn once as vector art in ui/brand and rasterised while the interface
// is built (rsvg-convert, Debian's librsvg2-bin): "/favicon.svg", the product mark as it stands;
// "/favicon.png", the mark at 64 x 64 RGBA; and the horizontal logo at its own size, under the
// name the page uses. The development server and the tests get none of them.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import type { Plugin, ResolvedConfig } from "vite";
import { HORIZONTAL_LOGO } from "../src/brand.ts";

const MARK = "brand/mark.svg";

/** Each PNG of the build: its vector source, its path in the built folder, its size if not the source's. */
const RASTERS: { svg: string; fileName: string; size?: number }[] = [
  { svg: MARK, fileName: "favicon.png", size: 64 },
  { svg: "brand/kavro-horizontal-dark.svg", fileName: HORIZONTAL_LOGO.slice(1) },
];

/** The PNG that rsvg-convert draws from `svg`, `size` pixels square or at the drawing's own size. */
function rasterise(svg: string, size?: number): Buffer {
  const dimensions = size === undefined ? [] : ["--width", String(size), "--height", String(size)];
  try {
    return execFileSync("rsvg-convert", [...dimensions, "--format", "png", svg], { maxBuffer: 16 * 1024 * 1024 });
  } catch (error) {
    throw new Error(`rsvg-convert could not draw ${svg} (scripts/setup installs librsvg2-bin): ${String(error)}`);
  }
}

export function brandImages(): Plugin {
  let config: ResolvedConfig;
  return {
    name: "kavro-brand-images",
    apply: "build",
    configResolved(resolved) {
      config = resolved;
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "favicon.svg", source: readFileSync(path.join(config.root, MARK)) });
      for (const { svg, fileName, size } of RASTERS) {
        this.emitFile({ type: "asset", fileName, source: rasterise(path.join(config.root, svg), size) });
      }
    },
  };
}
