// What the gateway and folder commands answer, as far as the older views read it.
import type { ConnectionStatus, PolicyState } from "../contract/results";

export type ProviderStatus = { provider: string; name?: string; connection_status?: ConnectionStatus };
export type ModelStatus = { connected?: boolean; profile?: { provider?: string; model_id?: string } };

export type Eligibility = Record<string, unknown> & { selection_error?: string | null };

export type GatewaySnapshot = {
  eligibility?: Eligibility;
  providers?: ProviderStatus[];
  models?: ModelStatus[];
  policy_state?: PolicyState;
  policy?: { workspace?: string; version?: number; retain?: boolean };
  [field: string]: unknown;
};

export type RouteDecision = Record<string, unknown> & { provider?: string; model?: string };

export type GatewayResult = {
  content?: string;
  decision?: RouteDecision;
  verification?: string;
  trace_id?: number | string;
  duration_ms?: number;
  usage?: Record<string, unknown>;
  structured?: unknown;
};

/** One message of a governed request's channel. */
export type { GatewayEvent } from "../contract/backend";

export type FolderGrant = { id: string; path: string; access?: string };
export type FolderEntry = { name: string; path: string; directory: boolean; bytes?: number };
export type RepositoryFacts = {
  branch?: string;
  head?: string;
  status?: string;
  history?: string;
  worktrees?: string;
  diff?: string;
};
