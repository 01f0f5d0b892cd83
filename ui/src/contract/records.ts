// The records the commands take and answer, as the page reads and sends them. The bridge and the
// generated contract name these; the stores and views that use them import them from here, so that
// nothing here depends on a view.
import type {
  AttachmentStatus,
  Capability,
  ConnectionStatus,
  GatewayKind,
  GatewayMode,
  MessageRole,
  MessageStatus,
  MissionStatus,
  OperationStatus,
  PlanOperationStatus,
  PlanStepStatus,
  PolicyState,
  Privacy,
  ProviderName,
  StepOwnStatus,
  StoreChanges,
  TurnVerification,
} from "./backend";

// The chat store's records.

export type ChatMessage = {
  role?: MessageRole;
  content?: unknown;
  status?: MessageStatus;
  verification?: TurnVerification;
  presentation?: { chat_summary?: string } | null;
  [key: string]: unknown;
};
/** The versions a chat set aside, beside its shown path (`messages`); absent with one version. */
export type Versions = { forks: Fork[] };
/** At the person's message `at` of the path: versions 1..m in the order made, `shown` on the path. */
export type Fork = { at: number; shown: number; set_aside: Tail[] };
/** A version set aside: the messages from its fork's `at` on, with the forks inside them. */
export type Tail = { version: number; messages: ChatMessage[]; forks: Fork[]; compaction?: unknown };
export type Conversation = { id: string; name?: string; messages?: ChatMessage[]; versions?: Versions };
export type Snapshot = {
  conversations?: Conversation[];
  selected?: string;
  consent?: boolean;
  retain?: boolean;
  chat_metadata?: Record<string, Record<string, unknown>>;
  [key: string]: unknown;
};

/** A window's read of the store: everything, or what changed after the save it asked from. */
export type StoreRead = Omit<StoreChanges, "conversations" | "chat_metadata"> & {
  conversations: Conversation[];
  chat_metadata: Record<string, Record<string, unknown>>;
};

// The agent journal's records, as the chat's side data reads them.

export type Operation = {
  id: string;
  proposal?: { capability?: Capability; path?: string; query?: string; text?: string } | null;
  status?: OperationStatus;
  result?: unknown;
  diff?: string;
  duration_ms?: number;
  requested?: number;
};

/** An operation line of a plan or a mission: the back-end's status for a plan's lines; a mission's stages also show skipped and pending ones. */
export type OpLineStatus = PlanOperationStatus | "skipped" | "pending";
export type OpLine = { text: string; status: OpLineStatus };
/** A stage's status: its own until its operation is submitted, then the operation's. */
export type StepStatus = StepOwnStatus | OperationStatus;
export type MissionStep = {
  id: string;
  proposal?: { capability?: Capability; path?: string; query?: string } | null;
  operation?: string | null;
  status?: StepStatus;
  title?: string;
};
export type Mission = { id: string; status?: MissionStatus; created?: number; adaptive?: boolean; children?: string[]; steps?: MissionStep[] };
/** One item of a turn's visible plan. */
export type PlanItem = { content?: string; status?: PlanStepStatus; detail?: string; ops?: OpLine[]; ops_total?: number };

export type AgentEvent = Record<string, unknown> & { event_id?: unknown };
/**
 * The page's narrowing of the chat's agent state (the answer of agent_snapshot, agent_mode,
 * agent_revoke and agent_scope): each proposal of its operations and missions names a capability
 * the page knows, and each event is an object.
 */
export type AgentSnapshot = { operations: Operation[]; missions: Mission[]; events: AgentEvent[] };
export type ContextFigures = Record<string, unknown> & { active_tokens?: number; owner_target?: number };
export type Attachment = Record<string, unknown> & {
  id?: string;
  name?: string;
  bytes?: number;
  mime?: string;
  status?: AttachmentStatus;
  preview?: unknown;
};


/** A picture or video the assistant generated in a turn. */
export type MediaItem = { id: string; kind?: string; prompt?: string; meta?: { seconds?: number; aspect_ratio?: string; name?: string } | null };

/** A file's text as the side panel shows it (agent_preview's answer, or a report's preview). */
export type FilePreview = { title?: string | null; kind?: string; text?: string; sha256?: string | null; coverage?: string | null };

/** One remembered statement of the memory map. */
export type Memory = {
  id: string;
  text: string;
  kind: string;
  topics: string[];
  confidence: number;
  superseded: boolean;
  chat: string;
  chat_name: string;
  time: number;
};

// The named records that commands take as arguments, in the object form the back-end reads (it also
// reads each record as an array of its fields; the interface sends objects only). Fields marked
// optional may be left out; those that also take null read null as left out.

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

// What the gateway and folder commands answer, as far as the older views read it.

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
export type FolderEntry = { name: string; path: string; directory: boolean; bytes?: number };
