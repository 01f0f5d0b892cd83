import { act, fireEvent, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], save: [] as Array<string | null> }));
vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof import("../../bridge")>()),
  invokeCommand: (await import("../../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (cmd === "vertex_media_read") {
      return args.media === "gone" ? Promise.reject(commandFailed("Medio no disponible")) : Promise.resolve({ data: btoa("PNGDATA"), mime: "image/png" });
    }
    const outcome = bridge.save.shift();
    return outcome ? Promise.reject(outcome) : Promise.resolve(null);
  }),
}));

import { MediaGallery } from "./MediaGallery";
import { commandFailed } from "../../testing/failures";

beforeEach(() => {
  bridge.calls = [];
  URL.createObjectURL = vi.fn(() => `blob:kavro/${Math.random()}`);
});

describe("MediaGallery", () => {
  it("reads each media once per page, zooms a picture and saves it, quietly when the dialog is cancelled", async () => {
    const items = [
      { id: "m1", kind: "image", prompt: "Un faro al amanecer" },
      { id: "v1", kind: "video", meta: { seconds: 8, aspect_ratio: "16:9" } },
      { id: "gone", kind: "image" },
      { id: "media-import-1", kind: "image", prompt: "", meta: { name: "foto de playa.png" } },
    ];
    const view = render(<MediaGallery chat="c1" items={items} />);
    await act(async () => undefined);
    const cards = () => [...view.container.querySelectorAll(".media-card")];
    expect(cards()[0].querySelector("img")!.getAttribute("alt")).toBe("Un faro al amanecer");
    expect(cards()[1].querySelector("video")!.getAttribute("aria-label")).toBe("Video generado");
    expect(cards()[1].querySelector("figcaption span")!.textContent).toBe("8 s · 16:9");
    expect(cards()[2].querySelector(".media-error")!.textContent).toBe("Medio no disponible");
    // A picture a message imported from an export is named by the export's name, not as generated.
    expect(cards()[3].querySelector("img")!.getAttribute("alt")).toBe("Imagen importada: foto de playa.png");

    fireEvent.click(view.getAllByLabelText("Ampliar imagen")[0]);
    expect(cards()[0].className).toBe("media-card zoomed");
    expect(view.getByLabelText("Reducir imagen")).toBeTruthy();

    const save = () => cards()[0].querySelector("figcaption button")!;
    bridge.save = [null, "Guardado cancelado", "No se pudo guardar el medio"];
    await act(async () => fireEvent.click(save()));
    expect(save().textContent).toBe("Guardado");
    await act(async () => fireEvent.click(save()));
    expect(save().textContent).toBe("Guardar como…");
    await act(async () => fireEvent.click(save()));
    expect(save().textContent).toBe("No se pudo guardar el medio");

    view.unmount();
    bridge.calls = [];
    render(<MediaGallery chat="c1" items={items.slice(0, 1)} />);
    await act(async () => undefined);
    expect(bridge.calls).toEqual([]);
  });
});
