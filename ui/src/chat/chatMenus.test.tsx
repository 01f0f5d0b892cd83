// The chat's own menus close as the page's other menus do: on Escape and on a press on the top menu.
import { act, fireEvent, render } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installMenuClosing } from "../navigation/menuClosing";
import { ComposerControls, ConversationHeading, NewChatBar } from "./ChatChrome";
import { MessageActions } from "./MessageActions";

const noop = () => undefined;
const menuActions = new Proxy({}, { get: () => noop }) as never;

describe("the chat's menus", () => {
  let uninstall: () => void;
  beforeEach(() => {
    uninstall = installMenuClosing();
  });
  afterEach(() => uninstall());

  const menus: Array<[string, ReactElement, string]> = [
    [
      "the chat's options",
      <ConversationHeading chat="c1" title="Notas" railPressed={false} onRail={noop} folder="" working={false} folderDisabled={false} onFolder={noop} pinned={false} busy={false} pending={false} menu={menuActions} />,
      "Opciones de la conversación",
    ],
    ["the environment", <NewChatBar root={null} disabled={false} onFolder={noop} />, "⌂ Este equipo"],
    ["the intelligence", <ComposerControls draft="" contextFigure="—" contextOpen={false} onContext={noop} mode="Ask" modeDisabled={false} onMode={noop} />, "Automático"],
    ["a message's options", <MessageActions chat="c1" index={1} text="Hola" assistant disabled={false} onVote={noop} onFork={noop} />, "Más opciones"],
  ];

  it.each(menus)("%s closes on Escape and on a press on the top menu", (_name, element, toggleText) => {
    const view = render(
      <>
        <details data-menu="" className="top-menu">
          <summary>Archivo</summary>
        </details>
        {element}
      </>,
    );
    const toggle = () => view.getByRole("button", { name: toggleText });
    const presses: Array<[string, () => void]> = [
      ["Escape", () => fireEvent.keyDown(document, { key: "Escape" })],
      ["the top menu", () => fireEvent.pointerDown(view.getByText("Archivo"))],
    ];
    for (const [what, press] of presses) {
      fireEvent.click(toggle());
      expect(toggle().getAttribute("aria-expanded"), what).toBe("true");
      act(press);
      expect(toggle().getAttribute("aria-expanded"), what).toBe("false");
    }
  });
});

describe("the chat heading's Eliminar", () => {
  const heading = (pending: boolean, trash: () => void) => (
    <ConversationHeading chat="c1" title="Notas" railPressed={false} onRail={noop} folder="" working={false} folderDisabled={false} onFolder={noop} pinned={false} busy={false} pending={pending} menu={{ ...(menuActions as object), trash } as never} />
  );

  it.each([
    ["idle", false, 1, undefined],
    ["answering", true, 0, "Detén la respuesta o la misión para eliminar este chat"],
  ])("while %s: deletes, or says why it waits", (_name, pending, calls, why) => {
    let deleted = 0;
    const view = render(heading(pending, () => (deleted += 1)));
    fireEvent.click(view.getByRole("button", { name: "Opciones de la conversación" }));
    const item = view.getByRole("menuitem", { name: /^Eliminar/ });
    expect(item.getAttribute("title") ?? undefined).toBe(why);
    fireEvent.click(item);
    expect(deleted).toBe(calls);
  });
});
