// What the commands answer whose answer the command table does not declare yet (their result is
// `unknown` in backend.ts): the keys each body writes, with the codes the page compares as unions.
// A command whose answer the table declares is typed from its record's field table instead.
import type { GatewayPolicy, Memory } from "./records";
import type {
  ConnectionStatus,
  IntakeProgressStatus,
  MemoryChangeStatus,
  ProviderName,
  ReportActionStatus,
  ScheduleChangeStatus,
  ScheduleRunStatus,
  ScheduleStatus,
  SkillOrigin,
  SpokenSegmentStatus,
} from "./backend";

// The codes the page compares, as the back-end declares them.
export type { DeliveryStatus, SourceCoverage, PolicyState, ConnectionStatus, QuestionStatus } from "./backend";

/** One reusable skill of skills_user_list: the built-in ones and those the model stored. */
export type ReusableSkill = {
  id: string;
  name: string;
  description: string;
  when_to_use: string;
  instructions: string;
  origin: SkillOrigin;
  sha256?: string;
  updated?: number;
  version?: number;
};

/** gateway_connect: the provider connected, with the models it lists. */
export type ProviderConnected = {
  account_plan: string;
  credential_scope: string;
  models: string[];
  provider: ProviderName;
  status: Extract<ConnectionStatus, "CONNECTED">;
};

/** gateway_memory: a note, a rating or a delete changes only local memory; an export gives it back. */
export type MemoryChanged = { status: MemoryChangeStatus; authority_changed: false };
export type MemoryExport = { workspace: string; notes: unknown[]; evaluations: unknown[]; history: Record<string, unknown[]> };

/** gateway_policy: the policy as stored. */
export type StoredPolicy = GatewayPolicy;

/** intake_analyze_reference: the receipt of a local analysis of a selected file. */
export type AnalysisReceipt = {
  analysis: Record<string, unknown>;
  attachment_id: string;
  conversation_id: string;
  directory_access_granted: false;
  duration_ms: number;
  model_analysis: string;
  name: string;
  network_requests: number;
  original_transferred: false;
  processor: string;
  result_sha256: string;
  source_bytes: number;
  source_sha256: string;
  status: Extract<IntakeProgressStatus, "LOCAL_ANALYZED">;
};

/** vertex_memory_map: the view of the memories kept from the chats. */
export type MemoryMapView = {
  chats: number;
  exchanges: number;
  failed: number;
  memories: Memory[];
  pending: number;
  read: number;
  tokens: number;
};

/** vertex_report_action: opened or revealed through the desktop, or saved and read back. */
export type ReportActionDone = {
  status: ReportActionStatus;
  path: string;
  action?: "open" | "reveal";
  interpretation?: string;
  bytes?: number;
  sha256?: string;
  [receipt: string]: unknown;
};

/** A scheduled chat as vertex_schedule keeps it. */
export type ScheduleEntry = {
  id: string;
  chat: string;
  message: string;
  next: number;
  cadence: number;
  status: ScheduleStatus;
  created: number;
  background: boolean;
  execution: string;
  started?: number;
  last_status?: ScheduleRunStatus;
  finished?: number;
};
/** vertex_schedule "list": the entries, the chats authorised to run them and the supervisor's task. */
export type ScheduleListing = { tasks: ScheduleEntry[]; authorized: string[]; supervisor: { registered: boolean } & Record<string, unknown> };
/** vertex_schedule: "list" gives the listing, "claim" the claimed entry or null, others the entry or a status. */
export type ScheduleAnswer = ScheduleListing | ScheduleEntry | { status: ScheduleChangeStatus } | null;

/** vertex_speak: a spoken segment, or the short reply when nothing is left to read. */
export type SpokenSegment = {
  bytes: number;
  done: boolean;
  next_offset: number;
  status: SpokenSegmentStatus;
  audio_sha256?: string;
  duration_ms?: number;
  first_audio_ms?: number | null;
  format?: string;
  model?: string;
  source_sha256?: string;
  storage?: string;
  usage?: unknown;
  voice?: string;
};
