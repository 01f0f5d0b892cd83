import { createEvent, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { setCatalogueLanguage, type Locale } from "../i18n";
import { loadTexts } from "../texts";
import type { ChatMessage } from "../stores/chat";
import { PositionBar } from "./PositionBar";

beforeAll(() => loadTexts());
afterEach(() => setCatalogueLanguage("es"));

const FIXED_REPLY = "Preparé las operaciones. Revisa los cambios y decide en las tarjetas de autorización.";

describe("the position bar's marks", () => {
  // A mark's tooltip tells the back-end's own reply in the interface's language; the person's words
  // stay as written.
  it.each([
    ["en", "I prepared the operations. Review the changes and decide on the approval cards."],
    ["pt-BR", "Preparei as operações. Revise as alterações e decida nos cartões de autorização."],
    ["es", FIXED_REPLY],
  ] as Array<[Locale, string]>)("in %s", (locale, reply) => {
    setCatalogueLanguage(locale);
    const messages = [
      { role: "user", content: FIXED_REPLY },
      { role: "assistant", content: FIXED_REPLY },
    ] as ChatMessage[];
    const { container } = render(<PositionBar messages={messages} onJump={() => undefined} />);
    expect([...container.querySelectorAll("button[title]")].map((mark) => mark.getAttribute("title"))).toEqual([FIXED_REPLY, reply]);
  });
});

describe("Shift+Tab out of the position bar", () => {
  const messages = [{ role: "user", content: "a" }, { role: "assistant", content: "b" }] as ChatMessage[];
  it.each([
    ["the list took the focus itself", true, true],
    ["the page's own order goes on", false, false],
  ])("when %s", (_, took, prevented) => {
    const backOut = vi.fn(() => took);
    const { container } = render(<PositionBar messages={messages} onJump={() => undefined} onBackOut={backOut} />);
    const mark = container.querySelector<HTMLElement>('[data-mark="1"]')!;
    const event = createEvent.keyDown(mark, { key: "Tab", shiftKey: true });
    fireEvent(mark, event);
    expect(backOut).toHaveBeenCalledTimes(1);
    expect(event.defaultPrevented).toBe(prevented);
    // A plain Tab leaves the bar as the page orders it.
    fireEvent.keyDown(mark, { key: "Tab" });
    expect(backOut).toHaveBeenCalledTimes(1);
  });
});
