// The subagents a conversation delegated to, gathered from the agent journal's events.
import type { Capability, DelegateRole, OperationStatus, SpecialistStatus } from "../contract/backend";

export type SubagentOperation = {
  id: string;
  capability: Capability;
  path: string;
  query: string;
  /** The operation's status, empty when its record tells none. */
  status: OperationStatus | "";
  summary: string;
  requested: number;
  duration_ms: number;
};

export type SubagentEntry = {
  id: string;
  role: string;
  task: string;
  /** The specialist's status, "UNKNOWN" when its event tells none. */
  status: SpecialistStatus | "UNKNOWN";
  result: string;
  operations: SubagentOperation[];
  grants: string[];
  duration?: number;
  started: number;
};

type Fields = Record<string, unknown>;
const fields = (value: unknown): Fields => (value && typeof value === "object" && !Array.isArray(value) ? (value as Fields) : {});
const text = (value: unknown): string => (typeof value === "string" ? value : "");
const number = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function roleLabel(role: string): string {
  if (role === ("research" satisfies DelegateRole)) return "Investigación";
  if (role === ("developer" satisfies DelegateRole)) return "Desarrollo";
  if (role === ("critic" satisfies DelegateRole)) return "Revisión";
  return "Subagente";
}

function readOperations(value: unknown[]): SubagentOperation[] {
  return value.map((item) => {
    const operation = fields(item);
    return {
      id: text(operation.id),
      capability: text(operation.capability) as Capability,
      path: text(operation.path),
      query: text(operation.query),
      status: text(operation.status) as OperationStatus | "",
      summary: text(operation.summary),
      requested: number(operation.requested),
      duration_ms: number(operation.duration_ms),
    };
  });
}

/** The place of a specialist's task in its delegation: the number that ends its agent id
 * ("agent-{start}-{task}"), or none when the id has another form. */
function taskIndex(id: string): number | undefined {
  const found = /-(\d+)$/.exec(id);
  return found ? Number(found[1]) : undefined;
}

/** One entry per subagent of the chat; later events update it. Delegations keep the order in which
 * they first appeared, and the specialists of one delegation the order of its tasks, so that two
 * started together keep their places whichever announced itself first. */
export function collectSubagents(events: unknown, chat: string): SubagentEntry[] {
  const agents = new Map<string, SubagentEntry>();
  const delegations = new Map<string, number>();
  const places = new Map<string, { delegation: number; task: number }>();
  for (const item of Array.isArray(events) ? events : []) {
    if (!item || typeof item !== "object") continue;
    const event = item as Fields;
    if (event.conversation_id !== chat || event.capability !== "subagent") continue;
    const details = fields(event.safe_details);
    const id = text(details.agent_id);
    if (!id) continue;
    const result = fields(details.result);
    const previous = agents.get(id);
    if (!previous) {
      const mission = text(details.mission_id);
      // Without a delegation an agent stands alone, in the order it appeared.
      const key = mission ? `mission:${mission}` : `agent:${id}`;
      if (!delegations.has(key)) delegations.set(key, delegations.size);
      places.set(id, { delegation: delegations.get(key)!, task: mission ? (taskIndex(id) ?? 0) : 0 });
    }
    let summary = text(result.result) || text(result.error);
    if (!summary) summary = (previous?.result ?? "") + text(result.result_delta);
    const grants = Array.isArray(result.capability_grants) && result.capability_grants.length > 0
      ? result.capability_grants.filter((grant): grant is string => typeof grant === "string")
      : previous?.grants ?? [];
    agents.set(id, {
      id,
      role: text(details.role),
      task: text(details.task),
      status: (text(event.execution_status) || "UNKNOWN") as SubagentEntry["status"],
      result: summary,
      operations: Array.isArray(result.operations) ? readOperations(result.operations) : previous?.operations ?? [],
      grants,
      duration: typeof result.duration_ms === "number" ? result.duration_ms : undefined,
      started: previous?.started || number(event.timestamp),
    });
  }
  const place = (agent: SubagentEntry) => places.get(agent.id)!;
  return [...agents.values()].sort((a, b) => place(a).delegation - place(b).delegation || place(a).task - place(b).task);
}

export function subagentStatusText(status: SubagentEntry["status"]): string {
  if (status === "RUNNING") return "Trabajando";
  if (status === "COMPLETED") return "Finalizado";
  if (status === "FAILED") return "Falló";
  return "Estado sin confirmar";
}
