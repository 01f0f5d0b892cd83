// One group of the chat list's rows (a section's, a project's) as a list: every row while the
// whole list is short, else the rows near the scrolled view and those it must keep, with empty
// blocks standing for the others (rowWindow). The row of rowList's `reveal`, once drawn here,
// takes the focus.
import { Fragment, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { drawnRuns, ROW_ESTIMATE_PX } from "./rowWindow";
import { focusDrawnRow, focusFreeForRows, rowElement, useRowList } from "./rowList";

type View = { top: number; height: number; serial: number };

const windowHeight = () => (typeof window === "undefined" ? 0 : window.innerHeight);

/**
 * The part of `scroller`'s content in view while `enabled`; `serial` counts the folds opened or
 * closed in it, which move the groups below them.
 */
function useScrollView(scroller: RefObject<HTMLElement | null>, enabled: boolean): View {
  const [view, setView] = useState<View>(() => ({ top: 0, height: windowHeight(), serial: 0 }));
  useLayoutEffect(() => {
    const list = scroller.current;
    if (!enabled || !list) return;
    const read = (folded: boolean) =>
      setView((old) => {
        // Before the list has a size (or where nothing is laid out), the window's height stands for it.
        const top = list.scrollTop;
        const height = list.clientHeight || windowHeight();
        if (!folded && old.top === top && old.height === height) return old;
        return { top, height, serial: old.serial + (folded ? 1 : 0) };
      });
    const onScroll = () => read(false);
    const onToggle = () => read(true);
    read(false);
    list.addEventListener("scroll", onScroll, { passive: true });
    // A fold's "toggle" does not bubble: heard on its way down.
    list.addEventListener("toggle", onToggle, true);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(onScroll) : undefined;
    observer?.observe(list);
    return () => {
      list.removeEventListener("scroll", onScroll);
      list.removeEventListener("toggle", onToggle, true);
      observer?.disconnect();
    };
  }, [scroller, enabled]);
  return view;
}

type Props = {
  /** The group's name in rowList. */
  fold: string;
  /** Its rows' keys, in order. */
  keys: string[];
  /** Only the rows near the view are drawn. */
  windowed: boolean;
  /** The list's scrolled element. */
  scroller: RefObject<HTMLElement | null>;
  /** The rows drawn wherever the view stands (the focused one, the one whose menu is open), by key. */
  kept: readonly string[];
  label: string;
  /** The row of `key`, the `at`-th of `of`. */
  row: (key: string, at: number, of: number) => ReactNode;
};

export function RowWindow({ fold, keys, windowed, scroller, kept, label, row }: Props) {
  const box = useRef<HTMLDivElement>(null);
  const view = useScrollView(scroller, windowed);
  const [measured, setMeasured] = useState({ offset: 0, rowHeight: ROW_ESTIMATE_PX });
  const reveal = useRowList((state) => state.reveal);
  const revealAt = reveal === undefined ? -1 : keys.indexOf(reveal);

  // After every drawing: where the group stands in the list and how high a row is, as laid out;
  // kept as they were while the group is folded away.
  useLayoutEffect(() => {
    const node = box.current;
    const list = scroller.current;
    if (!windowed || !node || !list || node.getClientRects().length === 0) return;
    const offset = node.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
    const rowHeight = node.querySelector(".conversation-row")?.getBoundingClientRect().height || measured.rowHeight;
    if (Math.abs(offset - measured.offset) > 0.5 || Math.abs(rowHeight - measured.rowHeight) > 0.01) setMeasured({ offset, rowHeight });
  });

  useLayoutEffect(() => {
    if (revealAt < 0) return;
    const element = rowElement(keys[revealAt], box.current ?? undefined);
    useRowList.setState({ reveal: undefined });
    if (element && focusFreeForRows()) focusDrawnRow(element);
  }, [reveal, revealAt, keys]);

  const parts: ReactNode[] = [];
  const draw = (at: number) => parts.push(<Fragment key={keys[at]}>{row(keys[at], at, keys.length)}</Fragment>);
  if (!windowed) keys.forEach((_key, at) => draw(at));
  else {
    // Looked up by key: a long list is not walked row by row for the few it keeps.
    const keptAt = [revealAt, ...kept.map((key) => keys.indexOf(key))].filter((at) => at >= 0);
    const runs = drawnRuns(keys.length, { ...measured, top: view.top, height: view.height }, keptAt);
    const gap = (from: number, to: number) =>
      parts.push(<div key={`gap:${from}`} className="row-gap" aria-hidden="true" style={{ height: (to - from) * measured.rowHeight }} />);
    let next = 0;
    for (const run of runs) {
      if (run.from > next) gap(next, run.from);
      for (let at = run.from; at < run.to; at += 1) draw(at);
      next = run.to;
    }
    if (next < keys.length) gap(next, keys.length);
  }
  return (
    <div ref={box} className="row-window" data-rows={fold} role="list" aria-label={label}>
      {parts}
    </div>
  );
}
