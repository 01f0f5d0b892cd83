import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { setCatalogueLanguage, type Locale } from "../i18n";
import { loadTexts } from "../texts";
import { subagentsMarkdown } from "../chat/ContextRail";
import type { OperationStatus, StepOwnStatus } from "../contract/backend";
import { statusLabel } from "./lines";

beforeAll(() => loadTexts());
afterEach(() => setCatalogueLanguage("es"));

// Every status the back-end gives an operation, and those it reads from older records.
const OPERATION_STATUSES: (OperationStatus | StepOwnStatus)[] = ["PENDING", "APPROVED", "DENIED", "EXPIRED", "REVOKED", "DISPATCHED", "DISPATCHING", "COMPLETED", "FAILED", "REVERTED", "CANCELLED", "BLOCKED"];

describe("an operation's status", () => {
  it.each(["es", "en", "pt-BR"] as Locale[])("is never shown as its code in %s", (locale) => {
    setCatalogueLanguage(locale);
    for (const code of OPERATION_STATUSES) expect(statusLabel(code), code).not.toMatch(/^[A-Z_]+$/);
  });

  it.each([
    ["es", "REVERTED", "Deshecho"],
    ["en", "REVERTED", "Undone"],
    ["pt-BR", "COMPLETED", "Concluído"],
    ["en", "DENIED", "Refused"],
  ] as [Locale, OperationStatus, string][])("in %s shows %s as %j", (locale, code, label) => {
    setCatalogueLanguage(locale);
    expect(statusLabel(code)).toBe(label);
  });
});

it("writes a subagent's state in the list of all of them by its label", () => {
  setCatalogueLanguage("en");
  const text = subagentsMarkdown([{ id: "a1", role: "reviewer", task: "Revisa", status: "RUNNING", operations: [], grants: [], started: 0 } as never]);
  expect(text).toContain("Status: Working");
  expect(text).not.toContain("RUNNING");
});
