// What the commands answer whose answer the command table does not declare yet (their result is
// `unknown` in backend.ts): the keys each body writes, with the codes the page compares as unions.
// A command whose answer the table declares is typed from its record's field table instead.
import type {
  ImageActionStatus,
  IntakeProgressStatus,
  ProcedureStatus,
  ReferenceStatus,
  ScheduleChangeStatus,
  ScheduleRunStatus,
  ScheduleStatus,
  SkillOrigin,
} from "./backend";

// The codes the page compares, as the back-end declares them.
export type { DeliveryStatus, SourceCoverage, PolicyState, ConnectionStatus, QuestionStatus } from "./backend";

/** One built-in procedure of agent_skill_catalog. */
export type ProcedureEntry = {
  id: string;
  version: string;
  manifest: unknown;
  manifest_sha256: string;
  procedure_sha256: string;
  bundle_sha256: string;
  operational_status: ProcedureStatus;
};

/** agent_skill_catalog: the built-in procedures, found only, granting nothing. */
export type ProcedureCatalogue = {
  authority: string;
  external_loader: boolean;
  mcp_transport: boolean;
  schema: string;
  skills: ProcedureEntry[];
};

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

/** browser_open: the tab's address as received and what the page in it may do. */
export type BrowserOpened = { id: string; url: string; permissions: string; profile?: string; downloads?: string };

/** environment_inspect: one developer tool, found with its version or missing with the runner's code. */
export type ToolPresence = { state: "AVAILABLE" | "UNAVAILABLE"; detail: string };
export type EnvironmentFacts = {
  architecture: string;
  execution: string;
  os: string;
  tools: Record<"docker" | "git" | "node" | "python" | "rust" | "wsl", ToolPresence>;
};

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

/** intake_image_action: handed to the desktop, or saved as a new file. */
export type ImageActionDone = {
  original_modified: false;
  status: ImageActionStatus;
  bytes?: number;
  path?: string;
  sha256?: string;
};

/** intake_references: a selected file the chat keeps a reference to. */
export type FileReference = {
  id: string;
  name: string;
  mime: string;
  bytes: number;
  sha256: string;
  selected_at_ms: number;
  directory_access: false;
  original_transferred: false;
  status: ReferenceStatus;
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
