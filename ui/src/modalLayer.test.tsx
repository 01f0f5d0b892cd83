import { fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useModalLayer } from "./modalLayer";
import { installMenuClosing } from "./navigation/menuClosing";
import { drawEveryShownElement } from "./testing/drawnLayout";

type LayerProps = { name: string; onClose?: () => void; opener?: Element | null; dialog?: boolean; children: ReactNode };

function Layer({ name, onClose, opener, dialog = false, children }: LayerProps) {
  const ref = useRef<HTMLElement>(null);
  useModalLayer(ref, { onEscape: onClose, opener });
  return dialog ? (
    <dialog ref={ref as never} aria-label={name}>
      {children}
    </dialog>
  ) : (
    <div ref={ref as never} role="dialog" aria-label={name}>
      {children}
    </div>
  );
}

/** What has the focus, as a person names it. */
function focused(): string {
  const node = document.activeElement;
  if (!node || node === document.body) return "the page's body";
  return node.getAttribute("aria-label") ?? node.textContent ?? node.tagName;
}

/** The keys as the web view sends them: Shift+Tab comes as "Unidentified" with the code "Tab". */
const tab = (shift = false) => fireEvent.keyDown(document.activeElement ?? document.body, shift ? { key: "Unidentified", code: "Tab", shiftKey: true } : { key: "Tab", code: "Tab" });
const escape = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape", code: "Escape" });

beforeEach(() => drawEveryShownElement());
afterEach(() => vi.restoreAllMocks());

describe("Tab in a layer", () => {
  // Controls a Tab must pass over (disabled, hidden, in a closed section, out of the tab order)
  // stand among those it stops at; a canvas that is no stop stands between two of them.
  function TabPage() {
    return (
      <>
        <button type="button">Detrás</button>
        <Layer name="Capa" onClose={() => undefined}>
          <button type="button">Uno</button>
          <button type="button" disabled>
            Apagado
          </button>
          <button type="button" style={{ display: "none" }}>
            Oculto
          </button>
          <input aria-label="Campo" />
          <canvas aria-label="Lienzo" tabIndex={-1} />
          <details>
            <summary>Más</summary>
            <button type="button">Dentro de lo cerrado</button>
          </details>
          <a aria-label="Sin dirección">texto</a>
          <button type="button" tabIndex={-1}>
            Fuera del orden
          </button>
          <button type="button">Último</button>
        </Layer>
      </>
    );
  }

  it.each([
    ["the last control", "Último", false, "Uno"],
    ["the first control, backwards", "Uno", true, "Último"],
    ["past a disabled and a hidden control", "Uno", false, "Campo"],
    ["back past them", "Campo", true, "Uno"],
    ["to a closed section's summary, not into it", "Campo", false, "Más"],
    ["past a link without address and a control out of the order", "Más", false, "Último"],
    ["on from a part that is no stop", "Lienzo", false, "Más"],
    ["back from a part that is no stop", "Lienzo", true, "Campo"],
    ["from the page's body, into the layer", null, false, "Uno"],
    ["from the page's body, backwards into the layer", null, true, "Último"],
    ["from a control behind the layer", "Detrás", false, "Uno"],
  ])("%s", (_, from, shift, expected) => {
    render(<TabPage />);
    if (from) (screen.getByRole("dialog").querySelector<HTMLElement>(`[aria-label="${from}"]`) ?? screen.getByText(from)).focus();
    else (document.activeElement as HTMLElement | null)?.blur();
    if (from) expect(focused()).toBe(from);
    tab(shift);
    expect(focused()).toBe(expected);
  });

  it("goes round the whole layer and never reaches the page behind it", () => {
    render(<TabPage />);
    const forward: string[] = [];
    for (let step = 0; step < 8; step += 1) {
      tab();
      forward.push(focused());
    }
    expect(forward).toEqual(["Campo", "Más", "Último", "Uno", "Campo", "Más", "Último", "Uno"]);
  });
});

describe("Escape, layers over layers and the focus given back", () => {
  // The page: a control opening the outer layer, which holds a control opening the inner one and a
  // menu of its own; the inner one may refuse Escape (a run that cannot be stopped from it).
  function StackPage({ innerCloses = true }: { innerCloses?: boolean }) {
    const [outer, setOuter] = useState(false);
    const [inner, setInner] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOuter(true)}>
          Abrir
        </button>
        <textarea aria-label="Mensaje" className="composer-box" />
        {outer && (
          <Layer name="Exterior" onClose={() => setOuter(false)}>
            <button type="button" onClick={() => setInner(true)}>
              Abrir interior
            </button>
            <details data-menu="">
              <summary>Menú</summary>
              <div role="menu">
                <button type="button" role="menuitem">
                  Opción
                </button>
              </div>
            </details>
            <button type="button" onClick={() => setOuter(false)}>
              Cerrar
            </button>
          </Layer>
        )}
        {inner && (
          <Layer name="Interior" onClose={innerCloses ? () => setInner(false) : undefined}>
            <button type="button">Aceptar</button>
            <button type="button" onClick={() => setInner(false)}>
              Cancelar
            </button>
          </Layer>
        )}
      </>
    );
  }
  const open = (name: string) => {
    screen.getByRole("button", { name }).focus();
    fireEvent.click(screen.getByRole("button", { name }));
  };
  const layers = () => screen.queryAllByRole("dialog").map((node) => node.getAttribute("aria-label"));

  it("closes the innermost layer first, each giving the focus back to its opener", () => {
    render(<StackPage />);
    open("Abrir");
    expect(focused()).toBe("Abrir interior");
    open("Abrir interior");
    expect(focused()).toBe("Aceptar");
    tab();
    tab();
    expect(focused()).toBe("Aceptar");
    escape();
    expect(layers()).toEqual(["Exterior"]);
    expect(focused()).toBe("Abrir interior");
    escape();
    expect(layers()).toEqual([]);
    expect(focused()).toBe("Abrir");
  });

  it("leaves Escape to a menu open in the layer, then closes the layer", () => {
    const uninstall = installMenuClosing();
    render(<StackPage />);
    open("Abrir");
    const menu = screen.getByText("Menú").closest("details")!;
    menu.open = true;
    screen.getByText("Menú").focus();
    escape();
    expect(menu.open).toBe(false);
    expect(layers()).toEqual(["Exterior"]);
    // From an item of the open menu: the menu's own key puts the focus back on its button.
    menu.open = true;
    screen.getByRole("menuitem", { name: "Opción" }).focus();
    escape();
    expect([menu.open, focused()]).toEqual([false, "Menú"]);
    escape();
    expect(layers()).toEqual([]);
    expect(focused()).toBe("Abrir");
    uninstall();
  });

  it("keeps a layer that refuses Escape, and the one under it, open", () => {
    render(<StackPage innerCloses={false} />);
    open("Abrir");
    open("Abrir interior");
    escape();
    expect(layers()).toEqual(["Exterior", "Interior"]);
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(focused()).toBe("Abrir interior");
  });

  it("gives the focus back to the button of the menu whose item opened it", () => {
    function MenuPage() {
      const [shown, setShown] = useState(false);
      return (
        <>
          <details data-menu="" open>
            <summary>Ayuda</summary>
            <div role="menu">
              <button type="button" role="menuitem" onClick={() => setShown(true)}>
                Acerca de
              </button>
            </div>
          </details>
          {shown && (
            <Layer name="Acerca" onClose={() => setShown(false)}>
              <button type="button">Cerrar</button>
            </Layer>
          )}
        </>
      );
    }
    render(<MenuPage />);
    screen.getByRole("menuitem", { name: "Acerca de" }).focus();
    fireEvent.click(screen.getByRole("menuitem", { name: "Acerca de" }));
    screen.getByText("Ayuda").closest("details")!.open = false;
    escape();
    expect(focused()).toBe("Ayuda");
  });

  it.each([
    ["the opener it was given, over what had the focus", "given", "Fila"],
    ["the message box when its opener is gone", "gone", "Mensaje"],
  ])("gives the focus back to %s", (_, which, expected) => {
    function GivenPage() {
      const [shown, setShown] = useState(false);
      const [rowShown, setRowShown] = useState(true);
      const row = useRef<HTMLButtonElement>(null);
      return (
        <>
          {rowShown && (
            <button type="button" ref={row}>
              Fila
            </button>
          )}
          <div className="composer">
            <textarea aria-label="Mensaje" />
          </div>
          <button type="button" onClick={() => setShown(true)}>
            Renombrar
          </button>
          {shown && (
            <Layer name="Nombre" opener={row.current} onClose={() => setShown(false)}>
              <input aria-label="Nombre" />
              <button type="button" onClick={() => setRowShown(false)}>
                Quitar la fila
              </button>
            </Layer>
          )}
        </>
      );
    }
    render(<GivenPage />);
    open("Renombrar");
    expect(focused()).toBe("Nombre");
    if (which === "gone") fireEvent.click(screen.getByRole("button", { name: "Quitar la fila" }));
    escape();
    expect(focused()).toBe(expected);
  });

  it("shows a <dialog> layer as the page's modal one that only its own Escape closes", () => {
    function DialogPage() {
      const [shown, setShown] = useState(true);
      return shown ? (
        <Layer name="Imagen" dialog onClose={() => setShown(false)}>
          <button type="button">Cerrar</button>
        </Layer>
      ) : null;
    }
    render(<DialogPage />);
    const dialog = screen.getByRole("dialog", { name: "Imagen" }) as HTMLDialogElement;
    expect(dialog.open).toBe(true);
    const cancel = new Event("cancel", { cancelable: true });
    dialog.dispatchEvent(cancel);
    expect(cancel.defaultPrevented).toBe(true);
    escape();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
