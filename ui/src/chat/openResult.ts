// Opening a result of the shown chat in the side panel: a web page in a browser tab, a file or an
// operation's output in a file tab whose preview the back-end reads.
import { invokeCommand } from "../bridge";
import { failureText } from "../failure";
import { translateText as t } from "../i18n";
import type { Operation } from "../activity/lines";
import type { AgentOperation } from "./agentControls";
import type { AudioMasterStatus } from "../contract/backend";
import { chatTabs, useResourceTabs, type ResourceTab } from "../sidePanel/resourceTabs";

/**
 * The path a link names: decoded, with forward slashes, without its file scheme, and relative to
 * the chat's folder when it lies inside it. Paths compare exactly: Linux names differ by case.
 */
export function linkPath(href: string, root?: string | null): string {
  let path: string;
  try {
    path = decodeURIComponent(href);
  } catch {
    path = href;
  }
  path = path.replaceAll("\\", "/");
  if (path.startsWith("file://")) path = path.slice("file://".length);
  const folder = (root ?? "").replaceAll("\\", "/").replace(/\/+$/, "");
  if (folder && path.startsWith(`${folder}/`)) path = path.slice(folder.length + 1);
  return path;
}

const field = (value: unknown, name: string): unknown =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>)[name] : undefined;
const TARGET_MET = "TARGET_MET_MEASURED" satisfies AudioMasterStatus;
const oneDecimal = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value.toFixed(1) : "—");

/** A mastered audio file's measurements as Markdown: its source, target, check and before/after table. */
export function audioMasterMarkdown(operation: Operation): string {
  const result = operation.result;
  const source = field(field(result, "source"), "path") ?? operation.proposal?.query ?? "";
  const target = field(result, "target");
  const status = field(field(result, "verification"), "status");
  const verification = status === TARGET_MET ? t("objetivo alcanzado y medido") : typeof status === "string" ? status : "—";
  const before = field(result, "before");
  const after = field(result, "after");
  const row = (label: string, name: string) => `| ${label} | ${oneDecimal(field(before, name))} | ${oneDecimal(field(after, name))} |`;
  const bytes = field(result, "bytes");
  return [
    `# ${operation.proposal?.path ?? ""}`,
    "",
    `- **${t("Origen")}**: ${source} (${t("sin cambios")})`,
    `- **${t("Objetivo")}**: ${oneDecimal(field(target, "integrated_lufs"))} LUFS · ${oneDecimal(field(target, "true_peak_ceiling_dbtp"))} dBTP`,
    `- **${t("Verificación")}**: ${verification}`,
    "",
    `| ${t("Medida")} | ${t("Antes")} | ${t("Después")} |`,
    "|---|---|---|",
    row("LUFS", "integrated_lufs"),
    row("dBTP", "true_peak_dbfs"),
    row("LRA", "loudness_range_lu"),
    "",
    `${typeof bytes === "number" ? bytes : 0} bytes · SHA-256 \`${String(field(result, "sha256") ?? "")}\``,
  ].join("\n");
}

export async function openResult(
  chat: string | undefined,
  target: { href?: string; operation?: string },
  operations: Operation[],
  root?: string | null,
): Promise<void> {
  if (!chat) return;
  const tabs = useResourceTabs.getState();
  const href = target.href ?? "";
  if (href.startsWith("https://")) {
    const open = chatTabs(tabs.tabs, chat).find((tab) => tab.kind === "browser" && tab.url === href);
    if (open) tabs.select(open.id);
    else tabs.put({ id: crypto.randomUUID(), chat, title: href, kind: "browser", url: href });
    return;
  }
  const path = href ? linkPath(href, root) : "";
  const operation =
    operations.find((candidate) => candidate.id === target.operation) ??
    [...operations].reverse().find((candidate) => candidate.status === "COMPLETED" && !!path && candidate.proposal?.path === path);
  const existing = chatTabs(tabs.tabs, chat).find(
    (tab) => tab.kind === "file" && (operation ? tab.operation === operation.id : !!path && tab.path === path),
  );
  const id = existing?.id ?? crypto.randomUUID();
  const earlier = existing?.preview;
  const shownPath = operation?.proposal?.path || path;
  tabs.put({ id, chat, title: shownPath, label: "Archivo", path: shownPath, operation: operation?.id, kind: "file", loading: true });
  if (operation?.status === "COMPLETED" && operation.proposal?.capability === "audio_master") {
    const title = operation.proposal?.path ?? "";
    const digest = field(operation.result, "sha256");
    useResourceTabs.getState().update(id, {
      title,
      loading: false,
      preview: { title, kind: "markdown", compose: () => audioMasterMarkdown(operation), sha256: typeof digest === "string" ? digest : undefined },
    });
    return;
  }
  const failure = await readIntoTab(id, chat, operation?.id ?? null, shownPath);
  // A file changed since the operation wrote it keeps what the tab showed of it, said changed.
  if (failure === FILE_CHANGED) useResourceTabs.getState().update(id, { preview: earlier, changed: true, loading: false });
  else if (failure !== undefined) useResourceTabs.getState().update(id, { error: failure, loading: false });
}

// The latest read of each file tab: a read asked earlier that answers later (an undo's read of a
// file overtaking the open's read of it) is dropped.
const latestReads = new Map<string, number>();
let reads = 0;

/**
 * Fills the file tab `id` with what the back-end reads for it; the read's failure when it fails.
 * A read that a later read of the tab overtook changes nothing and reports no failure.
 */
async function readIntoTab(id: string, chat: string, operation: string | null, path: string): Promise<string | undefined> {
  const read = ++reads;
  latestReads.set(id, read);
  try {
    const preview = await invokeCommand("agent_preview", { id: chat, operation, path });
    if (latestReads.get(id) !== read) return undefined;
    useResourceTabs.getState().update(id, { title: preview.title || path, preview, error: undefined, changed: false, gone: false, loading: false });
    return undefined;
  } catch (error) {
    if (latestReads.get(id) !== read) return undefined;
    return failureText(error);
  } finally {
    if (latestReads.get(id) === read) latestReads.delete(id);
  }
}

/** The back-end's answer for a file that is no longer there, and what a tab of it says. */
export const FILE_GONE = "El archivo ya no existe.";
/** The back-end's answer for an operation's file that no longer holds what the operation wrote. */
export const FILE_CHANGED = "El archivo cambió desde el resultado observado";

/**
 * The chat's open tabs of the file that an undone write had written, read again as the file is now
 * (no longer as the write's output): its earlier content, or that it no longer exists when the undo
 * took away a file the write had created.
 */
export async function rereadUndoneFile(chat: string, undone: AgentOperation): Promise<void> {
  const path = undone.proposal?.path ?? "";
  const removed = undone.before_hash === null || undone.before_hash === undefined;
  const shown = chatTabs(useResourceTabs.getState().tabs, chat).filter(
    (tab) =>
      tab.kind === "file" && tab.reportIndex === undefined && !tab.liveDocument && (tab.operation === undone.id || (!!path && tab.path === path)),
  );
  await Promise.all(
    shown.map(async (tab) => {
      const at = tab.path || path;
      useResourceTabs.getState().update(tab.id, { operation: undefined });
      const failure = await readIntoTab(tab.id, chat, null, at);
      if (failure !== undefined) {
        useResourceTabs.getState().update(tab.id, { title: at, preview: undefined, error: removed ? FILE_GONE : failure, changed: false, loading: false });
      }
    }),
  );
}

/** A tab that shows one read of a file of the chat's folder, with the digest a later read compares. */
function comparable(tab: ResourceTab): boolean {
  const preview = tab.preview;
  return (
    tab.kind === "file" &&
    !!tab.path &&
    tab.reportIndex === undefined &&
    !tab.liveDocument &&
    !tab.loading &&
    !tab.changed &&
    !preview?.compose &&
    typeof preview?.sha256 === "string" &&
    preview.sha256 !== ""
  );
}

const fileTab = (id: string) => useResourceTabs.getState().tabs.find((tab) => tab.id === id);

/**
 * Reads the file that the tab `id` shows as it is now and marks the tab changed when it no longer
 * holds what the tab shows. A failed read changes nothing, unless the file is known to have changed
 * on disk (`failedReadIsChange`: it went, or became unreadable); a read that another read of the
 * tab overtook changes nothing.
 */
export async function checkFileTab(id: string, { failedReadIsChange = false } = {}): Promise<void> {
  const tab = fileTab(id);
  if (!tab || !comparable(tab)) return;
  const shown = tab.preview;
  let digest: unknown;
  let gone = false;
  try {
    digest = (await invokeCommand("agent_preview", { id: tab.chat, operation: null, path: tab.path ?? "" }))?.sha256;
  } catch (error) {
    // A file found gone is a change whatever told of it.
    gone = failureText(error) === FILE_GONE;
    if (!failedReadIsChange && !gone) return;
    digest = undefined;
  }
  const now = fileTab(id);
  if (!now || now.preview !== shown || now.loading || latestReads.has(id)) return;
  if (digest !== shown?.sha256) useResourceTabs.getState().update(id, { changed: true, gone });
}

/** The tab `id` read again as its file is now, no longer as an operation's output. */
export async function readFileTabAgain(id: string): Promise<void> {
  const tab = fileTab(id);
  if (!tab?.path) return;
  useResourceTabs.getState().update(id, { loading: true });
  const failure = await readIntoTab(id, tab.chat, null, tab.path);
  if (failure !== undefined) useResourceTabs.getState().update(id, { preview: undefined, error: failure, changed: false, gone: false, loading: false });
}
