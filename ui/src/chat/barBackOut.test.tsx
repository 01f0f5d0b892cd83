import { describe, expect, it, vi } from "vitest";
import { backOutOfBar } from "./barBackOut";

// A list as the page draws it: messages drawn in full with their controls, or standing as their
// placeholders (deferred or set aside) without any.
function list(lastState: "drawn" | "deferred" | "set-aside") {
  const root = document.createElement("div");
  root.className = "messages";
  root.innerHTML = `
    <article id="message-0" class="message user"><button>Copiar</button></article>
    <article id="message-1" class="message assistant ${lastState === "drawn" ? "" : lastState}">${lastState === "drawn" ? "<button>Copiar</button><button>Más opciones</button>" : "texto"}</article>`;
  document.body.append(root);
  // jsdom lays nothing out: every control counts as drawn.
  for (const node of root.querySelectorAll("button")) node.getClientRects = () => [new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList;
  return root;
}

describe("backOutOfBar", () => {
  it("leaves the page's order alone when the last message is drawn in full", () => {
    const jump = vi.fn();
    expect(backOutOfBar(list("drawn"), 2, jump)).toBe(false);
    expect(jump).not.toHaveBeenCalled();
  });

  it.each(["deferred", "set-aside"] as const)("brings a %s last message into view, then focuses its last control", (state) => {
    const root = list(state);
    const jump = vi.fn((index: number, arrived?: () => void) => {
      expect(index).toBe(1);
      // Drawn once the jump arrives.
      const last = root.querySelectorAll("article")[1];
      last.className = "message assistant";
      last.innerHTML = "<button>Copiar</button><button>Más opciones</button>";
      for (const node of last.querySelectorAll("button")) node.getClientRects = () => [new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList;
      arrived?.();
    });
    expect(backOutOfBar(root, 2, jump)).toBe(true);
    expect(document.activeElement!.textContent).toBe("Más opciones");
  });

  it("does nothing without messages or a list", () => {
    const jump = vi.fn();
    expect(backOutOfBar(list("deferred"), 0, jump)).toBe(false);
    expect(backOutOfBar(null, 2, jump)).toBe(false);
    expect(jump).not.toHaveBeenCalled();
  });
});
