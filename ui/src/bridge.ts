// The command bridge: every call to the back-end goes through here, with the interface language
// added last. Outside the shell nothing is called and every call rejects with NATIVE_APP_REQUIRED.
import { currentLocale } from "./i18n";
import type {
  AgentMode,
  AppEvent,
  BackendCommands,
  CredentialMode,
  ManageAction,
  MemoryAction,
  OperationDecision,
  ProviderName,
} from "./contract/backend";
import type {
  AgentSnapshot,
  Bounds,
  ChatMessage,
  FlowControl,
  GatewayPolicy,
  GatewayRequest,
  GatewayResult,
  GatewaySnapshot,
  Memory,
  PlannedStep,
  Proposal,
  Snapshot,
  StoreRead,
} from "./contract/records";

/** The stored view of an attached image, as the image editor opens it. */
export type ImagePreview = BackendCommands["intake_image_preview"]["result"];

export type ChannelReference = { $channel: string };
type Unlisten = () => Promise<void>;

/**
 * A channel argument: the reference `createChannel` gave. It is null only outside the shell, where
 * the call is refused before anything is sent.
 */
export type CallChannel = ChannelReference | null;

type NoArgs = Record<string, never>;
/**
 * What a command answers, as the back-end's command table declares it. The conversation store's
 * messages and chat marks are JSON the back-end keeps as stored; the page reads them through its
 * own view of the store (Snapshot), which names only keys the store has (contract.test-d.ts).
 */
type Answer<K extends keyof BackendCommands> = BackendCommands[K]["result"];
/** The reply of a turn: the assistant message it stored (none when asked without `record`), with the steering notes it could not use. */
type TurnRecord = Answer<"vertex_send"> & ChatMessage;

/** What a browser tab's buttons ask of its web view. */
export type BrowserAction = "back" | "forward" | "reload" | "close";
/** What the person does with a delivered report, or with an attached image. */
export type FileAction = "open" | "reveal" | "save";
/** How a selected file is analysed on this machine. */
export type AnalysisProfile = "auto" | "pdf" | "text" | "office" | "audio_analysis" | "video_probe_temporal";
/** The actions of the scheduled chats. */
export type ScheduleAction = "list" | "create" | "authorize" | "pause" | "delete" | "claim" | "finish";

/**
 * Every command of the back-end's command table, with the arguments it reads and what it answers.
 * Argument names are the back-end's own. `locale` is never listed: the bridge adds it to every
 * call. Every answer is `Answer<name>`, written from its record's field table; where the page reads
 * an answer more narrowly (an operation's capability), its own view is joined to it.
 * contract.test-d.ts holds the names, the arguments and the answers to the table.
 */
export interface Commands {
  agent_decide: { args: { id: string; operation: string; decision: OperationDecision }; result: Answer<"agent_decide"> };
  agent_mode: { args: { id: string; mode: AgentMode; confirmed: boolean }; result: Answer<"agent_mode"> & AgentSnapshot };
  agent_open_artifact: { args: { id: string; operation: string }; result: null };
  agent_preview: { args: { id: string; operation?: string | null; path: string }; result: Answer<"agent_preview"> };
  agent_preview_watch: { args: { id: string; paths?: string[] | null }; result: Answer<"agent_preview_watch"> };
  agent_revoke: { args: { id: string }; result: Answer<"agent_revoke"> & AgentSnapshot };
  agent_run: { args: { id: string; proposal: Proposal; onEvent: CallChannel }; result: Answer<"agent_run"> };
  agent_scope: { args: { id: string }; result: Answer<"agent_scope"> & AgentSnapshot };
  agent_skill_catalog: { args: NoArgs; result: Answer<"agent_skill_catalog"> };
  agent_skill_run: { args: { id: string; skill: string; args: unknown }; result: Answer<"agent_skill_run"> };
  agent_snapshot: { args: { id: string }; result: Answer<"agent_snapshot"> & AgentSnapshot };
  agent_stop: { args: { id?: string | null }; result: null };
  agent_undo: { args: { id: string; operation: string }; result: Answer<"agent_undo"> };
  browser_action: { args: { id: string; chat: string; action: BrowserAction }; result: null };
  browser_layout: { args: { id: string; chat: string; visible: boolean; area?: Bounds | null }; result: null };
  browser_open: { args: { id: string; chat: string; address: string; area: Bounds }; result: Answer<"browser_open"> };
  computer_confirm: { args: { allow: boolean }; result: null };
  computer_running: { args: NoArgs; result: Answer<"computer_running"> };
  computer_selftest: { args: NoArgs; result: Answer<"computer_selftest"> };
  computer_start: { args: { goal: string }; result: Answer<"computer_start"> };
  computer_stop: { args: NoArgs; result: null };
  environment_inspect: { args: NoArgs; result: Answer<"environment_inspect"> };
  gateway_cancel: { args: { workspace: string; requestId: string }; result: Answer<"gateway_cancel"> };
  gateway_connect: { args: { provider: ProviderName; credentialMode?: CredentialMode | null }; result: Answer<"gateway_connect"> };
  gateway_disconnect: { args: { provider: ProviderName; forget?: boolean | null }; result: null };
  gateway_generate: { args: { request: GatewayRequest; onEvent: CallChannel }; result: Answer<"gateway_generate"> & GatewayResult };
  gateway_memory: {
    args: { workspace: string; action: MemoryAction; text?: string | null; traceId?: number | null; score?: number | null };
    result: Answer<"gateway_memory">;
  };
  gateway_policy: { args: { policy: GatewayPolicy }; result: Answer<"gateway_policy"> };
  gateway_snapshot: {
    args: { workspace: string; request?: GatewayRequest | null };
    result: Answer<"gateway_snapshot"> & GatewaySnapshot;
  };
  intake_analyze_reference: {
    args: { id: string; attachment: string; profile: AnalysisProfile; confirmed: boolean };
    result: Answer<"intake_analyze_reference">;
  };
  intake_cancel: { args: { id: string }; result: null };
  intake_image_action: {
    args: { id: string; attachment: string; action: FileAction; data?: string | null };
    result: Answer<"intake_image_action">;
  };
  intake_image_preview: { args: { id: string; attachment: string }; result: Answer<"intake_image_preview"> };
  intake_paste: { args: { id: string; name: string; data: string }; result: Answer<"intake_paste"> };
  intake_pick: { args: { id: string; paths?: string[] | null }; result: Answer<"intake_pick"> };
  intake_progress: { args: { id: string }; result: Answer<"intake_progress"> };
  intake_references: { args: { id: string }; result: Answer<"intake_references"> };
  intake_remove: { args: { id: string; attachment: string }; result: Answer<"intake_remove"> };
  intake_snapshot: { args: { id: string }; result: Answer<"intake_snapshot"> };
  mission_cancel: { args: { id: string; mission: string }; result: Answer<"mission_cancel"> };
  mission_create: {
    args: { id: string; objective: string; steps: PlannedStep[]; controls?: FlowControl[] | null };
    result: Answer<"mission_create">;
  };
  mission_run: { args: { id: string; mission: string }; result: Answer<"mission_run"> };
  repository_inspect: { args: { rootId: string; relative?: string | null }; result: Answer<"repository_inspect"> };
  skills_user_delete: { args: { id: string }; result: null };
  skills_user_list: { args: NoArgs; result: Answer<"skills_user_list"> };
  source_open: { args: { url: string }; result: null };
  vertex_answer: { args: { id: string; index: number; answer: string; onEvent: CallChannel; record?: boolean }; result: TurnRecord };
  vertex_cancel: { args: { id?: string | null }; result: null };
  vertex_changes: { args: { since?: number; open?: string[]; load?: string[] }; result: Answer<"vertex_changes"> & StoreRead };
  vertex_compact: { args: { id: string; onEvent: CallChannel }; result: Answer<"vertex_compact"> };
  vertex_connect: { args: NoArgs; result: Answer<"vertex_connect"> };
  vertex_context: { args: { id: string }; result: Answer<"vertex_context"> };
  vertex_dictate: { args: { id: string; audio: string }; result: Answer<"vertex_dictate"> };
  vertex_export: { args: { id: string; all: boolean; reveal?: string | null }; result: Answer<"vertex_export"> };
  vertex_import: { args: { path?: string | null; onEvent: CallChannel }; result: Answer<"vertex_import"> };
  vertex_import_stop: { args: NoArgs; result: null };
  vertex_manage: { args: { action: ManageAction; id: string; value: string; confirmed?: boolean; since?: number; open?: string[]; load?: string[] }; result: Answer<"vertex_manage"> & StoreRead };
  vertex_media_read: { args: { id: string; media: string }; result: Answer<"vertex_media_read"> };
  vertex_media_save: { args: { id: string; media: string }; result: Answer<"vertex_media_save"> };
  vertex_memory_map: { args: { refresh: boolean }; result: Answer<"vertex_memory_map"> & { memories: Memory[] } };
  vertex_report_action: { args: { id: string; index: number; action: FileAction }; result: Answer<"vertex_report_action"> };
  vertex_report_preview: { args: { id: string; index: number }; result: Answer<"vertex_report_preview"> };
  vertex_resume: { args: { id: string; onEvent: CallChannel; record?: boolean }; result: TurnRecord };
  vertex_running: { args: NoArgs; result: Answer<"vertex_running"> };
  vertex_schedule: { args: { action: ScheduleAction; id: string; request: unknown }; result: Answer<"vertex_schedule"> };
  vertex_search: {
    args: { query: string; chat?: string | null; offset?: number | null; limit?: number | null };
    result: Answer<"vertex_search">;
  };
  vertex_send: {
    args: {
      id: string;
      message: string;
      onEvent: CallChannel;
      research?: boolean | null;
      dictation?: string | null;
      edit?: number | null;
      previous?: number | null;
      keep?: string[] | null;
      /** false: the answer holds the steering notes not taken alone (the window reads the turn from the store). */
      record?: boolean;
    };
    result: TurnRecord;
  };
  vertex_snapshot: { args: NoArgs; result: Answer<"vertex_snapshot"> & Snapshot };
  vertex_speak: { args: { id: string; index: number; offset: number; onEvent: CallChannel }; result: Answer<"vertex_speak"> };
  vertex_speech_cancel: { args: { id: string; index: number }; result: null };
  vertex_steer: { args: { id: string; message: string }; result: Answer<"vertex_steer"> };
  vertex_version: { args: { id: string; at: number; version: number; since?: number | null; open?: string[]; load?: string[] }; result: Answer<"vertex_version"> & StoreRead };
  window_open_chat: { args: { id: string }; result: Answer<"window_open_chat"> };
  workspace_close: { args: { rootId: string }; result: null };
  workspace_list: { args: { rootId: string; relative: string }; result: Answer<"workspace_list"> };
  workspace_open: { args: { path?: string | null; consent: boolean; workspaceId: string }; result: Answer<"workspace_open"> };
  workspace_read: { args: { rootId: string; relative: string }; result: Answer<"workspace_read"> };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandResult<K extends CommandName> = Commands[K]["result"];
/** A call's arguments after the command name: left out when the command requires none. */
export type CallArgs<K extends CommandName> = {} extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

export interface ShellBridge {
  /** Answers the command's result, or rejects with its failure: `{code, text}` (failure.ts). */
  invoke(cmd: CommandName, args: Record<string, unknown>): Promise<unknown>;
  channel(onmessage: (message: unknown) => void): ChannelReference;
  listen(event: string, handler: (event: { event: string; payload: unknown }) => void): Promise<Unlisten>;
  /** Files dragged over the window and dropped on it, as the shell reports them; answers the unsubscribe. */
  onDragDrop?(handler: (event: unknown) => void): () => void;
  /** What a paste with no text brought, as the shell read it from the clipboard; answers the unsubscribe. */
  onPaste?(handler: (event: unknown) => void): () => void;
}

declare global {
  interface Window {
    __KAVRO_IPC__?: ShellBridge;
    __KAVRO_CHAT__?: string;
    __KAVRO_COMPUTER_BAR__?: boolean;
  }
}

export const NATIVE_APP_REQUIRED = "NATIVE_APP_REQUIRED";

/** Read once: a page opened outside the shell stays outside it. */
const shell: ShellBridge | undefined = typeof window !== "undefined" ? window.__KAVRO_IPC__ : undefined;

export function insideShell(): boolean {
  return shell !== undefined;
}

export function invokeCommand<K extends CommandName>(command: K, ...args: CallArgs<K>): Promise<CommandResult<K>>;
export function invokeCommand(command: CommandName, args: object = {}): Promise<unknown> {
  if (!shell) return Promise.reject(new Error(NATIVE_APP_REQUIRED));
  const sent: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) if (key !== "locale") sent[key] = value;
  sent.locale = currentLocale();
  return shell.invoke(command, sent);
}

let tail: Promise<unknown> = Promise.resolve();

/** Queued behind every earlier serialised call of this window; a failure rejects only its caller. */
export function invokeSerialized<K extends CommandName>(command: K, ...args: CallArgs<K>): Promise<CommandResult<K>> {
  const call = tail.then(() => invokeCommand(command, ...args));
  tail = call.catch(() => undefined);
  return call;
}

/** A fresh channel for one call; the handler is set before the call is made. */
export function createChannel(onmessage: (message: unknown) => void): ChannelReference | null {
  return shell ? shell.channel(onmessage) : null;
}

function subscribe(event: AppEvent, handler: (payload: unknown) => void): () => void {
  if (!shell) return () => {};
  let cancelled = false;
  let unlisten: Unlisten | null = null;
  shell
    .listen(event, (message) => handler(message.payload))
    .then((remove) => {
      if (cancelled) void remove().catch(() => undefined);
      else unlisten = remove;
    })
    .catch(() => undefined);
  return () => {
    if (cancelled) return;
    cancelled = true;
    if (unlisten) void unlisten().catch(() => undefined);
  };
}

export function subscribeComputerEvents(handler: (payload: unknown) => void): () => void {
  return subscribe("kavro-computer", handler);
}

export function subscribeBrowserEvents(handler: (payload: unknown) => void): () => void {
  return subscribe("kavro-browser", handler);
}

/** A file that a window's shown tab watches changed on disk: {chat, path}. */
export function subscribeFileChanges(handler: (payload: unknown) => void): () => void {
  return subscribe("kavro-file-changed", handler);
}

/** The conversation store was saved with a change, by this window or another, or by a task. */
export function subscribeStoreEvents(handler: (payload: unknown) => void): () => void {
  return subscribe("kavro-store", handler);
}

/** Each report of files dragged over the window and dropped on it (see fileDrag.ts for its forms). */
export function subscribeFileDrags(handler: (event: unknown) => void): () => void {
  return shell?.onDragDrop ? shell.onDragDrop(handler) : () => {};
}

/** Each paste with no text whose files or image the shell read from the clipboard (see clipboardPaste.ts). */
export function subscribePastes(handler: (event: unknown) => void): () => void {
  return shell?.onPaste ? shell.onPaste(handler) : () => {};
}
