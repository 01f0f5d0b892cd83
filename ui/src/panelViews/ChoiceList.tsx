// The open list of a first-run choice whose typed digits the page reads itself. The toolkit's own
// list takes the keys while it is open and finds "09" nowhere among "0"–"23", so the page draws
// the list instead: the choice keeps the focus and the keys, and they act on it as they do on the
// closed choice. A click on an entry picks it.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { createPortal } from "react-dom";
import type { Choice } from "./firstRunParts";

/** The most room the list takes: about twelve entries, as the toolkit's lists show. */
const LIST_HEIGHT = 280;
/** The room kept between the list and the window's edge. */
const EDGE = 8;

type Props = {
  id: string;
  label: string;
  anchor: HTMLSelectElement;
  choices: Choice[];
  value: number | undefined;
  onPick: (value: number) => void;
  onClose: () => void;
};

/**
 * Where the list goes: under its choice, as wide, in the room left below; above it when there is
 * more room there and not enough below.
 */
export function listPlace(box: { left: number; top: number; bottom: number; width: number }, windowHeight: number): CSSProperties {
  const below = windowHeight - box.bottom - EDGE;
  const above = box.top - EDGE;
  const common = { left: box.left, minWidth: box.width };
  if (below >= Math.min(LIST_HEIGHT, above)) return { ...common, top: box.bottom, maxHeight: Math.min(LIST_HEIGHT, below) };
  return { ...common, bottom: windowHeight - box.top, maxHeight: Math.min(LIST_HEIGHT, above) };
}

export function ChoiceList({ id, label, anchor, choices, value, onPick, onClose }: Props) {
  const list = useRef<HTMLUListElement>(null);
  const [place, setPlace] = useState<CSSProperties>(() => listPlace(anchor.getBoundingClientRect(), innerHeight));
  const close = useRef(onClose);
  useLayoutEffect(() => {
    close.current = onClose;
  });

  // The chosen entry is shown, as the list opens and as keys change the choice.
  useLayoutEffect(() => {
    const node = list.current;
    const chosen = node?.querySelector<HTMLElement>('[aria-selected="true"]');
    if (!node || !chosen) return;
    if (chosen.offsetTop < node.scrollTop) node.scrollTop = chosen.offsetTop;
    else if (chosen.offsetTop + chosen.offsetHeight > node.scrollTop + node.clientHeight) {
      node.scrollTop = chosen.offsetTop + chosen.offsetHeight - node.clientHeight;
    }
  }, [value, place]);

  // The list stays by its choice: a scroll that moves the choice, or a new window size, closes it.
  useEffect(() => {
    const moved = (event: Event) => event.target instanceof Node && event.target.contains(anchor) && close.current();
    const resized = () => setPlace(listPlace(anchor.getBoundingClientRect(), innerHeight));
    addEventListener("scroll", moved, true);
    addEventListener("resize", resized);
    return () => {
      removeEventListener("scroll", moved, true);
      removeEventListener("resize", resized);
    };
  }, [anchor]);

  return createPortal(
    // A press on the list leaves the focus, and the keys, with the choice.
    <ul ref={list} id={id} role="listbox" aria-label={label} className="choice-list" style={place} onMouseDown={(event) => event.preventDefault()}>
      {choices.map((choice) => (
        <li key={choice.value} role="option" aria-selected={choice.value === value} onClick={() => onPick(choice.value)}>
          {choice.label}
        </li>
      ))}
    </ul>,
    document.body,
  );
}
