// The first answer of a session should not pay for the first run of the Markdown path (parsing,
// typesetting, highlighting) nor for the first layout of what it draws (the formula faces, the
// code face, tables): both are done once after the page first shows, out of sight, in separate
// steps so that no frame carries them all.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { prepareMarkdown, renderMarkdown } from "./MarkdownMessage";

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

// Small samples, each drawn in a step of its own: text with emphasis and a table, a formula, code
// and a list.
export const SAMPLES = [
  "Resumen con **énfasis**, *matiz* y `código`:\n\n| Región | Ventas |\n|---|---|\n| Norte | 1.200 |",
  "La media es $$\\bar{x} = \\frac{1}{n}\\sum_{i=1}^{n} x_i$$ para el periodo.",
  "```python\nprint(sum(ventas) / len(ventas))\n```\n\n- Primer punto\n- Segundo punto",
];

// Whether the warm-up has run to its end on this page, and the run under way, if any.
let finished = false;
let running: { stopped: boolean } | null = null;

/** Runs `step` after the next frame has been drawn; answers how to cancel it before it runs. */
const afterNextFrame = (step: () => void): (() => void) => {
  let timer: number | undefined;
  const frame = requestAnimationFrame(() => {
    timer = window.setTimeout(step, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== undefined) window.clearTimeout(timer);
  };
};

/** Draws a sample answer out of sight and lays it out once, then removes it. */
function drawOutOfSight(sample: string): void {
  const box = document.createElement("div");
  box.className = "message assistant";
  box.setAttribute("aria-hidden", "true");
  box.style.cssText = "position:fixed;left:-10000px;top:0;width:760px;visibility:hidden;pointer-events:none";
  document.body.append(box);
  const root = createRoot(box);
  flushSync(() => root.render(renderMarkdown(sample)));
  void box.offsetHeight;
  root.unmount();
  box.remove();
}

/**
 * Loads the formula faces, then draws and lays out each sample once: once per page. Answers a
 * function that stops the run where it stands (the view that started it is going away); a later
 * call then starts it again from the beginning.
 */
export function warmRenderer(schedule: (step: () => void) => () => void = afterNextFrame): () => void {
  if (finished || running !== null) return () => {};
  const run = { stopped: false };
  running = run;
  let cancelPending = () => {};
  const next = (step: () => void) => {
    if (run.stopped) return;
    cancelPending = schedule(() => {
      if (!run.stopped) step();
    });
  };
  next(() => {
    const fonts = typeof document !== "undefined" ? document.fonts : undefined;
    const loaded = Promise.all(FORMULA_FACES.map((face) => fonts?.load(face))).catch(() => undefined);
    // Each sample is first read (parsing, typesetting), then drawn and laid out, a step each.
    const drawFrom = (index: number) => {
      if (index >= SAMPLES.length) {
        finished = true;
        running = null;
        return;
      }
      prepareMarkdown(SAMPLES[index]);
      next(() => {
        drawOutOfSight(SAMPLES[index]);
        next(() => drawFrom(index + 1));
      });
    };
    void loaded.then(() => next(() => drawFrom(0)));
  });
  return () => {
    if (run.stopped) return;
    run.stopped = true;
    cancelPending();
    if (running === run) running = null;
  };
}
