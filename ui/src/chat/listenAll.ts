// Several event listeners added at once and taken away together.

type Listening = readonly [target: EventTarget, type: string, handler: (event: never) => void, options?: AddEventListenerOptions];

/** Adds each listener in turn; answers the function that removes them all. */
export function listenAll(listeners: readonly Listening[]): () => void {
  for (const [target, type, handler, options] of listeners) target.addEventListener(type, handler as EventListener, options);
  return () => {
    for (const [target, type, handler, options] of listeners) target.removeEventListener(type, handler as EventListener, options);
  };
}
