// Turns one of the interface's TypeScript modules without imports into a script body for the
// page: its types removed by the interface's own TypeScript, its exports made plain declarations.
// Usage: node page_script.mjs <ui folder> <module.ts> <output.js>
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { resolve } from "node:path";

const [ui, source, output] = process.argv.slice(2);
const ts = createRequire(resolve(ui, "package.json"))("typescript");
const { outputText } = ts.transpileModule(readFileSync(source, "utf8"), {
  compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext },
});
if (/^\s*import\s/m.test(outputText)) throw new Error(`${source} imports other modules`);
writeFileSync(output, outputText.replace(/^export\s+/gm, ""));
