import { act, render } from "@testing-library/react";
import { useRef } from "react";
import { describe, expect, it } from "vitest";
import { holdListPlace, useHeldPlace } from "./heldPlace";

function List({ chat, pending, busy, card }: { chat: string; pending: boolean; busy: boolean; card: boolean }) {
  const list = useRef<HTMLDivElement>(null);
  const history = useRef<HTMLDivElement>(null);
  useHeldPlace(list, history, chat, pending, busy);
  return (
    <div ref={list}>
      <div ref={history} data-testid="history">
        {card && <button type="button">Permitir</button>}
      </div>
    </div>
  );
}

type State = { chat: string; pending: boolean; busy: boolean; card: boolean };
const start: State = { chat: "c1", pending: false, busy: false, card: true };

describe("the list's place held for the turn an approval resumes", () => {
  it("keeps the history's height from the press until the run that follows has ended, or the work ended without one", () => {
    const rows: Array<{ name: string; steps: Array<Partial<State>>; heldAfter: boolean[] }> = [
      {
        name: "the turn resumes and ends",
        steps: [{ busy: true }, { card: false }, { pending: true }, { pending: false }, { busy: false }],
        heldAfter: [true, true, true, false, false],
      },
      { name: "the decision fails: nothing resumes", steps: [{ busy: true }, { busy: false }], heldAfter: [true, false] },
      { name: "another chat is shown", steps: [{ busy: true }, { chat: "c2" }], heldAfter: [true, false] },
    ];
    for (const row of rows) {
      let state = start;
      const view = render(<List {...state} />);
      const history = view.getByTestId("history");
      Object.defineProperty(history, "offsetHeight", { configurable: true, get: () => 640 });
      act(() => holdListPlace(view.getByText("Permitir")));
      expect(history.style.minHeight, row.name).toBe("640px");
      row.steps.forEach((step, index) => {
        state = { ...state, ...step };
        view.rerender(<List {...state} />);
        expect(history.style.minHeight, `${row.name}, step ${index}`).toBe(row.heldAfter[index] ? "640px" : "");
      });
      view.unmount();
    }
  });
});
