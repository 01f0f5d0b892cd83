// Takes a tick of the streamed answer's reveal apart in the window, beside the benchmark's measured
// time: `KAVRO_REVEAL_PROBE=bench/ui/reveal_tick_probe.js build/bench/kavro_bench_ui
// --benchmark_filter='StreamedAnswerReveal/'` prints one line per iteration.
//
// For each change the reveal makes (a tick), the style and layout it costs: the list reads its
// height once right after the change (to follow the end), which lays the new text out there, and
// that read is timed. Style sheets from `PROBE_STYLES` are put in turn, each for a few ticks (the
// first two after a change of sheet are left out: they lay out the whole answer again), so that
// each candidate cause is compared with the page as it is under the same load. Also per frame: the
// gap to the frame before, and whether a tick came in it.
//
// The page's clock counts whole milliseconds: read medians over many ticks, not single ones.
const PROBE_STYLES = {
  page: "",
  noFormulaMathml: ".streaming-markdown .katex-mathml { display: none }",
  noFormulas: ".streaming-markdown .katex { display: none }",
  noTables: ".streaming-markdown table { display: none }",
  noCode: ".streaming-markdown pre { display: none }",
  noFinishedGroups: ".streaming-chunk:not(:last-child) { display: none }",
};
const PROBE_TICKS_PER_STYLE = 6;

const probeStart = () => {
  const names = Object.keys(PROBE_STYLES);
  const sheet = document.createElement("style");
  document.head.appendChild(sheet);
  const state = { names, sheet, style: 0, ticks: 0, layout: {}, gaps: { tick: [], other: [] }, stopped: false };
  let tick = null;
  let ticked = false;
  const height = Object.getOwnPropertyDescriptor(Element.prototype, "scrollHeight");
  Object.defineProperty(Element.prototype, "scrollHeight", {
    configurable: true,
    get() {
      const started = performance.now();
      const value = height.get.call(this);
      if (tick) tick.ms += performance.now() - started;
      return value;
    },
  });
  state.undo = () => Object.defineProperty(Element.prototype, "scrollHeight", height);
  state.changes = new MutationObserver(() => {
    ticked = true;
    if (tick && state.ticks > 2) (state.layout[names[state.style]] ??= []).push(tick.ms);
    state.ticks += 1;
    if (state.ticks > PROBE_TICKS_PER_STYLE) {
      state.ticks = 0;
      state.style = (state.style + 1) % names.length;
      sheet.textContent = PROBE_STYLES[names[state.style]];
    }
    tick = { ms: 0 };
  });
  state.changes.observe(document.querySelector(".history"), { subtree: true, childList: true });
  let last = 0;
  const loop = (now) => {
    if (last) state.gaps[ticked ? "tick" : "other"].push(now - last);
    ticked = false;
    last = now;
    if (!state.stopped) requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  return state;
};

const probeEnd = async (state) => {
  state.stopped = true;
  state.changes.disconnect();
  state.undo();
  state.sheet.remove();
  const summary = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted.length === 0 ? null : { n: sorted.length, median: sorted[sorted.length >> 1], p90: sorted[Math.floor(sorted.length * 0.9)] };
  };
  const layout = {};
  for (const name of state.names) layout[name] = summary(state.layout[name] ?? []);
  return { layoutMsPerTick: layout, frameGapMs: { withTick: summary(state.gaps.tick), without: summary(state.gaps.other) } };
};
