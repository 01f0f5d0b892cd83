import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApprovalCards, OperationCard } from "./AgentCards";
import type { AgentOperation } from "./agentControls";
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

describe("an approval card decided while others wait", () => {
  const write = (id: string, status: AgentOperation["status"] = "PENDING", diff?: string): AgentOperation => ({
    id,
    status,
    proposal: { capability: "write_file", path: `${id}.txt` },
    diff,
  });
  type Shown = { records: AgentOperation[]; running?: boolean; followed?: boolean; deciding?: boolean };
  // The cards of a turn as the list draws them: the waiting ones among the chat's operations. The
  // list records each hold of its height asked.
  const holds: string[] = [];
  const onHold = () => holds.push("hold");
  const List = ({ records, running = false, followed = false, deciding = false }: Shown) => (
    <div ref={(node) => node?.addEventListener(HOLD_LIST_PLACE, onHold)}>
      <ApprovalCards
        operations={records.filter((record) => record.status === "PENDING")}
        records={records}
        running={running}
        followed={followed}
        disabled={deciding}
        onDecide={() => {}}
      />
    </div>
  );
  // Each place drawn: a waiting card by its file, a decided one by its file and what it says.
  const drawn = (view: ReturnType<typeof render>) =>
    [...view.container.querySelectorAll<HTMLElement>("section")].map((card) => {
      const file = card.querySelector(".approval-target")!.textContent;
      return card.classList.contains("approval-card") ? file : `${file}: ${card.querySelector(".approval-decision")?.textContent}`;
    });
  beforeEach(() => {
    holds.length = 0;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 600, 231));
  });
  afterEach(() => vi.restoreAllMocks());

  it.each<[string, AgentOperation["status"], string]>([
    ["allowed and written", "COMPLETED", "Permitido"],
    ["allowed, its write failed", "FAILED", "Permitido"],
    ["refused", "DENIED", "Rechazado"],
    ["expired meanwhile", "EXPIRED", "Caducado"],
  ])("stays where it stood, as tall as it was, drawn %s, while the others wait", (_name, status, label) => {
    const view = render(<List records={[write("uno"), write("dos", "PENDING", "+dos"), write("tres")]} />);
    const card = view.container.querySelectorAll("section")[1] as HTMLElement;
    fireEvent.click(card.querySelector("summary")!);
    fireEvent.click(screen.getAllByText("Permitir")[1], { detail: 1, clientY: 471 });
    view.rerender(<List records={[write("uno"), write("dos", status, "+dos"), write("tres")]} />);
    expect(drawn(view)).toEqual(["uno.txt", `dos.txt: ${label}`, "tres.txt"]);
    // The same element: its opened changes stay open, its height held; no button left in it.
    expect(view.container.querySelectorAll("section")[1]).toBe(card);
    expect([card.style.minHeight, card.querySelector("details")!.open, card.querySelectorAll("button").length]).toEqual(["231px", true, 0]);
  });

  it("keeps the focus of the key that decided it", () => {
    const view = render(<List records={[write("uno"), write("dos")]} />);
    const allow = screen.getAllByText("Permitir")[0];
    allow.focus();
    fireEvent.click(allow, { detail: 0 });
    view.rerender(<List records={[write("uno", "COMPLETED"), write("dos")]} />);
    expect(document.activeElement).toBe(view.container.querySelector(".approval-decided"));
  });

  // Each row: what follows the last decision of a turn, step by step, and the places drawn after
  // each step; whether the press asked the list to hold its height.
  it.each<[string, boolean, Array<[Partial<Shown>, string[]]>, string[]]>([
    [
      "the latest turn: it stays through the decision's work until the run it resumes is under way",
      false,
      [
        [{ deciding: true }, ["uno.txt: Permitido", "dos.txt: Rechazado"]],
        [{ deciding: true, running: true }, []],
        [{}, []],
      ],
      ["hold"],
    ],
    ["the latest turn, nothing resumed: it goes as the decision's work ends", false, [[{ deciding: true }, ["uno.txt: Permitido", "dos.txt: Rechazado"]], [{}, []]], ["hold"]],
    [
      "a turn later turns follow: it stays until a run of the chat is under way",
      true,
      [
        [{ followed: true }, ["uno.txt: Permitido", "dos.txt: Rechazado"]],
        [{ followed: true, running: true }, []],
      ],
      [],
    ],
  ])("once nothing of %s", (_name, followed, steps, held) => {
    const view = render(<List records={[write("uno"), write("dos")]} followed={followed} />);
    fireEvent.click(screen.getAllByText("Permitir")[0], { detail: 1, clientY: 300 });
    view.rerender(<List records={[write("uno", "COMPLETED"), write("dos")]} followed={followed} />);
    fireEvent.click(screen.getByText("Rechazar"), { detail: 1, clientY: 300 });
    for (const [shown, places] of steps) {
      view.rerender(<List records={[write("uno", "COMPLETED"), write("dos", "DENIED")]} {...shown} />);
      expect(drawn(view)).toEqual(places);
    }
    expect(holds).toEqual(held);
  });
});
