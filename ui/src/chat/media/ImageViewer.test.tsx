import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[] }));
vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof import("../../bridge")>()),
  invokeCommand: (await import("../../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    return Promise.resolve({ status: "SAVED" });
  }),
}));

import { ImageViewer } from "./ImageViewer";
import { useResourceTabs } from "../../sidePanel/resourceTabs";

// jsdom draws nothing: a canvas here knows its size and which picture it holds (a serial number),
// and its PNG form is that record, which the stand-in image decodes back.
type Picture = { w: number; h: number; serial: number };
let serials = 0;
const encode = (picture: Picture) => `data:image/png;base64,${btoa(JSON.stringify(picture))}`;
const held = new WeakMap<object, number>();

class FakeImage {
  static made = 0;
  constructor() {
    FakeImage.made += 1;
  }
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  naturalWidth = 0;
  naturalHeight = 0;
  width = 0;
  height = 0;
  set src(url: string) {
    setTimeout(() => {
      try {
        const picture = JSON.parse(atob(url.split(",")[1])) as Picture;
        this.naturalWidth = this.width = picture.w;
        this.naturalHeight = this.height = picture.h;
        held.set(this, picture.serial);
        this.onload?.();
      } catch {
        this.onerror?.();
      }
    });
  }
}

function fakeContext(canvas: HTMLCanvasElement) {
  const change = () => held.set(canvas, ++serials);
  return {
    drawImage: (source: object, ...rest: number[]) => {
      // A whole picture drawn as it is (an undo) brings its own content back.
      if (rest.length === 2 && source instanceof FakeImage) held.set(canvas, held.get(source) ?? 0);
      else change();
    },
    stroke: change,
    clearRect: () => undefined,
    translate: () => undefined,
    rotate: () => undefined,
    setTransform: () => undefined,
    beginPath: () => undefined,
    moveTo: () => undefined,
    lineTo: () => undefined,
    filter: "none",
  };
}

beforeEach(() => {
  bridge.calls = [];
  vi.stubGlobal("Image", FakeImage);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    return fakeContext(this) as never;
  });
  vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockImplementation(function (this: HTMLCanvasElement) {
    return encode({ w: this.width, h: this.height, serial: held.get(this) ?? 0 });
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function open(width: number, height: number, extra: Record<string, unknown> = {}) {
  const closed = { count: 0 };
  const view = render(
    <ImageViewer
      chat="c1"
      image={{ id: "img1", name: "foto.png", preview: encode({ w: width, h: height, serial: 0 }), has_source: true, ...extra }}
      onClose={() => (closed.count += 1)}
    />,
  );
  await act(async () => new Promise((resolve) => setTimeout(resolve)));
  return { view, closed };
}
const sizeLine = (view: ReturnType<typeof render>) => view.baseElement.querySelector(".image-viewer-size")!.textContent;
const notice = (view: ReturnType<typeof render>) => view.baseElement.querySelector(".image-viewer-notice")!.textContent;
const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve)));

describe("ImageViewer", () => {
  it("draws the thumbnail's own loaded picture before its first frame, and an undo still comes back to it", async () => {
    const preview = encode({ w: 5000, h: 2000, serial: 0 });
    const thumbnail = document.body.appendChild(document.createElement("img"));
    thumbnail.setAttribute("src", preview);
    Object.defineProperties(thumbnail, { complete: { value: true }, naturalWidth: { value: 5000 }, naturalHeight: { value: 2000 } });
    FakeImage.made = 0;
    const view = render(<ImageViewer chat="c1" image={{ id: "img1", name: "foto.png", preview }} onClose={() => undefined} />);
    // Held at once, as the editor is laid out: nothing loaded nor decoded a second time.
    expect(sizeLine(view)).toBe("4096 × 1638 · Original conservado; los cambios se guardan como PNG");
    expect(FakeImage.made).toBe(0);
    fireEvent.click(view.getByText("Mejorar luz"));
    expect(sizeLine(view)).toContain("PNG editado");
    fireEvent.click(view.getByText("Deshacer"));
    await settle();
    expect(sizeLine(view)).toBe("4096 × 1638 · Original conservado; los cambios se guardan como PNG");
    view.unmount();
    thumbnail.remove();
  });

  it("loads within the size caps and says the original is kept until something changes", async () => {
    const { view } = await open(10000, 2000);
    expect(sizeLine(view)).toBe("4096 × 819 · Original conservado; los cambios se guardan como PNG");
    expect((view.getByRole("spinbutton") as HTMLInputElement).value).toBe("4096");
    expect(document.querySelector(".image-viewer-backdrop")).not.toBeNull();
    view.unmount();
    expect(document.querySelector(".image-viewer-backdrop")).toBeNull();
  });

  it("keeps three steps of undo; undoing back to the loaded picture clears the edited mark", async () => {
    const { view } = await open(400, 200);
    const light = view.getByText("Mejorar luz");
    fireEvent.click(view.getByLabelText("Girar 90 grados"));
    expect(sizeLine(view)).toBe("200 × 400 · PNG editado sin metadatos del original");
    fireEvent.click(light);
    fireEvent.click(light);
    fireEvent.click(light);
    const undo = view.getByText("Deshacer") as HTMLButtonElement;
    for (let i = 0; i < 3; i += 1) {
      fireEvent.click(undo);
      await settle();
    }
    // The oldest snapshot (the loaded picture) was dropped: three undos reach the turned one.
    expect(undo.disabled).toBe(true);
    expect(sizeLine(view)).toBe("200 × 400 · PNG editado sin metadatos del original");
    view.unmount();

    const again = await open(400, 200);
    fireEvent.click(again.view.getByText("Mejorar luz"));
    expect(sizeLine(again.view)).toBe("400 × 200 · PNG editado sin metadatos del original");
    fireEvent.click(again.view.getByText("Deshacer"));
    await settle();
    expect(sizeLine(again.view)).toBe("400 × 200 · Original conservado; los cambios se guardan como PNG");
  });

  it("refuses a resize past 4096 per side and ignores a width out of range, changing nothing", async () => {
    const { view } = await open(100, 1000);
    const width = view.getByRole("spinbutton");
    fireEvent.change(width, { target: { value: "500" } });
    fireEvent.click(view.getByText("Redimensionar"));
    expect(notice(view)).toBe("Máximo 4096 píxeles por lado.");
    expect(sizeLine(view)).toBe("100 × 1000 · Original conservado; los cambios se guardan como PNG");
    fireEvent.change(width, { target: { value: "0" } });
    fireEvent.click(view.getByText("Redimensionar"));
    expect(sizeLine(view)).toContain("100 × 1000");
    fireEvent.change(width, { target: { value: "50" } });
    fireEvent.click(view.getByText("Redimensionar"));
    expect(sizeLine(view)).toBe("50 × 500 · PNG editado sin metadatos del original");
  });

  it("leaves the picture whole for a crop under 2 × 2, with an undo step taken", async () => {
    const { view } = await open(300, 300);
    fireEvent.click(view.getByText("Recortar"));
    const canvas = view.baseElement.querySelector("canvas")!;
    fireEvent.pointerDown(canvas, { clientX: 10, clientY: 10 });
    fireEvent.pointerMove(canvas, { clientX: 11, clientY: 50 });
    fireEvent.pointerUp(canvas);
    expect(sizeLine(view)).toContain("300 × 300");
    expect((view.getByText("Deshacer") as HTMLButtonElement).disabled).toBe(false);
    fireEvent.pointerDown(canvas, { clientX: 10, clientY: 10 });
    fireEvent.pointerMove(canvas, { clientX: 110, clientY: 60 });
    fireEvent.pointerUp(canvas);
    expect(sizeLine(view)).toContain("100 × 50");
  });

  it("saves the original when nothing changed and the edited PNG otherwise; a bad picture shows its notice", async () => {
    const { view } = await open(64, 64);
    await act(async () => fireEvent.click(view.getByLabelText("Descargar imagen")));
    expect(bridge.calls).toEqual([{ cmd: "intake_image_action", args: { id: "c1", attachment: "img1", action: "save", data: null } }]);
    expect(notice(view)).toBe("Imagen guardada; original conservado.");
    fireEvent.click(view.getByText("Mejorar luz"));
    await act(async () => fireEvent.click(view.getByLabelText("Descargar imagen")));
    const sent = bridge.calls[1].args.data as string;
    expect(JSON.parse(atob(sent))).toMatchObject({ w: 64, h: 64 });
    view.unmount();

    // Into the side panel: the edited picture goes with the tab, and the dialog closes.
    const { view: dialog, closed } = await open(32, 16);
    fireEvent.click(dialog.getByText("Mejorar luz"));
    fireEvent.click(dialog.getByText(/Abrir en el panel lateral/));
    const tab = useResourceTabs.getState().tabs.find((entry) => entry.id === "image-img1")!;
    expect(tab).toMatchObject({ kind: "image", title: "foto.png", image: { edited: true } });
    expect(closed.count).toBe(1);
    dialog.unmount();

    const broken = render(<ImageViewer chat="c1" image={{ id: "x", name: "rota.png", preview: "data:image/png;base64,@@" }} onClose={() => undefined} />);
    await settle();
    expect(broken.baseElement.querySelector(".image-viewer-notice")!.textContent).toBe("No se pudo abrir la imagen.");
    await act(async () => fireEvent.click(broken.getByLabelText("Descargar imagen")));
    expect(broken.baseElement.querySelector(".image-viewer-notice")!.textContent).toBe("Espera a que termine de cargar la imagen.");
    expect(bridge.calls).toHaveLength(2);
  });
});
