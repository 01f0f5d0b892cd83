// A scrolling list's layout in tests: jsdom lays nothing out, so a test installs this one before it
// draws. In each list (an element of class "messages"), the children of its first element (the
// history) stand one below another from the list's top, each as tall as `height` gives it at that
// moment; the list shows `view` pixels of them and keeps whole pixels of scroll, as the web view
// does. Space added under the history's children (its inline padding at the bottom) counts in its
// height. `vi.restoreAllMocks()` takes it away.
import { vi } from "vitest";

const box = (top: number, bottom: number) => ({ top, bottom, left: 0, right: 0, x: 0, y: top, width: 0, height: bottom - top }) as DOMRect;
const isList = (node: Element | null): node is HTMLElement => !!node?.classList.contains("messages");
/** The history's children, walked from sibling to sibling (jsdom's collections are slow to spread). */
function stacked(list: Element): HTMLElement[] {
  const children: HTMLElement[] = [];
  for (let child = list.firstElementChild?.firstElementChild; child; child = child.nextElementSibling) children.push(child as HTMLElement);
  return children;
}

export function stackLayout(height: (node: HTMLElement) => number, view = 600): void {
  const scrolled = new WeakMap<Element, number>();
  const added = (list: Element) => Number.parseFloat((list.firstElementChild as HTMLElement | null)?.style.paddingBottom ?? "") || 0;
  const content = (list: Element) => stacked(list).reduce((sum, child) => sum + height(child), added(list));
  const real = {
    top: Object.getOwnPropertyDescriptor(Element.prototype, "scrollTop")!,
    box: Element.prototype.getBoundingClientRect,
    height: Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!,
  };
  vi.spyOn(Element.prototype, "scrollTop", "get").mockImplementation(function (this: Element) {
    return isList(this) ? (scrolled.get(this) ?? 0) : real.top.get!.call(this);
  });
  vi.spyOn(Element.prototype, "scrollTop", "set").mockImplementation(function (this: Element, value: number) {
    if (isList(this)) scrolled.set(this, Math.round(Math.min(Math.max(0, value), Math.max(0, content(this) - view))));
    else real.top.set!.call(this, value);
  });
  vi.spyOn(Element.prototype, "scrollHeight", "get").mockImplementation(function (this: Element) {
    return isList(this) ? content(this) : 0;
  });
  vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(function (this: Element) {
    return isList(this) ? view : 0;
  });
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return isList(this.parentElement) && this === this.parentElement.firstElementChild ? content(this.parentElement) : real.height.get!.call(this);
  });
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    if (isList(this)) return box(0, view);
    const list = this.parentElement?.parentElement ?? null;
    if (!isList(list)) return real.box.call(this);
    let at = -(scrolled.get(list) ?? 0);
    for (const child of stacked(list)) {
      const tall = height(child);
      if (child === this) return box(at, at + tall);
      at += tall;
    }
    return real.box.call(this);
  });
}
