// Which of the chat list's rows are in the page. A long list draws the rows in the scrolled view
// and half a screen's worth on either side, plus the rows it must keep (the one with the focus, the
// one whose menu is open, one being brought into view); the rows left out stand as empty blocks
// of their height, so that the scrollbar keeps its size and place. Pure functions.

/** From this many rows in the whole list, only those near the view are drawn. */
export const WINDOW_FROM = 500;
/** A row's height until one has been measured. */
export const ROW_ESTIMATE_PX = 32;

/** Rows `from` to `to` (not included), drawn one after the other. */
export type RowRun = { from: number; to: number };

/**
 * Where a group of rows stands: `offset`, its first row's top in the scrolled content; `rowHeight`,
 * each row's; `top` and `height`, the part of the content in view.
 */
export type RowPlace = { offset: number; rowHeight: number; top: number; height: number };

/** The runs of the `count` rows to draw, in order and apart from one another. */
export function drawnRuns(count: number, place: RowPlace, kept: readonly number[]): RowRun[] {
  const rowHeight = place.rowHeight > 0 ? place.rowHeight : ROW_ESTIMATE_PX;
  const height = Math.max(place.height, 0);
  const first = Math.max(0, Math.floor((place.top - height / 2 - place.offset) / rowHeight));
  const end = Math.min(count, Math.ceil((place.top + height * 1.5 - place.offset) / rowHeight));
  const runs: RowRun[] = first < end ? [{ from: first, to: end }] : [];
  for (const at of kept) if (Number.isInteger(at) && at >= 0 && at < count) runs.push({ from: at, to: at + 1 });
  runs.sort((a, b) => a.from - b.from);
  const merged: RowRun[] = [];
  for (const run of runs) {
    const last = merged[merged.length - 1];
    if (last && run.from <= last.to) last.to = Math.max(last.to, run.to);
    else merged.push({ ...run });
  }
  return merged;
}

/** The rows a page holds in a view `height` high: as many as it shows at once less one, at least one. */
export function rowsPerPage(height: number, rowHeight: number): number {
  if (rowHeight <= 0) return 1;
  return Math.max(1, Math.floor(height / rowHeight) - 1);
}
