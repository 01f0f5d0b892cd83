// The main panel's strip of tabs: one row, whose tabs narrow down to a least width and then scroll
// within it, the shown tab kept in view; each name cut with an ellipsis and told whole on hover (its
// tooltip) and on keyboard focus (a tooltip drawn under the tab). The strip is one stop of the Tab
// key: the shown tab takes the focus, and Left, Right, Home and End move it to another tab, which
// is shown as it takes the focus. The panel's tools follow the tabs at the row's end.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { translateText as t } from "../i18n";
import { steppedIndex } from "../navigation/menuKeys";
import { tabTitle, type ResourceTab } from "./resourceTabs";
import { closeTabKeepingFocus } from "./panelFocus";
import { distinctTabNames } from "./tabNames";

/** The keys that close the focused tab: Delete, and Ctrl+W as a browser's tabs close. */
export function isCloseTabKey(event: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">): boolean {
  if (event.altKey || event.metaKey || event.shiftKey) return false;
  if (event.key === "Delete") return !event.ctrlKey;
  return event.ctrlKey && (event.key.toLowerCase() === "w" || event.code === "KeyW");
}

export const tabGlyph = (tab: ResourceTab) => (tab.kind === "browser" ? "◎" : "▤");

/** The index of the tab that a key leads to from `current` among `count` tabs (wrapping), or none. */
export function stripKeyStep(key: string, current: number, count: number): number | undefined {
  const along = key === "ArrowRight" ? "ArrowDown" : key === "ArrowLeft" ? "ArrowUp" : key === "Home" || key === "End" ? key : "";
  return along ? steppedIndex(along, current, count) : undefined;
}

/**
 * Scrolls the strip's row alone so that the tab is wholly in it. The page's other scrolling boxes
 * stay where they are: moving them would shift the chat and the panel out of the window.
 */
export function revealInStrip(row: HTMLElement, tab: HTMLElement): void {
  const box = row.getBoundingClientRect();
  const own = tab.getBoundingClientRect();
  if (own.left < box.left) row.scrollLeft -= box.left - own.left;
  else if (own.right > box.right) row.scrollLeft += Math.min(own.right - box.right, own.left - box.left);
}

/** Whether tabs lie out of the row's view before its start and after its end. */
type Hidden = { before: boolean; after: boolean };

export function hiddenTabs(row: HTMLElement): Hidden {
  return { before: row.scrollLeft > 1, after: row.scrollLeft + row.clientWidth < row.scrollWidth - 1 };
}

/** Brings into the row's view the nearest tab wholly or partly out of it on the side `step`. */
export function revealNextHidden(row: HTMLElement, step: -1 | 1): void {
  const box = row.getBoundingClientRect();
  const tabs = Array.from(row.querySelectorAll<HTMLElement>(".resource-tab"));
  const out = step < 0 ? tabs.filter((tab) => tab.getBoundingClientRect().left < box.left - 1).at(-1) : tabs.find((tab) => tab.getBoundingClientRect().right > box.right + 1);
  if (out) revealInStrip(row, out);
}

/** Where a tab's tip is drawn: under the tab, as wide as the window leaves it. */
type Tip = { id: string; left: number; top: number; maxWidth: number };

type StripProps = {
  tabs: ResourceTab[];
  shown: string;
  onSelect: (tab: ResourceTab) => void;
  onClose: (tab: ResourceTab) => void;
  /** The panel's tools at the row's end. */
  children?: ReactNode;
};

export function TabStrip({ tabs, shown, onSelect, onClose, children }: StripProps) {
  const row = useRef<HTMLDivElement>(null);
  const [tip, setTip] = useState<Tip | null>(null);
  const [hidden, setHidden] = useState<Hidden>({ before: false, after: false });
  const measure = () => {
    const box = row.current;
    if (!box) return;
    const now = hiddenTabs(box);
    setHidden((was) => (was.before === now.before && was.after === now.after ? was : now));
  };
  // Set by a press on a tab, which focuses it: a pointer there has its own tooltip.
  const pressed = useRef(false);
  const tabButtons = () => [...(row.current?.querySelectorAll<HTMLElement>("[role=tab]") ?? [])];

  // The shown tab kept in view as it changes, as tabs come and go and as the row's width changes.
  useEffect(() => {
    const box = row.current;
    if (!box) return;
    const reveal = () => {
      const current = box.querySelector<HTMLElement>(".resource-tab.current");
      if (current) revealInStrip(box, current);
      measure();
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
    if (isCloseTabKey(event)) {
      event.preventDefault();
      closeTabKeepingFocus(tabs[from].id);
      return;
    }
    const to = stripKeyStep(event.key, from, buttons.length);
    if (to === undefined) return;
    event.preventDefault();
    onSelect(tabs[to]);
    buttons[to].focus();
  };

  const tipTab = tip ? tabs.find((tab) => tab.id === tip.id) : undefined;
  const names = distinctTabNames(tabs.map(tabTitle));
  // The tabs out of view on either side, one press away: each press brings the next one in. Both
  // arrows stay while any tab is out of view (the one with none beyond it disabled), so that a
  // press does not change the row's width, which would bring the shown tab back into view.
  const overflowing = hidden.before || hidden.after;
  const scroller = (step: -1 | 1) => {
    const label = t(step < 0 ? "Ver pestañas anteriores" : "Ver pestañas siguientes");
    return (
      <button
        type="button"
        className="resource-strip-scroll"
        tabIndex={-1}
        title={label}
        aria-label={label}
        disabled={step < 0 ? !hidden.before : !hidden.after}
        onClick={() => row.current && revealNextHidden(row.current, step)}
      >
        {step < 0 ? "‹" : "›"}
      </button>
    );
  };
  return (
    <div className="resource-strip">
      {overflowing && scroller(-1)}
      <div className="resource-tab-list" role="tablist" aria-label={t("Pestañas abiertas")} ref={row} onKeyDown={onKeyDown} onScroll={measure}>
        {tabs.map((tab, index) => {
          const current = tab.id === shown;
          const title = tabTitle(tab);
          return (
            <div key={tab.id} className={`resource-tab${current ? " current" : ""}`} data-tab={tab.id}>
              <button
                type="button"
                role="tab"
                aria-selected={current}
                tabIndex={current ? 0 : -1}
                title={title}
                aria-label={title}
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
                <span className="resource-tab-name">{names[index]}</span>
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
      {overflowing && scroller(1)}
      {children}
      {tip && tipTab && (
        <span className="resource-tab-tip" role="tooltip" style={{ left: tip.left, top: tip.top, maxWidth: tip.maxWidth }}>
          {tabTitle(tipTab)}
        </span>
      )}
    </div>
  );
}
