// The product's images, drawn once as vector art in ui/brand and rasterised while the interface
// is built (rsvg-convert, Debian's librsvg2-bin):
// - "/favicon.svg", the product mark as it stands, and "/favicon.png", the mark at 64 x 64 RGBA;
// - any `import url from "…/name.svg?png"`: the vector image as a PNG of its own size, named and
//   hashed like every other built asset.
// The development server and the tests get the vector images themselves.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import type { Plugin, ResolvedConfig } from "vite";

const MARK = "brand/mark.svg";
const FAVICON_SIZE = 64;
const RASTER_QUERY = "?png";

/** The PNG that rsvg-convert draws from `svg` (its own size when no size is given). */
export function rasterise(svg: string, size?: number): Buffer {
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
    // Before the built-in asset handling, which would otherwise take "….svg?png" as the SVG.
    enforce: "pre",
    configResolved(resolved) {
      config = resolved;
    },
    load(id) {
      if (!id.endsWith(RASTER_QUERY)) return null;
      const svg = id.slice(0, -RASTER_QUERY.length);
      if (config.command === "serve") {
        return `export default ${JSON.stringify("/" + path.relative(config.root, svg).split(path.sep).join("/"))};`;
      }
      // Written beside the build's cache so that the PNG goes through the ordinary asset import.
      const folder = path.join(config.cacheDir, "brand");
      mkdirSync(folder, { recursive: true });
      const png = path.join(folder, path.basename(svg, ".svg") + ".png");
      writeFileSync(png, rasterise(svg));
      return `export { default } from ${JSON.stringify(png)};`;
    },
    generateBundle() {
      const mark = path.join(config.root, MARK);
      this.emitFile({ type: "asset", fileName: "favicon.svg", source: readFileSync(mark) });
      this.emitFile({ type: "asset", fileName: "favicon.png", source: rasterise(mark, FAVICON_SIZE) });
    },
  };
}
