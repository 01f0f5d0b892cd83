// A fold of the chat list (a section, a project) that a search showing chats in it opens,
// and that goes back to how the person left it once the search ends.
import { useLayoutEffect, useRef, type ReactNode } from "react";

type Props = {
  className: string;
  /** Open as the list is first drawn. */
  initiallyOpen: boolean;
  /** A search shows chats in it. */
  opened: boolean;
  children: ReactNode;
};

export function SearchFold({ className, initiallyOpen, opened, children }: Props) {
  const fold = useRef<HTMLDetailsElement>(null);
  // Whether it was open before the search opened it; none while no search has.
  const before = useRef<boolean | null>(null);
  useLayoutEffect(() => {
    const node = fold.current;
    if (!node) return;
    if (opened && before.current === null) {
      before.current = node.open;
      node.open = true;
    } else if (!opened && before.current !== null) {
      node.open = before.current;
      before.current = null;
    }
  }, [opened]);
  // `open` is read once: from then on the person, or the search, folds it.
  return (
    <details ref={fold} className={className} open={initiallyOpen}>
      {children}
    </details>
  );
}
