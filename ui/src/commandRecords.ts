// The named records and names that commands take as arguments, in the object form the back-end
// reads (it also reads each record as an array of its fields; the interface sends objects only).
// Fields marked optional may be left out; those that also take null read null as left out.
import type { AgentMode, GatewayKind, GatewayMode, Privacy, ProviderName } from "./contract/backend";
import type { StepStatus } from "./missions/phases";

export type { AgentMode, ProviderName };

/** A screen area in the window's pixels. */
export type Bounds = { x: number; y: number; width: number; height: number };

/** One thing the agent is asked to do inside the chat's authorised folder. */
export type Proposal = { capability: string; path?: string; text?: string; query?: string };

/** One stage of a mission plan: what it submits and the stages it waits for. */
export type PlannedStep = {
  id: string;
  dependencies?: string[];
  proposal: Proposal;
  operation?: string | null;
  status?: StepStatus;
};

/** Run-time rules of one stage of a plan: whether it runs, fields filled from earlier results, retries. */
export type FlowControl = {
  step: string;
  condition?: { source: string; pointer: string; equals: unknown; negate?: boolean } | null;
  bindings?: Array<{ field: string; source: string; pointer: string; prefix?: string; suffix?: string }>;
  retry?: { max_attempts: number } | null;
};

/** The policy of one gateway workspace; every field is required. */
export type GatewayPolicy = {
  workspace: string;
  version: number;
  privacy: Privacy;
  allowed_providers: ProviderName[];
  allowed_regions: string[];
  budget_micro_usd: number;
  reserved_micro_usd: number;
  retain: boolean;
  allow_fallback: boolean;
};

/** One governed answer asked of a provider model. */
export type GatewayRequest = {
  workspace: string;
  session: string;
  request_id: string;
  message: string;
  mode: GatewayMode;
  manual_model?: string | null;
  kind: GatewayKind;
  file?: string | null;
  root_id?: string | null;
};
