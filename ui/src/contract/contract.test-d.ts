// Checked by tsc with the rest of the sources, never run: the page's declarations held to the
// back-end's (backend.ts, which `make test` compares with the back-end itself). Each check names
// what disagrees; a line marked @ts-expect-error must stay refused.
import { describe, expectTypeOf, test } from "vitest";
import type { Commands, CommandName } from "../bridge";
import type { Bounds, FlowControl, GatewayPolicy, GatewayRequest, PlannedStep, Proposal } from "../commandRecords";
import type { Operation } from "../activity/lines";
import type { Mission, MissionStep } from "../missions/phases";
import type { Attachment } from "../stores/chatData";
import type { ChatMessage } from "../stores/chat";
import type { TurnEventFields } from "../chat/runChannel";
import type {
  AttachmentStatus,
  BackendCommands,
  Capability,
  IntakeProgressStatus,
  MessageRole,
  OperationStatus,
  PolicyState,
  RecordFields,
  ScheduleRunStatus,
  ScheduleStatus,
  StepOwnStatus,
  TurnEventKind,
} from "./backend";
import type { AgentSnapshot, Conversation, GatewayResult, GatewaySnapshot, Snapshot } from "./records";
import type { CommandFailure } from "../failure";

type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
/** A type without its index signature: the keys it names, optional where they are. */
type Declared<T> = { [K in keyof T as string extends K ? never : K]: T[K] };
type Named<T> = T extends unknown ? keyof Declared<T> : never;
type Optional<T> = { [K in keyof Declared<T>]-?: {} extends Pick<Declared<T>, K> ? K : never }[keyof Declared<T>];

/** The commands whose argument names, or whose optional ones, differ from the table's. */
type ArgumentNamesDiffer = {
  [K in CommandName]: Same<Named<Commands[K]["args"]>, Named<BackendCommands[K]["args"]>> extends true
    ? Same<Optional<Commands[K]["args"]>, Optional<BackendCommands[K]["args"]>> extends true
      ? never
      : K
    : K;
}[CommandName];

/** The commands whose arguments take a value the back-end's reader refuses. */
type ArgumentTypesDiffer = {
  [K in CommandName]: Commands[K]["args"] extends BackendCommands[K]["args"] ? never : K;
}[CommandName];

/** The commands whose answer the table declares and the page reads as something else. */
type ResultsDiffer = {
  [K in CommandName]: unknown extends BackendCommands[K]["result"]
    ? never
    : Commands[K]["result"] extends BackendCommands[K]["result"]
      ? never
      : K;
}[CommandName];

/** The commands whose answer the back-end does not declare yet: the page declares it itself. */
type UndeclaredAnswers = { [K in CommandName]: unknown extends BackendCommands[K]["result"] ? K : never }[CommandName];

/** The keys a page type declares that the record's field table does not hold. */
type Unheld<T, Record extends keyof RecordFields> = Exclude<Named<T>, RecordFields[Record]>;

describe("the page's contract with the back-end", () => {
  test("the command map names every command of the table, and no other", () => {
    expectTypeOf<Exclude<CommandName, keyof BackendCommands>>().toBeNever();
    expectTypeOf<Exclude<keyof BackendCommands, CommandName>>().toBeNever();
  });

  test("every command takes the table's arguments, as its readers accept them", () => {
    expectTypeOf<ArgumentNamesDiffer>().toBeNever();
    expectTypeOf<ArgumentTypesDiffer>().toBeNever();
    expectTypeOf<ResultsDiffer>().toBeNever();
  });

  test("a declared answer reaches the page as its field table writes it", () => {
    // Every answer is declared with its record: none reaches the page as `unknown`.
    expectTypeOf<UndeclaredAnswers>().toBeNever();
    // A field renamed in a record's table renames it here, and every page use of the old name fails.
    expectTypeOf<Commands["agent_run"]["result"]["conversation"]>().toEqualTypeOf<string>();
    expectTypeOf<Commands["vertex_snapshot"]["result"]["conversations"][number]["messages"]>().toBeArray();
    expectTypeOf<Commands["intake_snapshot"]["result"][number]["status"]>().toEqualTypeOf<AttachmentStatus>();
    expectTypeOf<keyof Commands["vertex_media_read"]["result"]>().toEqualTypeOf<"data" | "mime">();
    expectTypeOf<Commands["intake_analyze_reference"]["result"]["source_sha256"]>().toEqualTypeOf<string>();
    expectTypeOf<Commands["intake_progress"]["result"]["status"]>().toEqualTypeOf<IntakeProgressStatus>();
    // A scheduled chat and a listed skill by their records; a stored value of another shape passes as it is.
    expectTypeOf<Extract<Commands["vertex_schedule"]["result"], { tasks: unknown }>["authorized"]>().toEqualTypeOf<string[]>();
    expectTypeOf<Extract<Commands["vertex_schedule"]["result"], { execution: unknown }>["next"]>().toEqualTypeOf<number>();
    expectTypeOf<Extract<Commands["skills_user_list"]["result"][number], { origin: unknown }>["when_to_use"]>().toEqualTypeOf<string>();
    // The page's view of the conversation store names only keys the store has.
    expectTypeOf<Exclude<Named<Snapshot>, keyof BackendCommands["vertex_snapshot"]["result"]>>().toBeNever();
    expectTypeOf<Exclude<Named<Conversation>, keyof BackendCommands["vertex_snapshot"]["result"]["conversations"][number]>>().toBeNever();
    // The gateway console's views of the snapshot and of a generation name only keys their records have.
    expectTypeOf<Exclude<Named<GatewaySnapshot>, keyof BackendCommands["gateway_snapshot"]["result"]>>().toBeNever();
    expectTypeOf<Exclude<Named<GatewayResult>, keyof BackendCommands["gateway_generate"]["result"]>>().toBeNever();
    // The chat's agent state: the page's view names only keys the answer has, and narrows each
    // proposal's capability to those the page knows.
    expectTypeOf<Exclude<Named<AgentSnapshot>, keyof BackendCommands["agent_snapshot"]["result"]>>().toBeNever();
    expectTypeOf<Commands["agent_snapshot"]["result"]["operations"][number]["proposal"]["capability"]>().toEqualTypeOf<Capability>();
    expectTypeOf<Commands["agent_revoke"]["result"]["root_missing"]>().toEqualTypeOf<boolean | null | undefined>();
    // @ts-expect-error an answer's record has only the keys its table declares
    void ((answer: Commands["gateway_cancel"]["result"]) => answer.efective);
  });

  test("records the page sends or reads hold only the fields the back-end declares", () => {
    expectTypeOf<Unheld<Proposal, "Proposal">>().toBeNever();
    expectTypeOf<Unheld<PlannedStep, "MissionStep">>().toBeNever();
    expectTypeOf<Unheld<FlowControl, "FlowControl">>().toBeNever();
    expectTypeOf<Unheld<NonNullable<FlowControl["condition"]>, "Condition">>().toBeNever();
    expectTypeOf<Unheld<NonNullable<FlowControl["bindings"]>[number], "Binding">>().toBeNever();
    expectTypeOf<Unheld<NonNullable<FlowControl["retry"]>, "RetryPolicy">>().toBeNever();
    expectTypeOf<Unheld<GatewayPolicy, "Policy">>().toBeNever();
    expectTypeOf<Unheld<GatewayRequest, "Request">>().toBeNever();
    expectTypeOf<Unheld<Operation, "Operation">>().toBeNever();
    expectTypeOf<Unheld<Mission, "Mission">>().toBeNever();
    expectTypeOf<Unheld<Omit<MissionStep, "title">, "MissionStep">>().toBeNever();
    expectTypeOf<Unheld<Attachment, "ChatAttachment">>().toBeNever();
    expectTypeOf<keyof Bounds>().toEqualTypeOf<"x" | "y" | "width" | "height">();
  });

  test("a failed call is the back-end's code with its text", () => {
    expectTypeOf<keyof CommandFailure>().toEqualTypeOf<RecordFields["CommandFailure"]>();
  });

  test("statuses, roles and capabilities are the back-end's, and a stage carries its own or its operation's", () => {
    expectTypeOf<NonNullable<Operation["status"]>>().toEqualTypeOf<OperationStatus>();
    expectTypeOf<NonNullable<MissionStep["status"]>>().toEqualTypeOf<StepOwnStatus | OperationStatus>();
    expectTypeOf<Commands["intake_references"]["result"][number]["status"]>().toEqualTypeOf<
      "LOCAL_REFERENCE_READY" | "RESELECT_REQUIRED"
    >();
    expectTypeOf<NonNullable<ChatMessage["role"]>>().toEqualTypeOf<MessageRole>();
    expectTypeOf<NonNullable<NonNullable<Operation["proposal"]>["capability"]>>().toEqualTypeOf<Capability>();
    expectTypeOf<NonNullable<NonNullable<MissionStep["proposal"]>["capability"]>>().toEqualTypeOf<Capability>();
    // @ts-expect-error a misspelt status no longer compares
    void ((status: OperationStatus) => status === "COMPLETE");
  });

  test("an answer's status names the values its command writes", () => {
    // Each intake record has a status of its own, so the status alone tells them apart.
    expectTypeOf<Extract<Commands["intake_progress"]["result"], { total_bytes: number }>["status"]>().toEqualTypeOf<
      "HASHING" | "VERIFYING_REFERENCE" | "ANALYZING_LOCAL"
    >();
    expectTypeOf<Extract<Commands["intake_progress"]["result"], { status: "IDLE" }>>().toEqualTypeOf<{ status: "IDLE" }>();
    expectTypeOf<Commands["intake_analyze_reference"]["result"]["status"]>().toEqualTypeOf<"LOCAL_ANALYZED">();
    expectTypeOf<Commands["intake_image_action"]["result"]["status"]>().toEqualTypeOf<"OPENED" | "SAVED">();
    expectTypeOf<Commands["vertex_report_action"]["result"]["status"]>().toEqualTypeOf<
      "USER_REQUESTED_OPEN_DISPATCHED" | "SAVED_AND_READBACK_VERIFIED"
    >();
    expectTypeOf<Commands["vertex_report_action"]["result"]["action"]>().toEqualTypeOf<"open" | "reveal" | null | undefined>();
    expectTypeOf<Commands["vertex_speak"]["result"]["status"]>().toEqualTypeOf<"GENERATED_STREAMED_AUDIO" | "NO_MORE_TEXT" | "NOTHING_TO_READ">();
    expectTypeOf<Commands["agent_preview"]["result"]["kind"]>().toEqualTypeOf<"text" | "markdown" | "image_svg">();
    expectTypeOf<Commands["gateway_snapshot"]["result"]["policy_state"]>().toEqualTypeOf<PolicyState>();
    // A scheduled chat's record: its status, finished runs included, and its last run's outcome.
    expectTypeOf<Extract<Commands["vertex_schedule"]["result"], { execution: unknown }>["status"]>().toEqualTypeOf<ScheduleStatus>();
    expectTypeOf<Extract<Commands["vertex_schedule"]["result"], { execution: unknown }>["last_status"]>().toEqualTypeOf<
      ScheduleRunStatus | null | undefined
    >();
    expectTypeOf<Extract<ScheduleRunStatus, ScheduleStatus>>().toEqualTypeOf<ScheduleRunStatus>();
    // @ts-expect-error a status the command never writes no longer compares
    void ((answer: Commands["vertex_steer"]["result"]) => answer.status === "STEER_RECIEVED");
  });

  test("a turn's channel is read by the keys its messages have", () => {
    expectTypeOf<NonNullable<TurnEventFields["kind"]>>().toEqualTypeOf<TurnEventKind>();
    expectTypeOf<NonNullable<TurnEventFields["operation_status"]>>().toEqualTypeOf<OperationStatus>();
    // @ts-expect-error no message has this key
    void ((message: TurnEventFields) => message.stream_rest);
  });
});
