import { describe, expect, it, vi } from "vitest";

// Each test gets the module afresh: the warm-up runs once per page.
async function freshWarmUp() {
  vi.resetModules();
  return import("./warmUp");
}

// A scheduler the test drives: steps wait in a queue until the test runs them.
function manualSchedule() {
  const queue: Array<{ step: () => void; cancelled: boolean }> = [];
  const schedule = (step: () => void) => {
    const entry = { step, cancelled: false };
    queue.push(entry);
    return () => {
      entry.cancelled = true;
    };
  };
  // Runs queued steps (and the promises they settle) until none is left.
  const drain = async () => {
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      const entry = queue.shift();
      if (!entry) return;
      if (!entry.cancelled) entry.step();
    }
  };
  return { schedule, drain, queue };
}

const drawnSamples = () => document.querySelectorAll("[aria-hidden='true'].message").length;

describe("warmRenderer", () => {
  it("runs to its end once per page and leaves nothing drawn", async () => {
    const { warmRenderer } = await freshWarmUp();
    const scheduler = manualSchedule();
    warmRenderer(scheduler.schedule);
    await scheduler.drain();
    expect(drawnSamples()).toBe(0);
    warmRenderer(scheduler.schedule);
    expect(scheduler.queue).toHaveLength(0);
  });

  it("does nothing further once stopped, and starts again on a later call", async () => {
    const { warmRenderer } = await freshWarmUp();
    const scheduler = manualSchedule();
    const stop = warmRenderer(scheduler.schedule);
    stop();
    // The step scheduled before the stop is cancelled; running what is left schedules nothing.
    await scheduler.drain();
    expect(scheduler.queue).toHaveLength(0);

    const again = manualSchedule();
    warmRenderer(again.schedule);
    expect(again.queue).toHaveLength(1);
    await again.drain();
  });

  it("stops between its steps when the view goes away mid-run", async () => {
    const { warmRenderer } = await freshWarmUp();
    const scheduler = manualSchedule();
    const stop = warmRenderer(scheduler.schedule);
    const draw = vi.spyOn(document.body, "append");
    // The first step starts the font loads; the run then waits for them.
    scheduler.queue.shift()!.step();
    stop();
    await scheduler.drain();
    expect(draw).not.toHaveBeenCalled();
    draw.mockRestore();
  });
});
