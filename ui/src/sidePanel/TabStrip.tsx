// The main panel's strip of tabs: one row, whose tabs narrow down to a least width and then scroll
// within it, the shown tab kept in view, with an arrow at each end while tabs are hidden past
// either; each name cut with an ellipsis (a name that starts as another's gives up the shared start
// first, see tabNames) and told whole on hover (its tooltip) and on keyboard focus (a tooltip drawn
// under the tab). The strip is one stop of the Tab key: the shown tab takes the focus, Left, Right,
// Home and End move it to another tab, which is shown as it takes the focus, and Delete or Ctrl+W
// close it. The panel's tools follow the tabs at the row's end.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { translateText as t } from "../i18n";
import { steppedIndex } from "../navigation/menuKeys";
import { tabTitle, type ResourceTab } from "./resourceTabs";
import { tabNames } from "./tabNames";
import { focusAfterTabCloses } from "./panelFocus";

export const tabGlyph = (tab: ResourceTab) => (tab.kind === "browser" ? "◎" : "▤");

/** The index of the tab that a key leads to from `current` among `count` tabs (wrapping), or none. */
export function stripKeyStep(key: string, current: number, count: number): number | undefined {
  const along = key === "ArrowRight" ? "ArrowDown" : key === "ArrowLeft" ? "ArrowUp" : key === "Home" || key === "End" ? key : "";
  return along ? steppedIndex(along, current, count) : undefined;
}

/** Whether a key pressed on a tab closes it: Delete, or Ctrl+W (the physical key, whatever the layout's letter). */
export function isCloseKey(event: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">): boolean {
  if (event.altKey || event.shiftKey || event.metaKey) return false;
  if (event.key === "Delete") return !event.ctrlKey;
  return event.ctrlKey && (event.key === "w" || event.key === "W" || event.code === "KeyW");
}

/** Which ends of the row hide tabs: while the tabs overflow the row, both arrows are drawn, each live while tabs are hidden past its end. */
export type HiddenEnds = { arrows: boolean; before: boolean; after: boolean };

/**
 * The ends of a row scrolled to `scrollLeft`, `clientWidth` wide, holding `scrollWidth` of tabs;
 * `arrows` is the width the arrows take now (0 while they are not drawn), which the row would get
 * back without them.
 */
export function hiddenEnds(row: { scrollLeft: number; clientWidth: number; scrollWidth: number }, arrows: number): HiddenEnds {
  const overflows = row.scrollWidth > row.clientWidth + arrows + 0.5;
  return {
    arrows: overflows,
    before: overflows && row.scrollLeft > 0.5,
    after: overflows && row.scrollLeft + row.clientWidth < row.scrollWidth - 0.5,
  };
}

// The scrolls below are whole pixels, rounded towards the tab to bring in: the engine keeps a row's
// scroll in whole pixels, and a fraction dropped the other way would leave the tab cut.

/**
 * Scrolls the row one page towards `side`: the first tab cut or hidden past that end comes whole
 * to the row's other end, so that every hidden tab on that side is a press or two away.
 */
export function pageStrip(row: HTMLElement, side: "before" | "after"): void {
  const box = row.getBoundingClientRect();
  const tabs = [...row.querySelectorAll<HTMLElement>(":scope > .resource-tab")].map((tab) => tab.getBoundingClientRect());
  if (side === "after") {
    const next = tabs.find((tab) => tab.right > box.right + 0.5);
    if (next) row.scrollLeft = Math.floor(row.scrollLeft + next.left - box.left);
  } else {
    const previous = [...tabs].reverse().find((tab) => tab.left < box.left - 0.5);
    if (previous) row.scrollLeft = Math.max(0, Math.ceil(row.scrollLeft + previous.right - box.right));
  }
}

/**
 * Scrolls the strip's row alone so that the tab is wholly in it. The page's other scrolling boxes
 * stay where they are: moving them would shift the chat and the panel out of the window.
 */
export function revealInStrip(row: HTMLElement, tab: HTMLElement): void {
  const box = row.getBoundingClientRect();
  const own = tab.getBoundingClientRect();
  if (own.left < box.left) row.scrollLeft = Math.floor(row.scrollLeft + own.left - box.left);
  else if (own.right > box.right) row.scrollLeft = Math.ceil(row.scrollLeft + Math.min(own.right - box.right, own.left - box.left));
}

/** Where a tab's tip is drawn: under the tab, as wide as the window leaves it. */
type Tip = { id: string; left: number; top: number; maxWidth: number };

type StripProps = {
  tabs: ResourceTab[];
  shown: string;
  onSelect: (tab: ResourceTab) => void;
  /** Closes the tab: by its "×", or by Delete or Ctrl+W on it (then the focus goes on to the tab in its place). */
  onClose: (tab: ResourceTab) => void;
  /** The panel's tools at the row's end. */
  children?: ReactNode;
};

const NO_ENDS: HiddenEnds = { arrows: false, before: false, after: false };

/** An arrow at one end of the row: a press shows the tabs hidden past that end. */
function StripArrow({ side, live, onPress }: { side: "before" | "after"; live: boolean; onPress: () => void }) {
  const label = t(side === "before" ? "Pestañas anteriores" : "Pestañas siguientes");
  return (
    // Out of the Tab key's way as the tabs' "×" are: the strip's own keys reach every tab.
    <button type="button" className={`resource-strip-arrow ${side}`} tabIndex={-1} title={label} aria-label={label} disabled={!live} onClick={onPress}>
      <svg className="glyph" viewBox="0 0 16 16" aria-hidden="true">
        <path d={side === "before" ? "M10 3.5 5.5 8l4.5 4.5" : "M6 3.5 10.5 8 6 12.5"} />
      </svg>
    </button>
  );
}

export function TabStrip({ tabs, shown, onSelect, onClose, children }: StripProps) {
  const row = useRef<HTMLDivElement>(null);
  const [tip, setTip] = useState<Tip | null>(null);
  const [ends, setEnds] = useState<HiddenEnds>(NO_ENDS);
  // Set by a press on a tab, which focuses it: a pointer there has its own tooltip.
  const pressed = useRef(false);
  const tabButtons = () => [...(row.current?.querySelectorAll<HTMLElement>("[role=tab]") ?? [])];

  // Which ends hide tabs, measured after each drawing, each scroll of the row and each change of its
  // width; the state changes only when an end does, so a drawing it causes measures the same.
  const measureEnds = () => {
    const box = row.current;
    if (!box) return;
    const strip = box.parentElement;
    const arrows = [...(strip?.querySelectorAll<HTMLElement>(":scope > .resource-strip-arrow") ?? [])];
    // Each arrow takes its width and the strip's gap beside it.
    const gap = strip ? parseFloat(getComputedStyle(strip).columnGap) || 0 : 0;
    const next = hiddenEnds(box, arrows.reduce((width, arrow) => width + arrow.getBoundingClientRect().width + gap, 0));
    setEnds((last) => (last.arrows === next.arrows && last.before === next.before && last.after === next.after ? last : next));
  };
  useLayoutEffect(measureEnds);
  useEffect(() => {
    const box = row.current;
    if (!box) return;
    box.addEventListener("scroll", measureEnds);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measureEnds) : undefined;
    observer?.observe(box);
    return () => {
      box.removeEventListener("scroll", measureEnds);
      observer?.disconnect();
    };
  }, []);

  // The shown tab kept in view as it changes, as tabs come and go and as the row's width changes.
  useEffect(() => {
    const box = row.current;
    if (!box) return;
    const reveal = () => {
      const current = box.querySelector<HTMLElement>(".resource-tab.current");
      if (current) revealInStrip(box, current);
    };
    reveal();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(reveal) : undefined;
    observer?.observe(box);
    return () => observer?.disconnect();
  }, [shown, tabs.length]);
  // A tip of a tab no longer there goes with it.
  useEffect(() => {
    if (tip && !tabs.some((tab) => tab.id === tip.id)) setTip(null);
  }, [tabs, tip]);

  const showTip = (tab: ResourceTab, button: HTMLElement) => {
    const byPress = pressed.current;
    pressed.current = false;
    if (byPress) return setTip(null);
    const owner = button.closest(".resource-tab") ?? button;
    if (row.current) revealInStrip(row.current, owner as HTMLElement);
    const box = owner.getBoundingClientRect();
    const left = Math.max(4, Math.min(box.left, window.innerWidth - 160));
    setTip({ id: tab.id, left, top: box.bottom + 4, maxWidth: Math.min(360, window.innerWidth - left - 8) });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const buttons = tabButtons();
    const from = buttons.indexOf(event.target as HTMLElement);
    if (from < 0) return;
    if (isCloseKey(event)) {
      event.preventDefault();
      focusAfterTabCloses(tabs[from].id);
      onClose(tabs[from]);
      return;
    }
    const to = stripKeyStep(event.key, from, buttons.length);
    if (to === undefined) return;
    event.preventDefault();
    onSelect(tabs[to]);
    buttons[to].focus();
  };

  const tipTab = tip ? tabs.find((tab) => tab.id === tip.id) : undefined;
  const titles = tabs.map(tabTitle);
  const names = tabNames(titles);
  const page = (side: "before" | "after") => row.current && pageStrip(row.current, side);
  return (
    <div className="resource-strip">
      {ends.arrows && <StripArrow side="before" live={ends.before} onPress={() => page("before")} />}
      <div className="resource-tab-list" role="tablist" aria-label={t("Pestañas abiertas")} ref={row} onKeyDown={onKeyDown}>
        {tabs.map((tab, index) => {
          const current = tab.id === shown;
          const title = titles[index];
          const { head, tail } = names[index];
          return (
            <div key={tab.id} className={`resource-tab${current ? " current" : ""}`} data-tab-id={tab.id}>
              <button
                type="button"
                role="tab"
                aria-selected={current}
                tabIndex={current ? 0 : -1}
                title={title}
                onPointerDown={() => (pressed.current = true)}
                onMouseDown={() => (pressed.current = true)}
                onClick={() => {
                  pressed.current = false;
                  onSelect(tab);
                }}
                onFocus={(event) => showTip(tab, event.currentTarget)}
                onBlur={() => setTip(null)}
              >
                <span className="resource-tab-glyph" aria-hidden="true">
                  {tabGlyph(tab)}
                </span>{" "}
                <span className="resource-tab-name">
                  <span className="resource-tab-head">{head}</span>
                  {tail && <span className="resource-tab-tail">{tail}</span>}
                </span>
              </button>
              <button
                type="button"
                className="resource-tab-close"
                tabIndex={-1}
                title={t("Cerrar pestaña")}
                aria-label={`${t("Cerrar pestaña")} ${title}`}
                onClick={() => onClose(tab)}
              >
                ×
              </button>
            </div>
          );
        })}
      </div>
      {ends.arrows && <StripArrow side="after" live={ends.after} onPress={() => page("after")} />}
      {children}
      {tip && tipTab && (
        <span className="resource-tab-tip" role="tooltip" style={{ left: tip.left, top: tip.top, maxWidth: tip.maxWidth }}>
          {tabTitle(tipTab)}
        </span>
      )}
    </div>
  );
}
