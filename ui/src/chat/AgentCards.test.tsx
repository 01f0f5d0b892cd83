import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { OperationCard } from "./AgentCards";
import type { AgentOperation } from "./agentControls";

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
