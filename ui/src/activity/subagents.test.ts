import { describe, expect, it } from "vitest";
import { collectSubagents, roleLabel } from "./subagents";

const event = (details: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
  conversation_id: "c1",
  capability: "subagent",
  execution_status: "RUNNING",
  timestamp: 100,
  safe_details: { agent_id: "a1", role: "research", task: "Buscar precios", ...details },
  ...extra,
});

describe("collectSubagents", () => {
  it("accumulates result pieces until a full result replaces them, keeping the first start", () => {
    const events = [
      event({ result: { result_delta: "Pri" } }),
      event({ result: { result_delta: "mero" } }, { timestamp: 200 }),
      event({ result: { operations: [{ id: "o1", capability: "web_read", requested: 150, extra: 1 }], capability_grants: ["read_file"] } }),
    ];
    let [agent] = collectSubagents(events, "c1");
    expect(agent).toMatchObject({ id: "a1", result: "Primero", started: 100, status: "RUNNING", grants: ["read_file"] });
    expect(agent.operations).toEqual([
      { id: "o1", capability: "web_read", path: "", query: "", status: "", summary: "", requested: 150, duration_ms: 0 },
    ]);
    events.push(event({ result: { result: "Informe final", duration_ms: 4200, capability_grants: [] } }, { execution_status: "COMPLETED" }));
    [agent] = collectSubagents(events, "c1");
    expect(agent).toMatchObject({ result: "Informe final", status: "COMPLETED", duration: 4200, grants: ["read_file"] });
    expect(agent.operations).toHaveLength(1);
  });

  it("keeps agents in order of first appearance and skips other chats, capabilities and unnamed agents", () => {
    const events = [
      event({ agent_id: "b", role: "critic" }),
      event({ agent_id: "a", role: "developer" }, { execution_status: undefined }),
      event({ agent_id: "b", role: "critic" }, { execution_status: "FAILED" }),
      event({ agent_id: "" }),
      event({}, { conversation_id: "c2" }),
      event({}, { capability: "web_read" }),
      null,
      "texto",
    ];
    expect(collectSubagents(events, "c1").map((agent) => [agent.id, agent.status])).toEqual([
      ["b", "FAILED"],
      ["a", "UNKNOWN"],
    ]);
    expect(collectSubagents({ not: "a list" }, "c1")).toEqual([]);
  });

  it("lists the specialists of a delegation in the order of its tasks, whichever announced itself first", () => {
    const specialist = (agent: string, mission: string, role: string, timestamp: number) =>
      event({ agent_id: agent, mission_id: mission, role }, { timestamp });
    const events = [
      specialist("agent-1700000000031-1", "delegation-1", "research", 10),
      specialist("agent-1700000000030-0", "delegation-1", "critic", 11),
      specialist("agent-1700000000031-1", "delegation-1", "research", 12),
      specialist("agent-1700000009001-1", "delegation-2", "developer", 20),
      specialist("agent-1700000009000-0", "delegation-2", "research", 21),
    ];
    expect(collectSubagents(events, "c1").map((agent) => [agent.id, agent.role])).toEqual([
      ["agent-1700000000030-0", "critic"],
      ["agent-1700000000031-1", "research"],
      ["agent-1700000009000-0", "research"],
      ["agent-1700000009001-1", "developer"],
    ]);
  });

  it.each([
    ["research", "Investigación"],
    ["developer", "Desarrollo"],
    ["critic", "Revisión"],
    ["otro", "Subagente"],
  ])("labels the role %s as %s", (role, label) => {
    expect(roleLabel(role)).toBe(label);
  });
});
