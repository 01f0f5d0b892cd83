// Text shaping for the side panel: Markdown wrapped in a fence, Word text, operation output and
// unified diffs compacted around their changes.
import type { Operation } from "../activity/lines";

const FENCE_OPEN = /^[ \t]*(```|~~~)[ \t]*(markdown|md)[ \t]*$/i;

/** The Markdown inside a ```markdown fence when the fence is the document; else the text itself. */
export function unwrapMarkdown(text: string): string {
  const lines = text.split("\n");
  const open = lines.findIndex((line) => FENCE_OPEN.test(line));
  if (open < 0) return text;
  const marker = FENCE_OPEN.exec(lines[open])![1];
  let close = -1;
  for (let index = lines.length - 1; index > open; index -= 1) {
    if (lines[index].trim() === marker) {
      close = index;
      break;
    }
  }
  if (close < 0) return text;
  const content = lines.slice(open + 1, close).join("\n").trim();
  if (content.length * 2 < text.length) return text;
  if (!content.split("\n").some((line) => line.startsWith("#"))) return text;
  return content;
}

/** Word text without the lines that only name a part of the package ("[word/document.xml]"). */
export function cleanWordText(text: string): string {
  return text
    .split("\n")
    .filter((line) => !/^\[[^\]]*\.xml\]$/i.test(line.trim()))
    .join("\n")
    .trim();
}

export const OUTPUT_LIMIT = 1800;

/** Output as shown: no KAVRO_ marker lines, no rootless failure prefix, at most 1,800 characters. */
export function cleanOutput(text: string): string {
  let out = text
    .split("\n")
    .filter((line) => !line.startsWith("KAVRO_"))
    .join("\n");
  out = out.replace(/^ROOTLESS_PROJECT_FAILED exit=\d+: stdout="/, "").trim();
  return out.length > OUTPUT_LIMIT ? `${out.slice(0, OUTPUT_LIMIT)}\n…` : out;
}

type Fields = Record<string, unknown>;
const field = (record: Fields, key: string): string => (typeof record[key] === "string" ? (record[key] as string) : "");
const joinPresent = (parts: string[], separator: string) => parts.filter((part) => part !== "").join(separator);

/** The command line and output of one operation, as its console shows them. */
export function operationConsole(operation: Operation): { command: string; output: string } {
  const result: Fields = operation.result && typeof operation.result === "object" ? (operation.result as Fields) : {};
  const proposal = operation.proposal ?? {};
  const query = proposal.query ?? "";
  const path = proposal.path ?? "";
  const capability = proposal.capability ?? "";
  const base = ["error", "stdout", "output", "stderr", "summary"].map((key) => field(result, key)).find((text) => text !== "") ?? "";
  let command: string;
  let output: string;
  switch (capability) {
    case "isolated_command":
    case "local_command": {
      command = joinPresent([query, path], " ");
      const figures: string[] = [];
      if (typeof result.exit_code === "number") figures.push(`exit ${result.exit_code}`);
      if (typeof result.test_count_observed === "number") figures.push(`${result.test_count_observed} pruebas`);
      output = joinPresent([base, figures.join(" · ")], "\n");
      break;
    }
    case "web_read": {
      command = field(result, "url") || query;
      output = field(result, "error") || joinPresent([field(result, "title"), field(result, "text").slice(0, 700)], "\n\n");
      break;
    }
    case "read_file":
      command = path;
      output = field(result, "error") || field(result, "text") || field(result, "content");
      break;
    case "search":
      command = query;
      output = base;
      break;
    default:
      command = joinPresent([query, path], " · ") || capability;
      output = base;
  }
  return { command, output: cleanOutput(output) };
}

export type DiffLine = { kind: "meta" | "hunk" | "added" | "removed" | "context"; text: string };

export function isUnifiedDiff(diff: unknown): diff is string {
  return typeof diff === "string" && diff.startsWith("--- ") && diff.split("\n").some((line) => line.startsWith("+++"));
}

export const DIFF_LINE_LIMIT = 2000;
const CACHE_LIMIT = 200;
const compacted = new Map<string, string[]>();

function compactLines(diff: string): string[] {
  const lines = diff.split("\n");
  const header = lines.filter((line) => line.startsWith("--- ") || line.startsWith("+++ ")).slice(0, 2);
  const removed: string[] = [];
  const added: string[] = [];
  for (const line of lines.slice(2)) {
    if (line.startsWith("-")) removed.push(line.slice(1));
    else if (line.startsWith("+")) added.push(line.slice(1));
  }
  if (removed.length > DIFF_LINE_LIMIT || added.length > DIFF_LINE_LIMIT) return lines;
  // table[i][j]: the longest common run of removed[i..] and added[j..].
  const width = added.length + 1;
  const table = new Uint16Array((removed.length + 1) * width);
  for (let i = removed.length - 1; i >= 0; i -= 1) {
    for (let j = added.length - 1; j >= 0; j -= 1) {
      table[i * width + j] =
        removed[i] === added[j] ? table[(i + 1) * width + j + 1] + 1 : Math.max(table[(i + 1) * width + j], table[i * width + j + 1]);
    }
  }
  const walked: Array<{ text: string; change: boolean }> = [];
  let i = 0;
  let j = 0;
  while (i < removed.length || j < added.length) {
    if (i < removed.length && j < added.length && removed[i] === added[j]) {
      walked.push({ text: ` ${removed[i]}`, change: false });
      i += 1;
      j += 1;
    } else if (i < removed.length && (j >= added.length || table[(i + 1) * width + j] >= table[i * width + j + 1])) {
      walked.push({ text: `-${removed[i]}`, change: true });
      i += 1;
    } else {
      walked.push({ text: `+${added[j]}`, change: true });
      j += 1;
    }
  }
  const kept: string[] = [];
  let dropped = false;
  walked.forEach((line, index) => {
    const near = line.change || walked[index - 1]?.change || walked[index + 1]?.change;
    if (!near) {
      dropped = true;
      return;
    }
    if (dropped) kept.push("@@ …");
    dropped = false;
    kept.push(line.text);
  });
  return [...header, ...kept];
}

function lineKind(line: string): DiffLine["kind"] {
  if (line.startsWith("+++") || line.startsWith("---")) return "meta";
  if (line.startsWith("@@")) return "hunk";
  if (line.startsWith("+")) return "added";
  if (line.startsWith("-")) return "removed";
  return "context";
}

/** A unified diff reduced to its changes with one line of context each side. */
export function compactDiff(diff: string): DiffLine[] {
  let lines = compacted.get(diff);
  if (!lines) {
    lines = compactLines(diff);
    if (compacted.size > CACHE_LIMIT) compacted.clear();
    compacted.set(diff, lines);
  }
  return lines.map((text) => ({ kind: lineKind(text), text }));
}
