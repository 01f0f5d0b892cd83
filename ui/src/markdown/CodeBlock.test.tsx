import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MarkdownMessage } from "./MarkdownMessage";
import { CODE_COPIED_MS } from "./CodeBlock";
import { clipboard } from "../clipboard";
import { setCatalogueLanguage } from "../i18n";
import { loadTexts } from "../texts";

describe("a code block's copy button", () => {
  const written: string[] = [];
  let refuse = false;
  beforeEach(() => {
    written.length = 0;
    refuse = false;
    vi.useFakeTimers();
    vi.spyOn(clipboard, "write").mockImplementation(async (text) => {
      if (refuse) throw new Error("denied");
      written.push(text);
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    setCatalogueLanguage("es");
  });

  const press = async (button: Element) => {
    await act(async () => {
      fireEvent.click(button);
      await Promise.resolve();
    });
  };

  it.each([
    ["a fence with a language", "Antes\n\n```python\nprint('hola')\nx = 1\n```\n", "print('hola')\nx = 1"],
    ["a fence without one", "```\nsin lenguaje\n```", "sin lenguaje"],
    ["a fence with blank lines inside", "~~~sh\necho uno\n\necho dos\n~~~", "echo uno\n\necho dos"],
  ])("copies %s without its fences, and says so for a moment", async (_, text, code) => {
    const { container } = render(<MarkdownMessage text={text} />);
    const button = container.querySelector(".code-block .code-copy")!;
    expect(button.getAttribute("aria-label")).toBe("Copiar código");
    await press(button);
    expect(written).toEqual([code]);
    expect(button.textContent).toBe("Copiado");
    await act(async () => vi.advanceTimersByTime(CODE_COPIED_MS));
    expect(button.getAttribute("aria-label")).toBe("Copiar código");
    expect(button.textContent).toBe("");
  });

  it("has one button per block and none on inline code, charts or diagrams", () => {
    const { container } = render(<MarkdownMessage text={"Usa `ls`.\n\n```js\na()\n```\n\n```ts\nb()\n```\n\n```chart\n{}\n```\n"} />);
    expect(container.querySelectorAll(".code-copy")).toHaveLength(2);
  });

  it("says in the person's language when the clipboard refuses", async () => {
    loadTexts();
    setCatalogueLanguage("en");
    refuse = true;
    const { container } = render(<MarkdownMessage text={"```\nx\n```"} />);
    const button = container.querySelector(".code-copy")!;
    expect(button.getAttribute("aria-label")).toBe("Copy code");
    await press(button);
    expect(button.textContent).toBe("Could not copy");
  });
});
