import { act, fireEvent, render } from "@testing-library/react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeObserver } from "../testing/fakeIntersectionObserver";
import { ListControlsContext, MessageNode, useListBlocked, useListControls, useSetAside } from "./listControls";

const presses: number[] = [];

function Control({ index }: { index: number }) {
  const [blocked, unlessBlocked] = useListBlocked();
  return (
    <button type="button" disabled={blocked} onClick={unlessBlocked(() => presses.push(index))}>
      {index}
    </button>
  );
}

function Message({ index }: { index: number }) {
  const node = useRef<HTMLElement>(null);
  const aside = useSetAside(node);
  return (
    <article ref={node} id={`message-${index}`} data-aside={aside}>
      <MessageNode.Provider value={node}>
        <Control index={index} />
      </MessageNode.Provider>
    </article>
  );
}

let setBlocked: (blocked: boolean) => void = () => {};
function List() {
  const list = useRef<HTMLDivElement>(null);
  const [blocked, set] = useState(false);
  setBlocked = set;
  const controls = useListControls(list, blocked);
  return (
    <div ref={list}>
      <ListControlsContext.Provider value={controls}>
        <Message index={0} />
        <Message index={1} />
        <Control index={9} />
      </ListControlsContext.Provider>
    </div>
  );
}

afterEach(() => {
  vi.unstubAllGlobals();
  FakeObserver.made = [];
  presses.length = 0;
});

describe("the controls of the list's messages", () => {
  it("follow the list's state near the view, take it up as they come near, and do nothing when pressed while it refuses", () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    const view = render(<List />);
    const disabled = () => [...view.container.querySelectorAll("button")].map((button) => button.disabled);
    const observer = FakeObserver.made[0];
    expect([...observer.observed].map((node) => node.id)).toEqual(["message-0", "message-1"]);
    // Message 0 near the view, message 1 far from it; the control outside the messages always follows.
    act(() =>
      observer.callback([
        { isIntersecting: true, target: view.container.querySelector("#message-0")! },
        { isIntersecting: false, target: view.container.querySelector("#message-1")! },
      ]),
    );
    act(() => setBlocked(true));
    expect(disabled()).toEqual([true, false, true]);
    fireEvent.click(view.getByText("1"));
    expect(presses).toEqual([]);
    act(() => observer.fire([view.container.querySelector("#message-1")!]));
    expect(disabled()).toEqual([true, true, true]);

    act(() => observer.callback([{ isIntersecting: false, target: view.container.querySelector("#message-0")! }]));
    act(() => setBlocked(false));
    expect(disabled()).toEqual([true, false, false]);
    fireEvent.click(view.getByText("1"));
    expect(presses).toEqual([1]);
    view.unmount();
    expect(observer.observed.size).toBe(0);
  });

  it("set a drawn message aside at the height it had as it goes far from the view, and back as it comes near", () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    const view = render(<List />);
    const message = view.container.querySelector<HTMLElement>("#message-1")!;
    Object.defineProperty(message, "offsetHeight", { get: () => 420 });
    const observer = FakeObserver.made[0];
    expect(message.dataset.aside).toBeUndefined();
    act(() => observer.callback([{ isIntersecting: false, target: message }]));
    expect(message.dataset.aside).toBe("420");
    act(() => observer.fire([message]));
    expect(message.dataset.aside).toBeUndefined();

    // Its control taken by Tab, before the observer tells that it is far or before what it told is
    // drawn: it stays drawn.
    view.getByText("1").focus();
    act(() => observer.callback([{ isIntersecting: false, target: message }]));
    expect(message.dataset.aside).toBeUndefined();
    view.getByText("9").focus();
    act(() => {
      observer.callback([{ isIntersecting: false, target: message }]);
      view.getByText("1").focus();
    });
    expect(message.dataset.aside).toBeUndefined();
    expect(document.activeElement).toBe(view.getByText("1"));
  });

  it("follow the list's state everywhere where nothing tells what is near", () => {
    const view = render(<List />);
    act(() => setBlocked(true));
    expect([...view.container.querySelectorAll("button")].every((button) => button.disabled)).toBe(true);
  });

  // The list's state given by its parent; a probe drawn before it, whose effect runs after each
  // drawing is committed and before the effects of the list's controls: it presses the control
  // whenever it finds it shown taking presses.
  const seen: Array<{ shown: string; taken: boolean }> = [];
  function Probe({ blocked }: { blocked: boolean }) {
    useEffect(() => {
      const button = document.querySelector<HTMLButtonElement>("button");
      if (!button) return;
      const before = presses.length;
      if (!button.disabled) fireEvent.click(button);
      seen.push({ shown: button.disabled ? "refusing" : "taking", taken: presses.length > before });
    }, [blocked]);
    return null;
  }
  function Given({ blocked, children }: { blocked: boolean; children?: ReactNode }) {
    const list = useRef<HTMLDivElement>(null);
    const controls = useListControls(list, blocked);
    return (
      <>
        <Probe blocked={blocked} />
        <div ref={list}>
          <ListControlsContext.Provider value={controls}>{children}</ListControlsContext.Provider>
        </div>
      </>
    );
  }

  it("take a press whenever they are shown taking presses, also when drawn in the drawing that makes the list refuse them", () => {
    const view = render(<Given blocked={false} />);
    const control = <Control index={4} />;
    for (const blocked of [true, false, true]) view.rerender(<Given blocked={blocked}>{control}</Given>);
    expect(seen.length).toBe(3);
    expect(seen.filter((probe) => probe.shown === "taking" && !probe.taken)).toEqual([]);
    expect((view.getByText("4") as HTMLButtonElement).disabled).toBe(true);
  });
});
