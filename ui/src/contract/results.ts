// What the commands answer whose answer the command table does not declare yet (their result is
// `unknown` in backend.ts): the keys each body writes, with the codes the page compares as unions.
// A command whose answer the table declares is typed from its record's field table instead.
import type {
  ScheduleChangeStatus,
  ScheduleRunStatus,
  ScheduleStatus,
  SkillOrigin,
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
