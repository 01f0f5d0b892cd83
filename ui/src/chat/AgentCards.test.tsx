import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ApprovalCards, OperationCard } from "./AgentCards";
import type { AgentOperation } from "./agentControls";
import { GIVE_ROOM_BACK, type RoomRequest } from "./decidedRoom";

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
  // The cards in a list that leaves 40 px of each room it is asked for, and records the requests.
  const List = ({ operations, running }: { operations: AgentOperation[]; running: boolean }) => (
    <div
      ref={(node) => {
        node?.addEventListener(GIVE_ROOM_BACK, (event) => {
          const request = (event as CustomEvent<RoomRequest>).detail;
          asked.push({ ...request });
          request.height = 40;
          (event.target as HTMLElement).style.height = "40px";
        });
      }}
    >
      <ApprovalCards operations={operations} running={running} disabled={false} onDecide={() => {}} />
    </div>
  );
  const asked: RoomRequest[] = [];

  it("asks the list for the room where the card was, off the press, and keeps none once a run is under way", () => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(231);
    const view = render(<List operations={[write("uno"), write("dos")]} running={false} />);
    fireEvent.click(screen.getAllByText("Permitir")[0], { detail: 1, clientY: 471 });
    view.rerender(<List operations={[write("uno", "COMPLETED"), write("dos")]} running={false} />);
    expect(asked).toEqual([{ avoid: 471, height: 231 }]);
    const room = () => view.container.querySelector<HTMLElement>(".approval-gap");
    expect(room()?.style.height).toBe("40px");
    view.rerender(<List operations={[write("uno", "COMPLETED"), write("dos")]} running={false} />);
    expect(room()?.style.height).toBe("40px");
    view.rerender(<List operations={[write("uno", "COMPLETED"), write("dos")]} running />);
    expect(room()).toBeNull();
    expect(view.container.querySelectorAll(".approval-card")).toHaveLength(1);
    vi.restoreAllMocks();
  });
});
