// Files dragged from the desktop over the window, as the shell reports them: where the drag is,
// that it left, and what was dropped where. Reports of any other form are left out.
export type Point = { x: number; y: number };
export type FileDrag = { type: "over"; position: Point } | { type: "leave" } | { type: "drop"; paths: string[]; position: Point };

function point(value: unknown): Point | null {
  if (typeof value !== "object" || value === null) return null;
  const { x, y } = value as Record<string, unknown>;
  return typeof x === "number" && typeof y === "number" && Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
}

/** The report as the page uses it, or null when it is not one of the shell's forms. */
export function readFileDrag(value: unknown): FileDrag | null {
  if (typeof value !== "object" || value === null) return null;
  const report = value as Record<string, unknown>;
  if (report.type === "leave") return { type: "leave" };
  const position = point(report.position);
  if (!position) return null;
  if (report.type === "over") return { type: "over", position };
  if (report.type !== "drop" || !Array.isArray(report.paths)) return null;
  const paths = report.paths.filter((path): path is string => typeof path === "string" && path !== "");
  return paths.length > 0 ? { type: "drop", paths, position } : null;
}

/** Whether what the window shows at `position` belongs to `zone` (a dialog over it does not). */
export function pointsInto(zone: Element, position: Point): boolean {
  const hit = document.elementFromPoint(position.x, position.y);
  return hit !== null && zone.contains(hit);
}
