// Where the position bar's marks lie when a chat has more messages than the bar has pixels. Each
// whole column of pixels goes to one mark: the mark nearest to it once the first mark stands on the
// bar's first column and the last on its last, the others spread evenly between. Marks that get no
// column take no width (the keyboard still reaches them), and a press anywhere on the bar lands on
// the mark drawn under the pointer, both ends included.

/** The whole columns of pixels a box covers on the screen: those whose left edge lies in it. */
export function pixelColumns(box: { left: number; right: number }): number {
  return Math.max(0, Math.ceil(box.right) - Math.ceil(box.left));
}

/** The width in whole pixels of each of `count` marks on a bar of `columns` columns of pixels, or
 * null when each mark can have a pixel of its own and the marks share the bar by themselves. */
export function sharedColumns(count: number, columns: number): number[] | null {
  if (count <= columns || columns < 2) return null;
  const widths = new Array<number>(count).fill(0);
  for (let column = 0; column < columns; column++) widths[Math.round((column * (count - 1)) / (columns - 1))] += 1;
  return widths;
}

/** Of marks whose boxes run left to right, the index of the one drawn nearest to the page's `x`
 * (marks of no width are not drawn). */
export function nearestMark(boxes: ReadonlyArray<{ left: number; right: number }>, x: number): number {
  let best = 0;
  let bestDistance = Number.POSITIVE_INFINITY;
  boxes.forEach((box, index) => {
    if (box.right <= box.left) return;
    const distance = x < box.left ? box.left - x : x >= box.right ? x - box.right : 0;
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  });
  return best;
}
