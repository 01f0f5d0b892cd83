// Written by build/kavro-contract from the back-end (tests/ui/interface_contract.cpp); do not edit.
// `make test` fails when it differs from what the back-end declares; write it again with
//   build/kavro-contract --write ui/src/contract/backend.ts
// and the type checker then holds the page's own declarations to it (contract.test-d.ts).
import type { MediaItem as TurnMedia, PlanItem as TurnPlanItem } from "./records";

/** The status of an operation of the agent journal. */
export type OperationStatus = "PENDING" | "APPROVED" | "DENIED" | "EXPIRED" | "REVOKED" | "DISPATCHED" | "COMPLETED" | "FAILED" | "REVERTED" | "CANCELLED" | "BLOCKED";

/** The status of a mission. */
export type MissionStatus = "READY" | "RUNNING" | "WAITING_APPROVAL" | "WAITING_DEPENDENCY" | "PARTIAL" | "COMPLETED" | "FAILED" | "CANCELLED";

/** The statuses of a mission stage of its own; once submitted it carries its operation's. */
export type StepOwnStatus = "CREATED" | "DISPATCHING" | "SKIPPED";

/** The status of a message of a chat. */
export type MessageStatus = "SENDING" | "COMPLETE" | "ERROR_NO_AUTO_RETRY" | "INTERRUPTED_NO_AUTO_RETRY" | "COPIED_CONTEXT_NO_AUTHORITY";

/** Who a message of a conversation is from. */
export type MessageRole = "user" | "assistant" | "system";

/** The person's rating of an answer; "none" asks to take it away and is never stored. */
export type FeedbackVote = "up" | "down" | "none";

/** The status of a chat's attachment. */
export type AttachmentStatus = "LOCAL_ANALYSIS_BLOCKED" | "LOCAL_ONLY_NOT_ANALYZED" | "LOCAL_ANALYSIS_READY" | "READY_NOT_ANALYZED" | "READY_IMAGE_DERIVATIVE";

/** The status of a stored file reference of a chat. */
export type ReferenceStatus = "LOCAL_REFERENCE_READY" | "RESELECT_REQUIRED";

/** The status of a chat's intake progress. */
export type IntakeProgressStatus = "IDLE" | "HASHING" | "VERIFYING_REFERENCE" | "ANALYZING_LOCAL" | "READY" | "STOPPED" | "LOCAL_ANALYZED" | "LOCAL_PREPARATION_READY";

/** The status of a step of a turn's visible plan. */
export type PlanStepStatus = "pending" | "in_progress" | "completed" | "blocked";

/** The status of an operation line of a step of a turn's visible plan. */
export type PlanOperationStatus = "completed" | "waiting" | "running" | "failed";

/** How far a turn's answer is borne out; every text starting PARTIAL ends a turn short. */
export type TurnVerification = "GENERATED_UNVERIFIED" | "PENDING_USER_INPUT" | "PENDING_USER_APPROVAL" | "QUESTION_ANSWERED" | "PARTIAL_OBSERVED_FAILURE" | "PARTIAL_NATIVE_OBJECTIVE_EVIDENCE" | "PARTIAL_RESOURCE_CHECKPOINT" | "PARTIAL_CONTEXT_COMPACTION_FAILURE" | "PARTIAL_BLOCKED_BY_OBSERVED_EXECUTION" | "PARTIAL_BLOCKED_BY_OBSERVED_PERMISSION" | "PARTIAL_UNRESOLVED_EVIDENCE" | "PARTIAL_MANAGED_ARTIFACT";

/** The kind of a progress line on a turn's channel. */
export type TurnEventKind = "status" | "narration" | "step";

/** The roles of the specialists a delegated task names that the system knows. */
export type DelegateRole = "research" | "developer" | "critic";

/** The status of a specialist's record. */
export type SpecialistStatus = "RUNNING" | "COMPLETED" | "FAILED";

/** The status of a scheduled chat. */
export type ScheduleStatus = "READY" | "RUNNING" | "PAUSED" | "INTERRUPTED_NO_AUTO_RETRY" | "COMPLETED" | "PARTIAL" | "FAILED" | "WAITING_APPROVAL";

/** The outcomes a scheduled run finishes with. */
export type ScheduleRunStatus = "COMPLETED" | "PARTIAL" | "FAILED" | "WAITING_APPROVAL";

/** The decisions on a pending operation. */
export type OperationDecision = "deny" | "approve" | "approve_task" | "approve_always";

/** The actions of vertex_manage. */
export type ManageAction = "new" | "select" | "delete" | "rename" | "project" | "model" | "thinking" | "kind" | "pin" | "archive" | "trash" | "untrash" | "purge" | "empty" | "fork" | "feedback" | "retain" | "disconnect";

/** The actions of gateway_memory. */
export type MemoryAction = "note" | "feedback" | "export" | "delete";

/** The capabilities an operation proposal names that the system knows. */
export type Capability = "list_files" | "read_file" | "search" | "write_file" | "analyze_text" | "verify_json" | "git_inspect" | "local_command" | "isolated_command" | "inspect_project" | "export_docx" | "export_pdf" | "export_xlsx" | "export_pptx" | "export_chart" | "pdf_analysis" | "web_read" | "audio_analysis" | "video_probe_temporal" | "audio_master" | "dependency_fetch" | "report";

/** How a gateway request's model is chosen. */
export type GatewayMode = "automatic" | "local" | "manual";

/** The kind of output a gateway request wants. */
export type GatewayKind = "SIMPLE_ANSWER" | "FLOW" | "BLUEPRINT";

/** The verification status of an audio master's result. */
export type AudioMasterStatus = "TARGET_MET_MEASURED";

/** Where a reusable skill came from. */
export type SkillOrigin = "INCORPORATED" | "CREATED_BY_KAVRO";

/** The permission mode of a chat's agent. */
export type AgentMode = "Ask" | "Automatic" | "FullControl";

/** The gateway's providers. */
export type ProviderName = "qwen" | "gemini" | "groq" | "deepseek" | "ollama" | "openai" | "anthropic";

/** How gateway_connect keeps a provider's key. */
export type CredentialMode = "session" | "store" | "restore";

/** The privacy of a gateway workspace. */
export type Privacy = "PUBLIC" | "PRIVATE" | "RESTRICTED";

/** How an answer's report file was delivered (its `generated_artifact`'s status). */
export type DeliveryStatus = "FILE_CREATED_AND_READBACK_VERIFIED";

/** How much of a public page a source read holds. */
export type SourceCoverage = "PARTIAL_BOUNDED_RETRIEVAL" | "RESPONSE_BODY_READ";

/** Whether a gateway workspace has a policy the person approved natively. */
export type PolicyState = "NATIVE_APPROVED" | "UNCONFIGURED";

/** Whether a gateway provider is connected. */
export type ConnectionStatus = "CONNECTED" | "NOT_CONNECTED";

/** A question of a turn: waiting for the person, or answered. */
export type QuestionStatus = "WAITING_ANSWER" | "ANSWERED";

/** What gateway_cancel answers: the request is asked to stop. */
export type CancelStatus = "CANCEL_REQUESTED";

/** The stage of a message on vertex_speak's channel. */
export type SpeakStage = "segment_ready" | "audio";

/** What kind of failure a call answers, beside the failure's text. */
export type FailureCode = "COMMAND_NOT_BUILT" | "ARGUMENTS_INVALID" | "COMMAND_INTERRUPTED" | "CALL_REFUSED" | "COMMAND_FAILED";

/** The application events the back-end sends to the windows' pages. */
export type AppEvent = "kavro-browser" | "kavro-computer" | "kavro-store" | "kavro-file-changed";

/** The keys of the records the back-end reads and writes, by record. */
export type RecordFields = {
  Operation: "id" | "conversation" | "proposal" | "status" | "requested" | "expires" | "root" | "grant_generation" | "before_hash" | "diff" | "result" | "duration_ms" | "checkpoint" | "after_hash";
  Mission: "id" | "conversation" | "objective" | "status" | "steps" | "created" | "updated" | "controls" | "control_events" | "attempts" | "error" | "final_response" | "adaptive" | "children" | "input_sha256";
  MissionStep: "id" | "dependencies" | "proposal" | "operation" | "status";
  Proposal: "capability" | "path" | "text" | "query";
  FlowControl: "step" | "condition" | "bindings" | "retry";
  Condition: "source" | "pointer" | "equals" | "negate";
  Binding: "field" | "source" | "pointer" | "prefix" | "suffix";
  RetryPolicy: "max_attempts";
  Policy: "workspace" | "version" | "privacy" | "allowed_providers" | "allowed_regions" | "budget_micro_usd" | "reserved_micro_usd" | "retain" | "allow_fallback";
  Request: "workspace" | "session" | "request_id" | "message" | "mode" | "manual_model" | "kind" | "file" | "root_id";
  ChatAttachment: "id" | "name" | "mime" | "bytes" | "sha256" | "status" | "preview";
  CommandFailure: "code" | "text";
};

/** A channel argument: a reference the page made, or null outside the shell. */
export type ChannelArgument = { $channel: string } | null;

/**
 * The command table: the arguments each command reads (`locale` left out: the bridge adds it)
 * and what it answers.
 */
export type BackendCommands = {
  agent_decide: { args: { id: string; operation: string; decision: string }; result: Operation };
  agent_mode: { args: { id: string; mode: AgentMode; confirmed: boolean }; result: AgentSnapshot };
  agent_open_artifact: { args: { id: string; operation: string }; result: null };
  agent_preview: { args: { id: string; operation?: string | null; path: string }; result: FilePreview };
  agent_preview_watch: { args: { id: string; paths?: string[] | null }; result: Array<string> };
  agent_revoke: { args: { id: string }; result: AgentSnapshot };
  agent_run: { args: { id: string; proposal: object; onEvent: ChannelArgument }; result: Operation };
  agent_scope: { args: { id: string }; result: AgentSnapshot };
  agent_skill_catalog: { args: {}; result: ProcedureCatalogue };
  agent_skill_run: { args: { id: string; skill: string; args: unknown }; result: Mission };
  agent_snapshot: { args: { id: string }; result: AgentSnapshot };
  agent_stop: { args: { id?: string | null }; result: null };
  agent_undo: { args: { id: string; operation: string }; result: Operation };
  browser_action: { args: { id: string; chat: string; action: string }; result: null };
  browser_layout: { args: { id: string; chat: string; visible: boolean; area?: object | null }; result: null };
  browser_open: { args: { id: string; chat: string; address: string; area: object }; result: BrowserOpened };
  computer_confirm: { args: { allow: boolean }; result: null };
  computer_running: { args: {}; result: boolean };
  computer_selftest: { args: {}; result: number };
  computer_start: { args: { goal: string }; result: number };
  computer_stop: { args: {}; result: null };
  environment_inspect: { args: {}; result: EnvironmentFacts };
  gateway_cancel: { args: { workspace: string; requestId: string }; result: CancelRequested };
  gateway_connect: { args: { provider: ProviderName; credentialMode?: string | null }; result: ProviderConnected };
  gateway_disconnect: { args: { provider: ProviderName; forget?: boolean | null }; result: null };
  gateway_generate: { args: { request: object; onEvent: ChannelArgument }; result: GenerationResult };
  gateway_memory: { args: { workspace: string; action: string; text?: string | null; traceId?: number | null; score?: number | null }; result: MemoryChanged | MemoryExport };
  gateway_policy: { args: { policy: object }; result: Policy };
  gateway_snapshot: { args: { workspace: string; request?: object | null }; result: GatewaySnapshot };
  intake_analyze_reference: { args: { id: string; attachment: string; profile: string; confirmed: boolean }; result: LocalAnalysisReceipt };
  intake_cancel: { args: { id: string }; result: null };
  intake_image_action: { args: { id: string; attachment: string; action: string; data?: string | null }; result: ImageActionDone };
  intake_image_preview: { args: { id: string; attachment: string }; result: ImagePreview };
  intake_paste: { args: { id: string; name: string; data: string }; result: Array<ChatAttachment> };
  intake_pick: { args: { id: string; paths?: string[] | null }; result: Array<ChatAttachment> };
  intake_progress: { args: { id: string }; result: IntakeFileProgress | IntakeReady | PreparationReady | IntakeStopped | ReferenceAnalyzed | IntakeIdle };
  intake_references: { args: { id: string }; result: Array<ReferenceSummary> };
  intake_remove: { args: { id: string; attachment: string }; result: Array<ChatAttachment> };
  intake_snapshot: { args: { id: string }; result: Array<ChatAttachment> };
  mission_cancel: { args: { id: string; mission: string }; result: Mission };
  mission_create: { args: { id: string; objective: string; steps: object[]; controls?: object[] | null }; result: Mission };
  mission_run: { args: { id: string; mission: string }; result: Mission };
  repository_inspect: { args: { rootId: string; relative?: string | null }; result: RepositoryFacts };
  skills_user_delete: { args: { id: string }; result: null };
  skills_user_list: { args: {}; result: Array<ReusableSkill | null | boolean | number | string | Array<unknown> | { [key: string]: unknown }> };
  source_open: { args: { url: string }; result: null };
  vertex_answer: { args: { id: string; index: number; answer: string; onEvent: ChannelArgument; record?: boolean | null }; result: TurnRecord };
  vertex_cancel: { args: { id?: string | null }; result: null };
  vertex_changes: { args: { since?: number | null; open?: string[] | null; load?: string[] | null }; result: StoreChanges };
  vertex_compact: { args: { id: string; onEvent: ChannelArgument }; result: CompactionDone };
  vertex_connect: { args: {}; result: null };
  vertex_context: { args: { id: string }; result: ContextFigures };
  vertex_dictate: { args: { id: string; audio: string }; result: Dictation };
  vertex_export: { args: { id: string; all: boolean; reveal?: string | null }; result: ExportDone };
  vertex_import: { args: { path?: string | null; onEvent: ChannelArgument }; result: ImportDone };
  vertex_import_stop: { args: {}; result: null };
  vertex_manage: { args: { action: string; id: string; value: string; confirmed?: boolean | null; since?: number | null; open?: string[] | null; load?: string[] | null }; result: StoreChanges };
  vertex_media_read: { args: { id: string; media: string }; result: MediaFileContent };
  vertex_media_save: { args: { id: string; media: string }; result: MediaSaved };
  vertex_memory_map: { args: { refresh: boolean }; result: MemoryMapView };
  vertex_report_action: { args: { id: string; index: number; action: string }; result: ReportActionDone };
  vertex_report_preview: { args: { id: string; index: number }; result: ReportPreview };
  vertex_resume: { args: { id: string; onEvent: ChannelArgument; record?: boolean | null }; result: TurnRecord };
  vertex_running: { args: {}; result: Array<string> };
  vertex_schedule: { args: { action: string; id: string; request: unknown }; result: ScheduleListing | ScheduleEntry | null | boolean | number | string | Array<unknown> | { [key: string]: unknown } | ScheduleChanged | null };
  vertex_search: { args: { query: string; chat?: string | null; offset?: number | null; limit?: number | null }; result: SearchResults };
  vertex_send: { args: { id: string; message: string; onEvent: ChannelArgument; research?: boolean | null; dictation?: string | null; edit?: number | null; previous?: number | null; keep?: string[] | null; record?: boolean | null }; result: TurnRecord };
  vertex_snapshot: { args: {}; result: Data };
  vertex_speak: { args: { id: string; index: number; offset: number; onEvent: ChannelArgument }; result: SpokenSegment };
  vertex_speech_cancel: { args: { id: string; index: number }; result: null };
  vertex_steer: { args: { id: string; message: string }; result: SteerReceived };
  vertex_version: { args: { id: string; at: number; version: number; since?: number | null; open?: string[] | null; load?: string[] | null }; result: StoreChanges };
  window_open_chat: { args: { id: string }; result: null };
  workspace_close: { args: { rootId: string }; result: null };
  workspace_list: { args: { rootId: string; relative: string }; result: Array<PickedFile> };
  workspace_open: { args: { path?: string | null; consent: boolean; workspaceId: string }; result: FolderGrant };
  workspace_read: { args: { rootId: string; relative: string }; result: string };
};

// The records the commands answer, as their writers write them.
export type Operation = { id: string; conversation: string; proposal: Proposal; status: "PENDING" | "APPROVED" | "DENIED" | "EXPIRED" | "REVOKED" | "DISPATCHED" | "COMPLETED" | "FAILED" | "REVERTED" | "CANCELLED" | "BLOCKED"; requested: number; expires: number; root: string | null; grant_generation: number | null; before_hash: string | null; diff: string; result: unknown; duration_ms: number; checkpoint: string | null; after_hash: string | null };
export type AgentSnapshot = { mode: "Ask" | "Automatic" | "FullControl"; root: string | null; expires: number | null; operations: Array<Operation>; missions: Array<Mission>; events: Array<unknown>; root_missing?: boolean | null };
export type FilePreview = { coverage: string | null; kind: "text" | "markdown" | "image_svg"; sha256: string | null; text: string; title: string | null };
export type ProcedureCatalogue = { authority: string; external_loader: boolean; mcp_transport: boolean; schema: string; skills: Array<ProcedureEntry> };
export type Mission = { id: string; conversation: string; objective: string; status: "READY" | "RUNNING" | "WAITING_APPROVAL" | "WAITING_DEPENDENCY" | "PARTIAL" | "COMPLETED" | "FAILED" | "CANCELLED"; steps: Array<MissionStep>; created: number; updated: number; controls: Array<FlowControl>; control_events: Array<unknown>; attempts: Record<string, Array<string>>; error: string | null; final_response: string; adaptive: boolean; children: Array<string>; input_sha256: Array<string> };
export type BrowserOpened = { downloads?: string | null; id: string; permissions: string; profile?: string | null; url: string };
export type EnvironmentFacts = { architecture: string; execution: string; os: string; tools: Record<string, ToolPresence> };
export type CancelRequested = { effective: string; status: "CANCEL_REQUESTED" };
export type ProviderConnected = { account_plan: string; credential_scope: string; models: Array<string>; provider: "qwen" | "gemini" | "groq" | "deepseek" | "ollama" | "openai" | "anthropic"; status: "CONNECTED" };
export type GenerationResult = { content: string; content_sha256: string; cost_actual: string; cost_reserved_micro_usd: number; decision: RouteDecision; duration_ms: number; format_valid: boolean; mission_status: "NOT_EXECUTED"; origin: string; structured: unknown; trace_id: number; truncated?: boolean | null; usage: ProviderUsage; verification: string };
export type MemoryChanged = { status: "LOCAL_CHANGE"; authority_changed: boolean };
export type MemoryExport = { workspace: string; notes: Array<MemoryNote>; evaluations: Array<Evaluation>; history: Record<string, Array<ChatMessage>> };
export type Policy = { workspace: string; version: number; privacy: "PUBLIC" | "PRIVATE" | "RESTRICTED"; allowed_providers: Array<"qwen" | "gemini" | "groq" | "deepseek" | "ollama" | "openai" | "anthropic">; allowed_regions: Array<string>; budget_micro_usd: number; reserved_micro_usd: number; retain: boolean; allow_fallback: boolean };
export type GatewaySnapshot = { eligibility: Eligibility; policy_boundary: string; policy_version: string; catalog_version: unknown; acceptance_attempts: Record<string, number>; account_economic_eligibility: string; providers: Array<unknown>; candidate_metadata: unknown; models: Array<unknown>; policy_state: "NATIVE_APPROVED" | "UNCONFIGURED"; policy: Policy; notes: Array<MemoryNote>; evaluations: Array<Evaluation>; traces: Array<Trace>; measurements: unknown; quality: string; core_status: "NOT_CONNECTED"; capabilities: unknown };
export type LocalAnalysisReceipt = { analysis: unknown; attachment_id: string; conversation_id: string; directory_access_granted: boolean; duration_ms: number; model_analysis: string; name: string; network_requests: number; original_transferred: boolean; processor: string; result_sha256: string; source_bytes: number; source_sha256: string; status: "LOCAL_ANALYZED" };
export type ImageActionDone = { bytes?: number | null; original_modified: boolean; path?: string | null; sha256?: string | null; status: "OPENED" | "SAVED" };
export type ImagePreview = { bytes: number; has_source: boolean; id: string; mime: string; name: string; preview: string | null; sha256: string };
export type ChatAttachment = { id: string; name: string; mime: string; bytes: number; sha256: string; status: "LOCAL_ANALYSIS_BLOCKED" | "LOCAL_ONLY_NOT_ANALYZED" | "LOCAL_ANALYSIS_READY" | "READY_NOT_ANALYZED" | "READY_IMAGE_DERIVATIVE"; preview?: string | null };
export type IntakeFileProgress = { bytes_read?: number | null; name: string; profile?: string | null; status: "HASHING" | "VERIFYING_REFERENCE" | "ANALYZING_LOCAL"; total_bytes: number };
export type IntakeReady = { files: number; status: "READY" };
export type PreparationReady = { receipts: number; status: "LOCAL_PREPARATION_READY" };
export type IntakeStopped = { reason: string; status: "STOPPED" };
export type ReferenceAnalyzed = { attachment_id: string; processor: string; status: "LOCAL_ANALYZED" };
export type IntakeIdle = { status: "IDLE" };
export type ReferenceSummary = { bytes: number; directory_access: boolean; id: string; mime: string; name: string; original_transferred: boolean; selected_at_ms: number; sha256: string; status: "LOCAL_REFERENCE_READY" | "RESELECT_REQUIRED" };
export type RepositoryFacts = { branch: string; diff: string; head: string; history: string; status: string; worktrees: string };
export type ReusableSkill = { id: string; name: string; description: string; when_to_use: string; instructions: string; origin: "INCORPORATED" | "CREATED_BY_KAVRO"; sha256?: string | null; updated?: number | null; version?: number | null; [key: string]: unknown };
export type TurnRecord = { undelivered_steering?: Array<string> | null; [key: string]: unknown };
export type StoreChanges = { revision: number; whole: boolean; version: number; consent: boolean; principal: string; project: string; retain: boolean; selected: string; conversations: Array<Conversation>; tails: Record<string, number>; rows: Record<string, ChatRow>; chat_metadata: Record<string, unknown>; removed: Array<string>; order: Array<string> | null; schedules: Array<unknown> | null; activity: Array<unknown> | null };
export type CompactionDone = { covered: number; originals_preserved: boolean; source_hash: string; status: "COMPLETED" };
export type ContextFigures = { accumulated: number; active_tokens: number; compacted_messages: number; count_source: string; last_usage: unknown; model_context_limit: number; model_context_limit_status: "GOOGLE_MODEL_DOCUMENTATION_VERIFIED_2026_10_24"; original_messages: number; output_reserve: number; owner_target: number; safe_threshold: number; summary_hash: string };
export type Dictation = { audio_persisted: boolean; receipt: string; text: string; usage: unknown };
export type ExportDone = { bytes: number; conversations: number; path: string; sha256: string; status: "EXPORTED" };
export type ImportDone = { format: string; total: number; imported: number; archived: number; already: number; stopped: boolean; first: string | null };
export type MediaFileContent = { data: string; mime: string };
export type MediaSaved = { path: string; status: "SAVED" };
export type MemoryMapView = { chats: number; exchanges: number; failed: number; memories: Array<unknown>; pending: number; read: number; tokens: number };
export type ReportActionDone = { action?: "open" | "reveal" | null; bytes?: number | null; interpretation?: string | null; path: string; sha256?: string | null; status: "USER_REQUESTED_OPEN_DISPATCHED" | "SAVED_AND_READBACK_VERIFIED"; [key: string]: unknown };
export type ReportPreview = { coverage: string; kind: "markdown"; path: string; sha256: string; text: string; title: unknown };
export type ScheduleListing = { tasks: Array<ScheduleEntry | null | boolean | number | string | Array<unknown> | { [key: string]: unknown }>; authorized: Array<string>; supervisor: unknown };
export type ScheduleEntry = { id: string; chat: string; message: string; next: number; cadence: number; status: "READY" | "RUNNING" | "PAUSED" | "INTERRUPTED_NO_AUTO_RETRY" | "COMPLETED" | "PARTIAL" | "FAILED" | "WAITING_APPROVAL"; created: number; background: boolean; execution: string; started?: number | null; last_status?: "COMPLETED" | "PARTIAL" | "FAILED" | "WAITING_APPROVAL" | null; finished?: number | null };
export type ScheduleChanged = { status: "PAUSED_OR_REMOVED" };
export type SearchResults = { chats: Array<string>; messages: Array<FoundMessage>; more: boolean };
export type Data = { schedules: Array<unknown>; chat_metadata: Record<string, unknown>; version: number; consent: boolean; principal: string; project: string; retain: boolean; selected: string; conversations: Array<Conversation>; activity: Array<unknown> };
export type SpokenSegment = { audio_sha256?: string | null; bytes: number; done: boolean; duration_ms?: number | null; first_audio_ms?: number | null; format?: string | null; model?: string | null; next_offset: number; source_sha256?: string | null; status: "GENERATED_STREAMED_AUDIO" | "NO_MORE_TEXT" | "NOTHING_TO_READ"; storage?: string | null; usage?: unknown | null; voice?: string | null };
export type SteerReceived = { status: "STEER_RECEIVED" };
export type PickedFile = { name: string; path: string; directory: boolean; bytes: number };
export type FolderGrant = { access: string; id: string; path: string };
export type Proposal = { capability: string; path: string; text: string; query: string };
export type ProcedureEntry = { bundle_sha256: string; id: string; manifest: unknown; manifest_sha256: string; operational_status: "BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE" | "BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE_AND_EXECUTION_PERMISSION"; procedure_sha256: string; version: string };
export type MissionStep = { id: string; dependencies: Array<string>; proposal: Proposal; operation: string | null; status: "CREATED" | "DISPATCHING" | "SKIPPED" | "PENDING" | "APPROVED" | "DENIED" | "EXPIRED" | "REVOKED" | "DISPATCHED" | "COMPLETED" | "FAILED" | "REVERTED" | "CANCELLED" | "BLOCKED" };
export type FlowControl = { step: string; condition: Condition | null; bindings: Array<Binding>; retry: RetryPolicy | null };
export type ToolPresence = { detail: string; state: "AVAILABLE" | "UNAVAILABLE" };
export type RouteDecision = { provider: "qwen" | "gemini" | "groq" | "deepseek" | "ollama" | "openai" | "anthropic"; model: string; task: "CONVERSATION" | "WRITING" | "SUMMARY" | "TRANSLATION" | "EXTRACTION" | "DOCUMENT" | "REASONING" | "CODE" | "DEBUGGING" | "RESEARCH" | "PLANNING" | "MULTIMODAL" | "TOOLS" | "HIGH_RISK"; policy_version: number; catalog_version: string; policy_hash: string; reservation_micro_usd: number; score: number; reason: string };
export type ProviderUsage = { http_status: number | null; input_tokens: number | null; output_tokens: number | null; cache_tokens: number | null };
export type MemoryNote = { id: number; workspace: string; text: string; created_ms: number; source: string };
export type Evaluation = { trace_id: number; workspace: string; model: string; task: "CONVERSATION" | "WRITING" | "SUMMARY" | "TRANSLATION" | "EXTRACTION" | "DOCUMENT" | "REASONING" | "CODE" | "DEBUGGING" | "RESEARCH" | "PLANNING" | "MULTIMODAL" | "TOOLS" | "HIGH_RISK"; score: number; source: string; format_valid: boolean };
export type ChatMessage = { role: string; content: string };
export type Eligibility = { workspace: string; policy_version: number | null; routing_mode: string; manual_model: string | null; response_type: string; requested_capability: "CONVERSATION" | "WRITING" | "SUMMARY" | "TRANSLATION" | "EXTRACTION" | "DOCUMENT" | "REASONING" | "CODE" | "DEBUGGING" | "RESEARCH" | "PLANNING" | "MULTIMODAL" | "TOOLS" | "HIGH_RISK"; input_bytes: number; attachment_estimate_only: boolean; snapshot_time_ms: number; source: string; models: Array<unknown>; decision: RouteDecision | null; selection_error: string | null; inference_authorized: boolean };
export type Trace = { id: number; workspace: string; request_id: string; timestamp_ms: number; event: string; status: "HUMAN_NATIVE_ONE_CALL_APPROVED" | "SELECTED" | "AWAITING_NATIVE_ONE_CALL_CONSENT" | "GENERATED_UNVERIFIED" | "FAILED" | "CANCEL_REQUESTED" | "USER_APPROVED" | "LOCAL_CHANGE" | "STATE_LOCK" | "PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH" | "WORKSPACE_REQUEST_ACTIVE" | "STATE_DIRECTORY_ERROR" | "STATE_SERIALIZE_ERROR" | "STATE_SIZE_LIMIT" | "STATE_WRITE_ERROR" | "STATE_SYNC_ERROR" | "STATE_COMMIT_ERROR" | "GATEWAY_REQUEST_DENIED" | "WORKSPACE_ID_DENIED" | "ROOT_PERMISSION_REQUIRED" | "WORKSPACE_NOT_AUTHORIZED" | "ATTACHMENT_CONTEXT_LIMIT" | "REQUEST_ALREADY_ACTIVE_OR_LIMIT" | "PROVIDER_REQUEST_ACTIVE" | "GATEWAY_WORKER_FAILED" | "CATALOG_ERROR" | "ELIGIBILITY_SNAPSHOT_STALE_OR_REQUEST_DENIED" | "WORKSPACE_POLICY_MISMATCH" | "MODEL_ID_NOT_REGISTERED" | "NO_CONNECTED_POLICY_ELIGIBLE_MODELS" | "MODEL_ELIGIBILITY_REJECTED" | "MODEL_NOT_CONNECTED" | "PROVIDER_DENIED" | "REGION_DENIED" | "PRIVACY_DENIED" | "CAPABILITY_UNKNOWN" | "NO_AUTHORIZED_BUDGET" | "ALLOWED" | "NATIVE_WORKSPACE_POLICY_REQUIRED" | "REQUIRED_CAPABILITY_NOT_AUTHORIZED" | "CONTEXT_LIMIT" | "PRICING_SNAPSHOT_EXPIRED" | "PRICE_CURRENCY_UNKNOWN" | "PRICE_TIER_INPUT_LIMIT" | "PRICE_UNKNOWN" | "ZERO_REMOTE_TARIFF_REJECTED" | "COST_OVERFLOW" | "PRICE_REQUIRED_FOR_BUDGET" | "ACCOUNT_FREE_QUOTA_NOT_PROVEN" | "ACCOUNT_RATE_LIMIT_UNKNOWN" | "INFERENCE_NOT_AUTHORIZED" | "LIVE_INFERENCE_CONSENT_DENIED" | "POLICY_REQUIRED" | "BUDGET_OVERFLOW" | "SENSITIVE_CONTEXT_BLOCKED" | "MODEL_DISCONNECTED_BEFORE_DISPATCH" | "CANCELLED" | "POLICY_CHANGED_BEFORE_DISPATCH" | "RESERVATION_CHANGED_REQUIRES_NEW_CONSENT" | "CLIENT_ERROR" | "ADAPTER_PREPARED_NOT_ENABLED" | "ADAPTER_IDENTITY_MISMATCH" | "MODEL_ID_DENIED" | "CREDENTIAL_REQUIRED" | "TIMEOUT_OR_TRANSPORT_OUTCOME_UNCERTAIN" | "AUTHENTICATION_REJECTED" | "MODEL_UNAVAILABLE" | "RATE_LIMIT" | "TEMPORARY_PROVIDER_FAILURE" | "PROVIDER_HTTP_ERROR" | "TOOL_EXECUTION_FORBIDDEN" | "STREAM_OUTCOME_UNCERTAIN" | "SENSITIVE_OUTPUT_BLOCKED" | "OUTPUT_LIMIT" | "STREAM_JSON_ERROR" | "INCOMPLETE_PROVIDER_OUTPUT" | "PROVIDER_STREAM_ERROR" | "PROVIDER_MODEL_IDENTITY_MISMATCH" | "STREAM_LIMIT" | "RESPONSE_LIMIT" | "PROVIDER_READ_ERROR" | "PROVIDER_JSON_ERROR" | "OUTPUT_POLICY_REJECTED" | "RESPONSE_KIND_DENIED" | "STRUCTURED_OUTPUT_INVALID_JSON" | "BLUEPRINT_SCHEMA" | "FLOW_SCHEMA" | "FLOW_LIMIT" | "FLOW_NODE_SCHEMA" | "FLOW_NODE_UNKNOWN_FIELD" | "FLOW_ID" | "FLOW_DUPLICATE_ID" | "FLOW_DEPENDENCIES" | "FLOW_DEPENDENCY_ID" | "FLOW_CYCLE" | "FLOW_DEPENDENCY_MISSING" | "PROVIDER_CONNECTION_FAILED" | "MODELS_SCHEMA_ERROR" | "LOCAL_MODEL_METADATA_UNAVAILABLE" | "CONNECT_CONSENT_DENIED" | "VAULT_RESTORE_CONSENT_DENIED" | "OWN_VAULT_KEY_NOT_FOUND" | "OWN_VAULT_WRITE_FAILED" | "CREDENTIAL_MODE_DENIED" | "CONNECT_WORKER" | "LOCAL_KEY_DELETE_CONSENT_DENIED" | "OWN_VAULT_DELETE_FAILED" | "POLICY_INPUT_DENIED" | "POLICY_DIALOG" | "POLICY_CONSENT_DENIED" | "BUDGET_BELOW_EXISTING_RESERVATIONS" | "MEMORY_ACTION_DENIED" | "RETENTION_CONSENT_REQUIRED" | "NOTE_REQUIRED" | "NOTE_POLICY_DENIED" | "FEEDBACK_SCORE_DENIED" | "REAL_RESULT_REQUIRED" | "FEEDBACK_ALREADY_RECORDED" | "MODEL_REQUIRED" | "MEMORY_DELETE_DENIED"; provider: "qwen" | "gemini" | "groq" | "deepseek" | "ollama" | "openai" | "anthropic" | null; model: string | null; policy_version: number; policy_hash: string | null; route_reason: string | null; task: "CONVERSATION" | "WRITING" | "SUMMARY" | "TRANSLATION" | "EXTRACTION" | "DOCUMENT" | "REASONING" | "CODE" | "DEBUGGING" | "RESEARCH" | "PLANNING" | "MULTIMODAL" | "TOOLS" | "HIGH_RISK" | null; reservation_micro_usd: number; input_tokens: number | null; output_tokens: number | null; duration_ms: number | null; http_status: number | null; origin: string; evidence_hash: string | null; truncated?: boolean | null };
export type Conversation = { id: string; name: string; project: string | null; model: string; thinking: string; messages: Array<unknown>; compacted: number; summary: string; summary_hash: string; context_tokens: number; compaction_tokens: number; versions?: ConversationVersions | null };
export type ChatRow = { count: number; last: string | null };
export type FoundMessage = { chat: string; name: string; archived: boolean; index: number; time: number | null; snippet: Array<SnippetPart>; marks: Array<string>; versions?: Array<VersionChoice> | null };
export type Condition = { source: string; pointer: string; equals: unknown; negate: boolean };
export type Binding = { field: string; source: string; pointer: string; prefix: string; suffix: string };
export type RetryPolicy = { max_attempts: number };
export type ConversationVersions = { forks: Array<VersionFork> };
export type SnippetPart = { text: string; marked: boolean };
export type VersionChoice = { at: number; version: number };
export type VersionFork = { at: number; shown: number; set_aside: Array<VersionTail> };
export type VersionTail = { version: number; messages: Array<unknown>; forks: Array<VersionFork>; compaction?: VersionCompaction | null };
export type VersionCompaction = { compacted: number; summary: string; summary_hash: string; context_tokens: number; compaction_tokens: number };

/** A message on a turn's channel, told apart by its keys. */
export type TurnEvent =
  | { text: string }
  | { stream_reset: true }
  | { stream_replace: string }
  | { kind: "status"; stage: string }
  | { kind: "narration"; stage: string; timestamp?: number }
  | { capability: string; kind: "status"; stage: string }
  | { kind: "step"; operation_id: string; operation_status: OperationStatus; stage: string; timestamp?: number }
  | { stage: string; timestamp?: number }
  | { message_index: number; stage: "voice_reply_ready" }
  | { plan: TurnPlanItem[] }
  | { usage: number }
  | { media: TurnMedia }
  | { document_start: { id: string; title: string } }
  | { document_delta: { id: string; text: string } }
  | { document_reset: { id: string } }
  | { document_done: { id: string; sha256: string; text: string; title: string } }
  | { document_failed: { id: string } };

/** A message on a governed request's channel, told apart by its `type`. */
export type GatewayEvent =
  | { decision: RouteDecision; origin: "REAL_LOCAL_EVENT"; request_id: string; type: "route" }
  | { request_id: string; text: string; type: "delta"; verification: "UNVERIFIED_MODEL_CONTENT" };
