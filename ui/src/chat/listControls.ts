// Whether the controls of the conversation's messages refuse presses (a turn runs or a change is
// under way). A long chat holds thousands of them: changing every one's `disabled` restyles and
// lays out the whole conversation, twice for each rating. So the controls of messages near the
// view follow the state at once, and the others take it up as they come near (before they can be
// seen); a press that still reaches a control of a far message meanwhile does nothing.
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { createStore, type StoreApi } from "zustand";
import { DRAW_AHEAD } from "./DeferredArticle";

/** `blocked`: the controls refuse presses; `running`: because a turn runs in the chat (not only a change under way). */
type ListState = { blocked: boolean; running: boolean };

export type ListControls = {
  state: StoreApi<ListState>;
  /** Tells `onNear` whether `node` is near the list's view, as that changes, until the returned
   * function is called. Without an observer (tests), every node counts as near. */
  watch: (node: Element, onNear: (near: boolean) => void) => () => void;
  /** Stops watching every node. */
  close: () => void;
};

function listControls(list: RefObject<HTMLElement | null>, blocked: boolean, running: boolean): ListControls {
  const state = createStore<ListState>()(() => ({ blocked, running }));
  const listeners = new Map<Element, Set<(near: boolean) => void>>();
  let observer: IntersectionObserver | undefined;
  const observe = () => {
    if (!observer && typeof IntersectionObserver !== "undefined" && list.current) {
      observer = new IntersectionObserver(
        (entries) => {
          for (const entry of entries) for (const onNear of listeners.get(entry.target) ?? []) onNear(entry.isIntersecting);
        },
        { root: list.current, rootMargin: DRAW_AHEAD },
      );
    }
    return observer;
  };
  return {
    state,
    watch: (node, onNear) => {
      const held = listeners.get(node) ?? new Set();
      held.add(onNear);
      listeners.set(node, held);
      if (held.size === 1) observe()?.observe(node);
      return () => {
        held.delete(onNear);
        if (held.size > 0) return;
        listeners.delete(node);
        observer?.unobserve(node);
      };
    },
    close: () => {
      observer?.disconnect();
      observer = undefined;
      listeners.clear();
    },
  };
}

/** The list's controls state, set to `blocked` (and `running`) as each drawing of the list is committed. */
export function useListControls(list: RefObject<HTMLElement | null>, blocked: boolean, running = false): ListControls {
  const [controls] = useState(() => listControls(list, blocked, running));
  useLayoutEffect(() => controls.state.setState({ blocked, running }), [controls, blocked, running]);
  useEffect(() => () => controls.close(), [controls]);
  return controls;
}

export const ListControlsContext = createContext<ListControls | null>(null);
/** The message a control belongs to; none for controls outside the messages. */
export const MessageNode = createContext<RefObject<HTMLElement | null> | null>(null);

/** Wraps a control's handler: it runs unless the control refuses presses. */
export type UnlessBlocked = <A extends unknown[]>(act: (...args: A) => void) => (...args: A) => void;

/**
 * Whether the list's controls refuse presses, for a control of the message it is drawn in, the
 * guard of the control's handlers, and whether they refuse because a turn runs in the chat. Near the view the control follows the list's state, subscribed as
 * it is committed: the list takes its state in its own layout effect, after its controls', so a
 * control drawn in the drawing that changes the state is drawn again with it before anything is
 * painted. Far from the view it keeps what it showed last (it is set aside, unless it holds the
 * focus). Outside a message, it follows the list's state.
 *
 * The guard reads what the control shows: a control shown taking presses takes a press, one shown
 * refusing cannot be pressed. A far control shows what it showed last, so it takes a press only
 * while the list takes them too.
 */
export function useListBlocked(): [boolean, UnlessBlocked, boolean] {
  const controls = useContext(ListControlsContext);
  const message = useContext(MessageNode);
  const store = controls?.state ?? UNBLOCKED;
  const [near, setNear] = useState(true);
  const [blocked, setBlocked] = useState(() => store.getState().blocked);
  const [running, setRunning] = useState(() => store.getState().running);
  useEffect(() => {
    const node = message?.current;
    if (!controls || !node) return;
    return controls.watch(node, setNear);
  }, [controls, message]);
  // Only the controls near the view listen: a long conversation's thousands of far ones would each
  // be told of every change. One that comes near takes up the state it missed.
  useLayoutEffect(() => {
    if (!near) return;
    setBlocked(store.getState().blocked);
    setRunning(store.getState().running);
    return store.subscribe((state) => {
      setBlocked(state.blocked);
      setRunning(state.running);
    });
  }, [store, near]);
  const shown = useRef({ blocked, near });
  useLayoutEffect(() => {
    shown.current = { blocked, near };
  });
  const unlessBlocked = useCallback<UnlessBlocked>(
    (act) =>
      (...args) => {
        if (shown.current.blocked || (!shown.current.near && store.getState().blocked)) return;
        act(...args);
      },
    [store],
  );
  return [blocked, unlessBlocked, running];
}

const UNBLOCKED = createStore<ListState>()(() => ({ blocked: false, running: false }));

/**
 * The height a drawn message keeps while it is far from the view, set aside out of the layout
 * (none while it is near): a long conversation's thousands of drawn messages would otherwise make
 * every frame that lays anything out costly. A message holding the focus stays drawn: Tab can
 * reach a far message's control before the observer tells that it is far, and setting it aside
 * then would drop the focus to the page's body as the list brings the control into view.
 */
export function useSetAside(node: RefObject<HTMLElement | null>): number | undefined {
  const controls = useContext(ListControlsContext);
  const [aside, setAside] = useState<number | undefined>(undefined);
  useEffect(() => {
    const element = node.current;
    if (!controls || !element) return;
    // Taking the focus also undoes a setting aside the observer asked for and not yet drawn.
    const keepDrawn = () => setAside(undefined);
    element.addEventListener("focusin", keepDrawn);
    const stop = controls.watch(element, (near) =>
      setAside(near || element.contains(document.activeElement) ? undefined : element.offsetHeight || undefined),
    );
    return () => {
      element.removeEventListener("focusin", keepDrawn);
      stop();
    };
  }, [controls, node]);
  return aside;
}

