// A list field of a record read from the back-end: the list it holds, or none when it holds anything else.
export const list = <T = unknown>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
