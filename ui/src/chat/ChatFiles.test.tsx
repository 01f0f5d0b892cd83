import { act, fireEvent, render } from "@testing-library/react";
import type { ReferenceStatus } from "../contract/backend";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], refuse: false }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (cmd === "intake_image_preview" && bridge.refuse) return Promise.reject(commandFailed("Vuelve a seleccionar esta imagen; la vista temporal no restaura acceso"));
    if (cmd === "intake_image_preview") return Promise.resolve({ id: args.attachment, name: "foto.png", preview: "data:image/png;base64,AAAA", has_source: true });
    return Promise.resolve(null);
  }),
}));

import { setCatalogueLanguage } from "../i18n";
import { ChatFilesPanel, formatByteSize, ImageThumbnail, type FileReference } from "./ChatFiles";
import { commandFailed } from "../testing/failures";

beforeEach(() => {
  bridge.calls = [];
  bridge.refuse = false;
});
afterEach(() => setCatalogueLanguage("es"));

describe("formatByteSize", () => {
  it("writes decimal units with at most one decimal in the locale's form", () => {
    setCatalogueLanguage("en");
    const rows: Array<[number, string]> = [
      [999, "999 B"],
      [1000, "1 KB"],
      [1500, "1.5 KB"],
      [1_000_000, "1 MB"],
      [500_000_000, "500 MB"],
      [-1, "—"],
      [Number.NaN, "—"],
    ];
    for (const [n, text] of rows) expect(formatByteSize(n), String(n)).toBe(text);
    setCatalogueLanguage("es");
    expect(formatByteSize(1500)).toBe("1,5 KB");
  });
});

describe("ChatFilesPanel", () => {
  const references: FileReference[] = [
    { id: "r1", name: "datos.csv", bytes: 1500, status: "LOCAL_REFERENCE_READY" },
    { id: "r2", name: "acta.pdf", bytes: 2_000_000, status: "RESELECT_REQUIRED" },
    // A status this page does not know.
    { id: "r3", name: "viejo.txt", bytes: 10, status: "MISSING" as ReferenceStatus },
  ];

  it("shows each reference's state with the action it allows, all disabled while busy", () => {
    const analysed: string[] = [];
    let selects = 0;
    const view = render(<ChatFilesPanel references={references} busy={false} onAnalyze={(id) => analysed.push(id)} onSelect={() => (selects += 1)} />);
    expect(view.container.querySelector("summary")!.textContent).toBe("Archivos del chat 3");
    const items = [...view.container.querySelectorAll(".attachment-library-item")].map((item) => item.textContent);
    expect(items).toEqual([
      "datos.csv1,5 KB · Seleccionado para este chatAnalizar localmente",
      "acta.pdf2 MB · Referencia conservada; lectura sin autorizarVuelve a seleccionar este archivo para autorizar su lectura.Volver a seleccionar",
      "viejo.txt10 B · Archivo no disponible para análisis local",
    ]);
    fireEvent.click(view.getByLabelText("Analizar localmente: datos.csv"));
    fireEvent.click(view.getByLabelText("Volver a seleccionar: acta.pdf"));
    fireEvent.click(view.getByText("Seleccionar archivos"));
    expect(analysed).toEqual(["r1"]);
    expect(selects).toBe(2);
    view.rerender(<ChatFilesPanel references={references} busy onAnalyze={() => undefined} onSelect={() => undefined} />);
    expect([...view.container.querySelectorAll("button")].every((button) => button.disabled)).toBe(true);
    view.rerender(<ChatFilesPanel references={[]} busy={false} onAnalyze={() => undefined} onSelect={() => undefined} />);
    expect(view.container.textContent).toContain("Aún no hay archivos asociados a esta conversación.");
  });
});

describe("ImageThumbnail", () => {
  it("offers removal only where it is given, and shows a refused open beside the picture", async () => {
    const history = render(<ImageThumbnail chat="c1" attachment="a1" name="foto.png" />);
    await act(async () => undefined);
    expect(history.container.querySelector(".remove-image")).toBeNull();
    expect(history.container.querySelector(".image-thumbnail img")!.getAttribute("src")).toBe("data:image/png;base64,AAAA");
    history.unmount();

    let removed = 0;
    const composer = render(<ImageThumbnail chat="c1" attachment="a2" name="" preview="data:image/png;base64,BBBB" onRemove={() => (removed += 1)} />);
    expect(composer.container.querySelector(".image-thumbnail img")!.getAttribute("alt")).toBe("Imagen adjunta");
    expect(bridge.calls).toEqual([{ cmd: "intake_image_preview", args: { id: "c1", attachment: "a1" } }]);
    fireEvent.click(composer.getByLabelText("Quitar imagen"));
    expect(removed).toBe(1);

    bridge.refuse = true;
    await act(async () => fireEvent.click(composer.getByLabelText("Abrir imagen")));
    expect(composer.getByRole("status").textContent).toBe("Vuelve a seleccionar esta imagen; la vista temporal no restaura acceso");
    expect(document.querySelector(".image-viewer")).toBeNull();
  });
});
