// The first answer of a session should not pay for loading the formula fonts and for the first
// run of the Markdown path (parsing, typesetting, highlighting): both are done once after the
// page first shows, in separate steps so that no frame carries them all.
import { prepareMarkdown } from "./MarkdownMessage";

/** The formula faces an ordinary answer uses: text, italic variables, operators and big delimiters. */
export const FORMULA_FACES = [
  "16px KaTeX_Main",
  "italic 16px KaTeX_Main",
  "bold 16px KaTeX_Main",
  "italic 16px KaTeX_Math",
  "16px KaTeX_Size1",
  "16px KaTeX_Size2",
  "16px KaTeX_AMS",
];

const SAMPLE = [
  "Resumen con **énfasis** y `código`:",
  "",
  "| Región | Ventas |",
  "|---|---|",
  "| Norte | 1.200 |",
  "",
  "$$\\bar{x} = \\frac{1}{n}\\sum_{i=1}^{n} x_i$$",
  "",
  "```python",
  "print(sum(ventas) / len(ventas))",
  "```",
  "",
  "- Primer punto",
  "- Segundo punto",
].join("\n");

let started = false;

/** Loads the formula fonts, then runs the Markdown path once on a small sample. Once per page. */
export function warmRenderer(schedule: (step: () => void) => void = (step) => window.setTimeout(step, 0)): void {
  if (started) return;
  started = true;
  schedule(() => {
    const fonts = typeof document !== "undefined" ? document.fonts : undefined;
    for (const face of FORMULA_FACES) {
      if (fonts && !fonts.check(face)) fonts.load(face).catch(() => undefined);
    }
    schedule(() => prepareMarkdown(SAMPLE));
  });
}
