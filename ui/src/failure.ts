// A failure as the page shows it. The back-end answers a failed call with its code and its text
// (CommandFailure: the code tells the kinds apart, the text is the back-end's own words, a Spanish
// sentence or one of its codes); the page's own refusals are texts, or errors it throws. Every
// place that shows a failure keeps its words through failureText, and passes them through
// backEndText where they are shown, so they follow the interface's language, and a code among
// them is compared and labelled as the back-end wrote it.
import type { FailureCode } from "./contract/backend";

/** A failed call, as the shell's runtime hands it over. */
export type CommandFailure = { code: FailureCode; text: string };

export function isCommandFailure(value: unknown): value is CommandFailure {
  if (typeof value !== "object" || value === null) return false;
  const fields = value as Record<string, unknown>;
  return typeof fields.code === "string" && typeof fields.text === "string";
}

/** The code of a failed call; none for a failure of the page's own. */
export function failureCode(failure: unknown): FailureCode | undefined {
  return isCommandFailure(failure) ? failure.code : undefined;
}

/**
 * The words a failure is shown with: a failed call's text as the back-end wrote it, a text as it
 * is, an error the page threw as its name and message, anything else as its JSON.
 */
export function failureText(failure: unknown): string {
  if (isCommandFailure(failure)) return failure.text;
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return `${failure.name}: ${failure.message}`;
  return JSON.stringify(failure) ?? String(failure);
}
