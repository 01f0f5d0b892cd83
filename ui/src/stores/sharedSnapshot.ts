// A new answer of the store built on the one held: every part of it that has not changed keeps the
// object the window already holds, so that what is drawn from it is drawn again only where
// something changed (a rating redraws its own message, not the chat's thousands).

type Item = Record<string, unknown>;

const isObject = (value: unknown): value is Item => typeof value === "object" && value !== null;
const idOf = (value: unknown): unknown => (isObject(value) && !Array.isArray(value) ? value.id : undefined);

/** The item of `held` that `item` (at `index` of its list) is a new form of: the one at the same
 * place when it is the same object or has the same `id`, else the one of the same `id` (`byId`,
 * built on the first need), else the one at the same place. */
function counterpart(held: unknown[], byId: () => Map<unknown, unknown> | undefined, item: unknown, index: number): unknown {
  const there = held[index];
  if (there === item) return there;
  const id = idOf(item);
  if (typeof id !== "string" && typeof id !== "number") return there;
  if (idOf(there) === id) return there;
  const map = byId();
  return map ? map.get(id) : there;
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
    // A list of thousands of chats where a few changed: most items are the held objects at their
    // places, and the items by id are only gathered when one is not.
    let ids: Map<unknown, unknown> | undefined | null = null;
    const byId = () => {
      if (ids === null) ids = held.some((item) => idOf(item) !== undefined) ? new Map(held.map((item) => [idOf(item), item])) : undefined;
      return ids;
    };
    let same = held.length === next.length;
    const out = next.map((item, index) => {
      const kept = shareData(counterpart(held, byId, item, index), item);
      if (kept !== held[index]) same = false;
      return kept;
    });
    return (same ? held : out) as T;
  }
  if (Array.isArray(held)) return next;
  // A map of thousands of chats' marks or rows where one changed: a new object is built from the
  // first member that differs on, not for every read.
  const keys = Object.keys(next);
  let out: Item | undefined;
  for (let index = 0; index < keys.length; index += 1) {
    const key = keys[index];
    const before = Object.hasOwn(held, key) ? held[key] : undefined;
    const kept = shareData(before, (next as Item)[key]);
    if (!out && (kept !== before || !Object.hasOwn(held, key))) {
      out = {};
      for (const earlier of keys.slice(0, index)) out[earlier] = held[earlier];
    }
    if (out) out[key] = kept;
  }
  if (out) return out as T;
  if (keys.length === Object.keys(held).length) return held as T;
  return Object.fromEntries(keys.map((key) => [key, held[key]])) as T;
}
