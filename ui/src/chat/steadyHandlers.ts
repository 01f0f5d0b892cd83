// Handlers handed to components drawn again only when their props change: the object and its
// functions stay the same for the component's life, and each call runs the latest handler given.
import { useRef, useState } from "react";

type Handlers = Record<string, (...args: never[]) => unknown>;

export function useSteadyHandlers<T extends Handlers>(handlers: T): T {
  const latest = useRef(handlers);
  latest.current = handlers;
  const [steady] = useState(
    () =>
      Object.fromEntries(
        Object.keys(handlers).map((name) => [name, (...args: never[]) => latest.current[name](...args)]),
      ) as T,
  );
  return steady;
}
