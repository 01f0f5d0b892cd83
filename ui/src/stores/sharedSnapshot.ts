// A new answer of the store built on the one held: every part of it that has not changed keeps the
// object the window already holds, so that what is drawn from it is drawn again only where
// something changed (a rating redraws its own message, not the chat's thousands).

type Item = Record<string, unknown>;

const isObject = (value: unknown): value is Item => typeof value === "object" && value !== null;
const idOf = (value: unknown): unknown => (isObject(value) && !Array.isArray(value) ? value.id : undefined);

/** The item of `held` that `item` (at `index` of its list) is a new form of: the one of the same
 * `id`, else the one at the same place. */
function counterpart(held: unknown[], byId: Map<unknown, unknown> | undefined, item: unknown, index: number): unknown {
  const id = idOf(item);
  if (byId && (typeof id === "string" || typeof id === "number")) return byId.get(id);
  return held[index];
}

/**
 * `next` (data read from JSON) with each part that equals the part of `held` at the same place
 * replaced by that part: `held` itself when the two hold the same data. Items of a list are matched
 * by their `id` where they have one.
 */
export function shareData<T>(held: unknown, next: T): T {
  if (held === next || !isObject(held) || !isObject(next)) return next;
  if (Array.isArray(next)) {
    if (!Array.isArray(held)) return next;
    const ids = held.some((item) => idOf(item) !== undefined) ? new Map(held.map((item) => [idOf(item), item])) : undefined;
    let same = held.length === next.length;
    const out = next.map((item, index) => {
      const kept = shareData(counterpart(held, ids, item, index), item);
      if (kept !== held[index]) same = false;
      return kept;
    });
    return (same ? held : out) as T;
  }
  if (Array.isArray(held)) return next;
  const keys = Object.keys(next);
  let same = keys.length === Object.keys(held).length;
  const out: Item = {};
  for (const key of keys) {
    const before = Object.hasOwn(held, key) ? held[key] : undefined;
    const kept = shareData(before, (next as Item)[key]);
    if (kept !== before || !Object.hasOwn(held, key)) same = false;
    out[key] = kept;
  }
  return (same ? held : out) as T;
}
