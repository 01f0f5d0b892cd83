// A message of a long conversation drawn in full only once it comes near the view: until then it
// holds its plain text, so that the page's search and the message's anchor still find it. When a
// message above the view grows as it is drawn, the view keeps its place.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";

/** How far beyond the visible part of the conversation messages are drawn ahead. */
export const DRAW_AHEAD = "1600px 0px";

type Props = {
  id: string;
  className: string;
  /** Drawn at once: the latest messages, which the view opens on. */
  eager: boolean;
  scroller: RefObject<HTMLElement | null>;
  placeholder: ReactNode;
  children: ReactNode;
};

export function DeferredArticle({ id, className, eager, scroller, placeholder, children }: Props) {
  const [drawn, setDrawn] = useState(eager || typeof IntersectionObserver === "undefined");
  const node = useRef<HTMLElement>(null);
  const before = useRef<{ height: number; above: boolean } | undefined>(undefined);

  useEffect(() => {
    if (eager) setDrawn(true);
  }, [eager]);

  useEffect(() => {
    if (drawn || !node.current) return;
    const root = scroller.current;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting) || !node.current) return;
        const top = root?.getBoundingClientRect().top ?? 0;
        before.current = { height: node.current.offsetHeight, above: node.current.getBoundingClientRect().bottom <= top };
        setDrawn(true);
      },
      { root, rootMargin: DRAW_AHEAD },
    );
    observer.observe(node.current);
    return () => observer.disconnect();
  }, [drawn]);

  useLayoutEffect(() => {
    const held = before.current;
    before.current = undefined;
    if (!drawn || !held?.above || !node.current || !scroller.current) return;
    scroller.current.scrollTop += node.current.offsetHeight - held.height;
  }, [drawn]);

  return (
    <article ref={node} id={id} className={`${className}${drawn ? "" : " deferred"}`}>
      {drawn ? children : placeholder}
    </article>
  );
}
