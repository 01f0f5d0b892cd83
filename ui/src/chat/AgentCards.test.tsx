import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApprovalCards, OperationCard } from "./AgentCards";
import type { AgentOperation } from "./agentControls";
import { GIVE_ROOM_BACK, type RoomRequest } from "./decidedRoom";
import { HOLD_LIST_PLACE } from "./heldPlace";

const operation = (result: unknown): AgentOperation => ({
  id: "op-1",
  status: "COMPLETED",
  proposal: { capability: "write_file", path: "notas.txt" },
  duration_ms: 40,
  result,
});

describe("the operation card's receipt", () => {
  it.each([
    ["no result", undefined],
    ["a null result", null],
  ])("offers no receipt for %s", (_, result) => {
    const { container } = render(<OperationCard operation={operation(result)} disabled={false} onOpen={() => {}} onUndo={() => {}} />);
    expect(screen.queryByText("Ver recibo")).toBeNull();
    expect(container.textContent).not.toContain("null");
  });

  it("shows the result it has as indented JSON", () => {
    const { container } = render(
      <OperationCard operation={operation({ path: "notas.txt", bytes: 4 })} disabled={false} onOpen={() => {}} onUndo={() => {}} />,
    );
    expect(screen.getByText("Ver recibo")).toBeTruthy();
    expect(container.querySelector(".operation-receipt pre")!.textContent).toBe('{\n  "path": "notas.txt",\n  "bytes": 4\n}');
  });
});

describe("the room of an approval card decided while others wait", () => {
  const write = (id: string, status: AgentOperation["status"] = "PENDING"): AgentOperation => ({ id, status, proposal: { capability: "write_file", path: `${id}.txt` } });
  type Shown = { operations: AgentOperation[]; running?: boolean; followed?: boolean };
  // The cards in a list that leaves 40 px of each room it is asked for, and records the requests:
  // for a room, or to hold its height.
  const asked: Array<RoomRequest | "hold"> = [];
  const List = ({ operations, running = false, followed = false }: Shown) => (
    <div
      ref={(node) => {
        node?.addEventListener(GIVE_ROOM_BACK, (event) => {
          const request = (event as CustomEvent<RoomRequest>).detail;
          asked.push({ ...request });
          request.height = 40;
          (event.target as HTMLElement).style.height = "40px";
        });
        node?.addEventListener(HOLD_LIST_PLACE, () => asked.push("hold"));
      }}
    >
      <ApprovalCards operations={operations} running={running} followed={followed} disabled={false} onDecide={() => {}} />
    </div>
  );
  const rooms = (view: ReturnType<typeof render>) => [...view.container.querySelectorAll<HTMLElement>(".approval-gap")].map((room) => room.style.height);
  const cards = (view: ReturnType<typeof render>) => view.container.querySelectorAll(".approval-card").length;
  beforeEach(() => {
    asked.length = 0;
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(231);
  });
  afterEach(() => vi.restoreAllMocks());

  it("asks the list for the room where the card was, off the press, and keeps none once a run is under way", () => {
    const view = render(<List operations={[write("uno"), write("dos")]} />);
    fireEvent.click(screen.getAllByText("Permitir")[0], { detail: 1, clientY: 471 });
    view.rerender(<List operations={[write("uno", "COMPLETED"), write("dos")]} />);
    expect(asked).toEqual([{ avoid: 471, height: 231 }]);
    expect(rooms(view)).toEqual(["40px"]);
    view.rerender(<List operations={[write("uno", "COMPLETED"), write("dos")]} />);
    expect(rooms(view)).toEqual(["40px"]);
    view.rerender(<List operations={[write("uno", "COMPLETED"), write("dos")]} running />);
    expect([rooms(view), cards(view)]).toEqual([[], 1]);
  });

  it.each<[string, boolean, Array<RoomRequest | "hold">, string[]]>([
    ["of the latest turn holds the list's height for the turn it resumes", false, ["hold"], []],
    ["of a turn later turns follow leaves its room as the others do", true, [{ avoid: 300, height: 231 }], ["40px"]],
  ])("the last card decided %s", (_name, followed, requests, left) => {
    const view = render(<List operations={[write("uno")]} followed={followed} />);
    fireEvent.click(screen.getByText("Permitir"), { detail: 1, clientY: 300 });
    view.rerender(<List operations={[]} followed={followed} />);
    expect([asked, rooms(view), cards(view)]).toEqual([requests, left, 0]);
  });
});
