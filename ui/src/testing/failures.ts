// Failed calls as the shell's runtime rejects them, for tests that stand in for the back-end.
import type { CommandFailure } from "../failure";

/** A command's own refusal: its text as the back-end wrote it. */
export const commandFailed = (text: string): CommandFailure => ({ code: "COMMAND_FAILED", text });

/** A command this build has no body for. */
export const NOT_BUILT: CommandFailure = { code: "COMMAND_NOT_BUILT", text: "Comando no disponible todavía" };
