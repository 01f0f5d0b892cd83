// Which elements are drawn, in tests: jsdom lays nothing out, so no element has a box and none could
// take the focus as the page sees it. With this layout an element has a box unless it, or an element
// around it, is hidden (the `hidden` attribute or `display: none` in its style) or sits in a closed
// <details> outside its summary. `vi.restoreAllMocks()` takes it away.
import { vi } from "vitest";

function drawn(element: Element): boolean {
  for (let node: Element | null = element; node; node = node.parentElement) {
    if (node.hasAttribute("hidden") || (node instanceof HTMLElement && node.style.display === "none")) return false;
    const details: Element | null = node.parentElement;
    if (details instanceof HTMLDetailsElement && !details.open && !(node instanceof HTMLElement && node.tagName === "SUMMARY" && node === details.querySelector(":scope > summary")))
      return false;
  }
  return true;
}

export function drawEveryShownElement(): void {
  vi.spyOn(Element.prototype, "getClientRects").mockImplementation(function (this: Element) {
    return (drawn(this) ? [new DOMRect(0, 0, 10, 10)] : []) as unknown as DOMRectList;
  });
}
