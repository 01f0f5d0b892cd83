// The keys of a state-driven menu, as the page's menu closing hands them to it: what has the focus
// after each key, and whether the menu is open.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useClosableMenu } from "./closableMenu";
import { installMenuClosing } from "./menuClosing";
import { enterMenu, isContextMenuKey } from "./menuKeys";

/** A row with a button of its own before the menu, as a chat row holds, and a field in the panel. */
function Row() {
  const { open, setOpen, props } = useClosableMenu<HTMLSpanElement>();
  const row = useRef<HTMLButtonElement>(null);
  return (
    <div>
      <button
        ref={row}
        type="button"
        onKeyDown={(event) => {
          if (!isContextMenuKey(event) || !props.ref.current) return;
          event.preventDefault();
          setOpen(true);
          enterMenu(props.ref.current, event.currentTarget);
        }}
      >
        Fila
      </button>
      <span {...props}>
        <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
          Opciones
        </button>
        {open && (
          <div role="menu">
            <button type="button" role="menuitem" disabled>
              Abrir al lado
            </button>
            <button type="button" role="menuitem">
              Abrir en ventana nueva
            </button>
            <select aria-label="Proyecto">
              <option>Uno</option>
              <option>Dos</option>
            </select>
            <button type="button" role="menuitem">
              Archivar
            </button>
          </div>
        )}
      </span>
      <button type="button">Siguiente</button>
    </div>
  );
}

const focused = () => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent?.trim();
const open = () => screen.queryByRole("menu") !== null;
const press = (key: string, options: { shiftKey?: boolean; code?: string } = {}) =>
  fireEvent.keyDown(document.activeElement ?? document.body, { key, ...options });

describe("a state-driven menu's keys", () => {
  let uninstall: () => void;
  beforeEach(() => {
    uninstall = installMenuClosing();
    render(<Row />);
  });
  afterEach(() => uninstall());

  it("opens from its button on Enter or Space with the focus on the first item, and Escape gives it back to the button", async () => {
    for (const key of ["Enter", " "]) {
      screen.getByRole("button", { name: "Opciones" }).focus();
      press(key);
      await waitFor(() => expect(focused()).toBe("Abrir en ventana nueva"));
      press("ArrowDown");
      expect(focused()).toBe("Archivar");
      press("Escape");
      expect({ key, focus: focused(), open: open() }).toEqual({ key, focus: "Opciones", open: false });
    }
  });

  it("closes at once on Tab, with the focus on its button for the key's own move, so no item is left to step onto", async () => {
    // What the key's own move would find, after every handler of the page: a listener added last.
    const found: string[] = [];
    const look = () => found.push(`${focused()} ${open() ? "with" : "without"} the menu`);
    document.addEventListener("keydown", look);
    screen.getByRole("button", { name: "Opciones" }).focus();
    press("ArrowDown");
    await waitFor(() => expect(focused()).toBe("Abrir en ventana nueva"));
    // Shift+Tab reaches the page in WebKitGTK with the key "Unidentified" and the code "Tab".
    for (const [key, code] of [
      ["Tab", "Tab"],
      ["Unidentified", "Tab"],
    ]) {
      if (!open()) {
        press("ArrowDown");
        await waitFor(() => expect(focused()).toBe("Abrir en ventana nueva"));
      }
      found.length = 0;
      const tab = press(key, { code });
      expect({ key, prevented: !tab, found }).toEqual({ key, prevented: false, found: ["Opciones without the menu"] });
    }
    document.removeEventListener("keydown", look);
  });

  it("leaves the arrows to a field in its panel", async () => {
    screen.getByRole("button", { name: "Opciones" }).focus();
    press("Enter");
    await waitFor(() => expect(focused()).toBe("Abrir en ventana nueva"));
    screen.getByRole("combobox", { name: "Proyecto" }).focus();
    const down = press("ArrowDown");
    expect({ prevented: !down, focus: focused() }).toEqual({ prevented: false, focus: "Proyecto" });
  });

  it("opened from elsewhere with the keys, gives the focus back there on Escape and goes on from there on Tab", async () => {
    for (const [key, shiftKey] of [
      ["ContextMenu", false],
      ["F10", true],
    ] as const) {
      screen.getByRole("button", { name: "Fila" }).focus();
      act(() => {
        press(key, { shiftKey });
      });
      await waitFor(() => expect(focused()).toBe("Abrir en ventana nueva"));
      press("Escape");
      expect({ key, focus: focused(), open: open() }).toEqual({ key, focus: "Fila", open: false });
    }
    screen.getByRole("button", { name: "Fila" }).focus();
    act(() => {
      press("ContextMenu");
    });
    await waitFor(() => expect(focused()).toBe("Abrir en ventana nueva"));
    press("Tab");
    expect({ focus: focused(), open: open() }).toEqual({ focus: "Fila", open: false });
    // Opened afterwards from its own button, it gives the focus back to that button.
    screen.getByRole("button", { name: "Opciones" }).focus();
    press("Enter");
    await waitFor(() => expect(focused()).toBe("Abrir en ventana nueva"));
    press("Escape");
    expect(focused()).toBe("Opciones");
  });
});

describe("the keys that ask for a context menu", () => {
  it.each([
    [{ key: "ContextMenu" }, true],
    [{ key: "F10", shiftKey: true }, true],
    [{ key: "F10" }, false],
    [{ key: "F10", shiftKey: true, ctrlKey: true }, false],
    [{ key: "ContextMenu", altKey: true }, false],
    [{ key: "Enter", shiftKey: true }, false],
  ])("%o asks: %s", (keys, asks) => {
    expect(isContextMenuKey({ shiftKey: false, altKey: false, ctrlKey: false, metaKey: false, ...keys })).toBe(asks);
  });
});
