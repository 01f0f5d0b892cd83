// The settings dialog's rules: the sections and their search, the capability chips, the figures
// and the diagnostic summary.
import type { OperationStatus } from "../contract/backend";
import type { AgentState, ContextFigures } from "../stores/chatData";
import type { AppearancePrefs } from "./appearance";
import { settingsLocale, settingsText, type SettingsTextKey } from "./settingsTexts";

export const SECTIONS = [
  ["general", "◌"],
  ["appearance", "◐"],
  ["account", "◎"],
  ["models", "✦"],
  ["capabilities", "◇"],
  ["memory", "◷"],
  ["permissions", "⌑"],
  ["coding", "⌘"],
  ["research", "⌕"],
  ["documents", "▤"],
  ["images", "▧"],
  ["audio", "≋"],
  ["video", "▷"],
  ["automations", "⌁"],
  ["connectors", "↗"],
  ["plugins", "⊞"],
  ["usage", "▥"],
  ["accessibility", "◉"],
  ["advanced", "⋯"],
] as const;

export type SectionKey = (typeof SECTIONS)[number][0];
export const SECTION_KEYS: readonly SectionKey[] = SECTIONS.map(([key]) => key);

/** The sections whose name and intro, joined by a space, contain the query; lower-cased by locale. */
export function matchingSections(query: string, locale: string): SectionKey[] {
  if (!query) return [...SECTION_KEYS];
  const rules = settingsLocale(locale);
  const needle = query.toLocaleLowerCase(rules);
  return SECTION_KEYS.filter((key) =>
    `${settingsText(key, locale)} ${settingsText(`${key}Intro` as SettingsTextKey, locale)}`.toLocaleLowerCase(rules).includes(needle),
  );
}

/** The first match becomes current when the query is not empty and the current section is no match. */
export function sectionAfterSearch(current: SectionKey, query: string, locale: string): SectionKey {
  if (!query) return current;
  const matches = matchingSections(query, locale);
  return matches.length > 0 && !matches.includes(current) ? matches[0] : current;
}

const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

/** A card's chip reads "observed" when a completed operation of the chat used one of its capabilities. */
export function capabilityObserved(agent: AgentState | undefined, capabilities: readonly string[]): boolean {
  if (!agent || capabilities.length === 0) return false;
  return list(agent.operations).some((operation) => {
    const record = operation as { status?: OperationStatus; proposal?: { capability?: unknown } | null };
    return record.status === "COMPLETED" && capabilities.includes(String(record.proposal?.capability ?? "\u0000"));
  });
}

/** A figure: the number grouped by the locale, or "Sin medición" when unknown. */
export function formatFigure(value: unknown, locale: string): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return settingsText("notMeasured", locale);
  return new Intl.NumberFormat(settingsLocale(locale), { useGrouping: "always" } as unknown as Intl.NumberFormatOptions).format(value);
}

export type DiagnosticInput = {
  now: Date;
  preferences: AppearancePrefs;
  locale: string;
  consent: unknown;
  retain: unknown;
  agent?: AgentState;
  context?: ContextFigures;
  attachments?: number;
  flows: number;
};

/** The platform name the summary reports. */
export const DIAGNOSTIC_VERSION = "KAVRO para Linux";
export const DIAGNOSTIC_FILE = "kavro-local-status.json";

/** The diagnostic summary's text: keys in order, two-space indentation, unknown values left out. */
export function diagnosticSummary(input: DiagnosticInput): string {
  const counts: Record<string, number> = {};
  if (input.agent) {
    counts.events = list(input.agent.events).length;
    counts.missions = list(input.agent.missions).length;
  }
  if (input.attachments !== undefined) counts.attachments = input.attachments;
  counts.saved_flows = input.flows;
  const summary: Record<string, unknown> = {
    product: "KAVRO by TARNOSK",
    version: DIAGNOSTIC_VERSION,
    created_at: input.now.toISOString(),
    preferences: input.preferences,
    locale: input.locale,
    connection: input.consent === true ? "CONNECTED" : "DISCONNECTED",
  };
  if (typeof input.retain === "boolean") summary.history_retained = input.retain;
  summary.scope_mode = typeof input.agent?.mode === "string" ? input.agent.mode : "NOT_AVAILABLE";
  summary.counts = counts;
  summary.context = input.context ?? null;
  return JSON.stringify(summary, null, 2);
}
