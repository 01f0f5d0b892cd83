// The image editor's limits: the size a picture loads at, the undo history's bounds, the resize
// rule and the crop selection, as pure rules the editor applies to its canvas.
export const MAX_SIDE = 4096;
export const MAX_PIXELS = 8_000_000;
export const MAX_UNDO = 3;
export const UNDO_CHARACTERS = 20_000_000;
export const DATA_URL_LIMIT = 11_000_000;
export const MIN_CROP = 2;

export const TOO_LARGE_SIDE = "Máximo 4096 píxeles por lado.";

export type Size = { width: number; height: number };
export type Rect = { x: number; y: number; width: number; height: number };

/** The canvas size of a picture: at most 4096 per side and 8 MP, never below 1 × 1. */
export function loadedSize(width: number, height: number): Size {
  const scale = Math.min(1, MAX_SIDE / Math.max(width, height), Math.sqrt(MAX_PIXELS / (width * height)));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** The undo stack after a new snapshot: the newest three that fit in 20,000,000 characters together. */
export function pushUndo(stack: string[], snapshot: string): string[] {
  const next = [...stack, snapshot];
  const total = () => next.reduce((sum, entry) => sum + entry.length, 0);
  while (next.length > MAX_UNDO || (next.length > 0 && total() > UNDO_CHARACTERS)) next.shift();
  return next;
}

/**
 * The size a resize asks for from the "Ancho" text: none when the text is not a width from 1 to
 * 4096, an error when the height that keeps the proportions passes the limit.
 */
export function resizeTarget(current: Size, widthText: string): Size | { error: string } | undefined {
  const trimmed = widthText.trim();
  if (!/^\d+$/.test(trimmed)) return undefined;
  const width = Number(trimmed);
  if (width < 1 || width > MAX_SIDE) return undefined;
  const height = Math.max(1, Math.round((current.height * width) / current.width));
  if (height > MAX_SIDE) return { error: TOO_LARGE_SIDE };
  return { width, height };
}

/** The crop a selection gives, rounded down; none under 2 × 2 pixels. */
export function cropArea(selection: Rect | undefined): Rect | undefined {
  if (!selection) return undefined;
  const area = {
    x: Math.floor(selection.x),
    y: Math.floor(selection.y),
    width: Math.floor(selection.width),
    height: Math.floor(selection.height),
  };
  return area.width >= MIN_CROP && area.height >= MIN_CROP ? area : undefined;
}

/** The rectangle two points span. */
export function spanned(a: { x: number; y: number }, b: { x: number; y: number }): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

/** A pointer position in canvas pixels, clamped into the canvas. */
export function canvasPoint(
  pointer: { x: number; y: number },
  displayed: { left: number; top: number; width: number; height: number },
  canvas: Size,
): { x: number; y: number } {
  const sx = displayed.width > 0 ? canvas.width / displayed.width : 1;
  const sy = displayed.height > 0 ? canvas.height / displayed.height : 1;
  return {
    x: Math.max(0, Math.min(canvas.width, (pointer.x - displayed.left) * sx)),
    y: Math.max(0, Math.min(canvas.height, (pointer.y - displayed.top) * sy)),
  };
}
