// Paced display of text that is still arriving: typed at a speed that catches up with what is
// hidden, resumed from the caller's memory after a remount, drawn block by block so that only the
// growing last block is rendered again (in the place it keeps once finished), and split so that
// only the text after the last finished block is read again. Blocks that have arrived but are not shown yet are prepared between frames.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";

export const FLOOR_CHARS_PER_SECOND = 240;
export const CATCH_UP_SECONDS = 2.2;
export const TICK_MS = 33;
/**
 * The longest time one tick's step stands for. A frame that came late (a busy machine) would
 * otherwise make the next step, and so the next frame's Markdown, larger still: past this the
 * reveal catches up over more ticks instead. A person's machine ticks well within it.
 */
export const LONGEST_STEP_MS = 3 * TICK_MS;

export type RevealMemory = { text: string };

export function reusablePrefix(next: string, older: string): number {
  if (next.startsWith(older)) return older.length;
  let n = 0;
  const limit = Math.min(next.length, older.length);
  while (n < limit && next.charCodeAt(n) === older.charCodeAt(n)) n += 1;
  if (older.length > 40 && n < older.length * 0.6) return next.length;
  return n;
}

export function revealStep(visible: number, length: number, elapsedMs: number): number {
  const hidden = length - visible;
  const speed = Math.max(FLOOR_CHARS_PER_SECOND, hidden / CATCH_UP_SECONDS);
  return Math.min(length, visible + Math.max(1, Math.round((speed * elapsedMs) / 1000)));
}

const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;
const prefersReducedMotion = () =>
  typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

export function useStreamingReveal(text: string, animate: boolean, memory: RevealMemory): { visible: string; done: boolean } {
  const typing = animate && !prefersReducedMotion();
  const [shown, setShown] = useState(() => (typing ? reusablePrefix(text, memory.text) : text.length));
  const previous = useRef(text);
  let length = shown;
  if (previous.current !== text) {
    const reusable = reusablePrefix(text, previous.current.slice(0, shown));
    if (reusable < shown || reusable === text.length) length = reusable;
  }
  useLayoutEffect(() => {
    previous.current = text;
    if (length !== shown) setShown(length);
  });
  useEffect(() => {
    if (!typing) return;
    let last = performance.now();
    let frame = 0;
    // Each tick shows its text at the start of the next frame, so that drawing it has the whole
    // frame instead of what was left of it when the timer fired.
    const timer = setInterval(() => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        const now = performance.now();
        const elapsed = Math.min(now - last, LONGEST_STEP_MS);
        last = now;
        setShown((current) => {
          const target = previous.current;
          if (current >= target.length) return current;
          let next = revealStep(current, target.length, elapsed);
          while (next < target.length && isLowSurrogate(target.charCodeAt(next))) next += 1;
          memory.text = target.slice(0, next);
          return next;
        });
      });
    }, TICK_MS);
    return () => {
      clearInterval(timer);
      cancelAnimationFrame(frame);
    };
  }, [typing, memory]);
  if (!typing) return { visible: text, done: true };
  const cut = Math.min(length, text.length);
  return { visible: text.slice(0, cut), done: cut === text.length };
}

type Piece = { text: string; start: number };

/** Blocks of `text` from `from` (a block's start), each with the offset where it starts. */
function blocksFrom(text: string, from: number): Piece[] {
  const blocks: Piece[] = [];
  let lines: string[] = [];
  let start = from;
  let fence: string | null = null;
  for (let at = from; at <= text.length; ) {
    let end = text.indexOf("\n", at);
    if (end < 0) end = text.length;
    const line = text.slice(at, end);
    const opener = /^(`{3,}|~{3,})/.exec(line.trim());
    if (fence === null && opener) fence = opener[1][0];
    else if (fence !== null && opener && opener[1][0] === fence) fence = null;
    else if (fence === null && line.trim() === "") {
      if (lines.length > 0) blocks.push({ text: lines.join("\n"), start });
      lines = [];
      at = end + 1;
      continue;
    }
    if (lines.length === 0) start = at;
    lines.push(line);
    at = end + 1;
  }
  if (lines.length > 0) blocks.push({ text: lines.join("\n"), start });
  return blocks;
}

/** Splits Markdown into blocks at blank lines outside fenced code. */
export function markdownBlocks(text: string): string[] {
  return blocksFrom(text, 0).map((block) => block.text);
}

/**
 * Splits a text that grows at its end: the blocks before the last one cannot change while text
 * is only appended, so each call reads only from the start of the previous last block. A text
 * that does not continue the previous one is read again from its start. `finished` grows in place
 * while the text continues (a new list after a text that does not).
 */
export class GrowingBlocks {
  private finished: string[] = [];
  private settled = "";
  /** The whole text the last call split the start of. */
  private source: string | undefined;

  /** Splits the first `end` characters of `text`. The same `text` shown further is known to
   * continue what was split: only another text is compared with it. */
  split(text: string, end = text.length): { finished: string[]; last: string | undefined } {
    const shown = end >= text.length ? text : text.slice(0, end);
    if (shown.length < this.settled.length || (text !== this.source && !text.startsWith(this.settled))) {
      this.finished = [];
      this.settled = "";
    }
    this.source = text;
    const tail = blocksFrom(shown, this.settled.length);
    if (tail.length > 1) {
      for (const block of tail.slice(0, -1)) this.finished.push(block.text);
      this.settled = shown.slice(0, tail[tail.length - 1].start);
    }
    return { finished: this.finished, last: tail[tail.length - 1]?.text };
  }
}

/** Closes what a half-arrived block leaves open: a fence, bold, inline code. */
export function completeBlock(block: string): string {
  const lines = block.split("\n");
  const fences = lines.filter((line) => /^\s*(```|~~~)/.test(line));
  if (fences.length % 2 === 1) return `${block}\n${lines.some((line) => /^\s*~~~/.test(line)) ? "~~~" : "```"}`;
  let out = block;
  if ((out.match(/\*\*/g) ?? []).length % 2 === 1) out += "**";
  if ((out.match(/`/g) ?? []).length % 2 === 1) out += "`";
  return out;
}

const Block = memo(function Block({ text, render }: { text: string; render: (text: string) => ReactNode }) {
  return <>{render(text)}</>;
});

/** Blocks are drawn in groups, so that a long answer keeps few elements at its top level. */
export const CHUNK_BLOCKS = 64;

/**
 * The blocks shown, in groups of `CHUNK_BLOCKS`: the finished ones and, at the end, the growing
 * one. Each block keeps its group and place as it finishes, so the growing block's elements are
 * the finished block's: finishing changes what its text changed, nothing is built anew. The full
 * groups of a list of finished blocks that only grows are kept, so that a call costs its last
 * group.
 */
export class BlockGroups {
  private of: string[] | undefined;
  private full: string[][] = [];

  groups(finished: string[], growing: string | undefined): string[][] {
    if (finished !== this.of || this.full.length * CHUNK_BLOCKS > finished.length) {
      this.of = finished;
      this.full = [];
    }
    while ((this.full.length + 1) * CHUNK_BLOCKS <= finished.length) {
      this.full.push(finished.slice(this.full.length * CHUNK_BLOCKS, (this.full.length + 1) * CHUNK_BLOCKS));
    }
    const rest = finished.slice(this.full.length * CHUNK_BLOCKS);
    if (growing !== undefined) rest.push(growing);
    return rest.length > 0 ? [...this.full, rest] : [...this.full];
  }
}

const sameBlocks = (a: { blocks: string[]; render: unknown }, b: { blocks: string[]; render: unknown }) =>
  a.render === b.render &&
  (a.blocks === b.blocks || (a.blocks.length === b.blocks.length && a.blocks.every((block, index) => block === b.blocks[index])));

const Chunk = memo(function Chunk({ blocks, render }: { blocks: string[]; render: (text: string) => ReactNode }) {
  return (
    <div className="streaming-chunk">
      {blocks.map((block, index) => (
        <Block key={index} text={block} render={render} />
      ))}
    </div>
  );
}, sameBlocks);

/** Time spent preparing arrived blocks after a frame. */
export const PREPARE_SLICE_MS = 4;

type Preparation = { splitter: GrowingBlocks; text: string; basis: string; done: number; wake: () => void };

/**
 * Prepares the finished blocks of the arrived `text` that are not shown yet, in slices of a few
 * milliseconds after each frame, so that the tick that shows them only adds their elements. Stops
 * when every finished block is prepared; starts again when more text arrives. Text arriving while a
 * slice waits only changes what that slice reads: the slice is not put off by it.
 */
function useAheadPreparation(text: string, prepare: ((block: string) => void) | undefined): void {
  const state = useRef<Preparation | null>(null);
  state.current ??= { splitter: new GrowingBlocks(), text: "", basis: "", done: 0, wake: () => {} };
  useEffect(() => {
    const current = state.current!;
    if (!prepare) return;
    let frame = 0;
    let timer = 0;
    let waiting = false;
    const slice = () => {
      waiting = false;
      // A text that does not continue the one counted (a reset stream) is prepared from its start.
      if (!current.text.startsWith(current.basis)) current.done = 0;
      current.basis = current.text;
      const { finished } = current.splitter.split(current.text);
      const until = performance.now() + PREPARE_SLICE_MS;
      while (current.done < finished.length && performance.now() < until) {
        prepare(finished[current.done]);
        current.done += 1;
      }
      if (current.done < finished.length) current.wake();
    };
    current.wake = () => {
      if (waiting || !current.text) return;
      waiting = true;
      frame = requestAnimationFrame(() => {
        timer = window.setTimeout(slice, 0);
      });
    };
    current.wake();
    return () => {
      current.wake = () => {};
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [prepare]);
  useEffect(() => {
    state.current!.text = text;
    state.current!.wake();
  }, [text]);
}

export function StreamingReveal({
  text,
  render,
  prepare,
  animate,
  memory,
  onDone,
}: {
  text: string;
  render: (text: string) => ReactNode;
  prepare?: (text: string) => void;
  animate: boolean;
  memory: RevealMemory;
  onDone?: () => void;
}) {
  const { visible, done } = useStreamingReveal(text, animate, memory);
  useAheadPreparation(animate ? text : "", prepare);
  const reported = useRef(false);
  useEffect(() => {
    if (done && !reported.current) {
      reported.current = true;
      onDone?.();
    }
  }, [done, onDone]);
  const splitter = useRef<{ blocks: GrowingBlocks; groups: BlockGroups } | null>(null);
  // Text that arrives beyond what is shown changes nothing drawn: the blocks are kept per visible
  // text. The whole text is split up to what is shown, so that a tick that only shows more of the
  // same text reads only what it adds.
  const drawn = useMemo(() => {
    if (!visible) return null;
    if (!animate) return <>{render(visible)}</>;
    splitter.current ??= { blocks: new GrowingBlocks(), groups: new BlockGroups() };
    // What is shown is the start of the text.
    const { finished, last } = splitter.current.blocks.split(text, visible.length);
    return (
      <div className="streaming-markdown">
        {splitter.current.groups.groups(finished, last === undefined ? undefined : completeBlock(last)).map((group, index) => (
          <Chunk key={index} blocks={group} render={render} />
        ))}
      </div>
    );
    // `text` is read as it stands when what is shown changes.
  }, [visible, animate, render]);
  return drawn;
}
