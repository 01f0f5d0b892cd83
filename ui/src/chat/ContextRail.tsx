// The rail beside the conversation: the mission's phases, the context figures, the environment,
// the subagents and the sources of the shown chat.
import type { ReactNode } from "react";
import { translateText as t } from "../i18n";
import { documentTitle } from "./turnText";
import { numberText } from "../formats";
import { MissionPhases } from "../missions/PhaseList";
import { withReadResults, type PlanItem } from "../missions/phases";
import { SubagentsCard } from "../activity/SubagentViews";
import { SourcesCard } from "../activity/SourceViews";
import { roleLabel, subagentStatusText, type SubagentEntry } from "../activity/subagents";
import { sourceKindText, type SourceEntry } from "../activity/sources";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import { useChatSideData } from "../stores/chatData";
import { authorisedFolder } from "./authorisedFolder";
import { contextFigures, fileOutputs, managedReports, MODE_LABELS } from "./derive";
import type { ChatMessage } from "../stores/chat";

const figure = (value: unknown) => (typeof value === "number" ? numberText(value) : "—");

/** The markdown of "Ver todos": one section per subagent. */
export function subagentsMarkdown(agents: SubagentEntry[]): string {
  return agents
    .map((agent) => {
      const parts = [
        `# ${t(roleLabel(agent.role))}`,
        agent.task,
        `${t("Estado")}: ${t(subagentStatusText(agent.status))}`,
        t("Análisis delegado con contexto acotado y sin permisos de ejecución."),
        agent.result || t("El subagente está trabajando; su resultado aparecerá aquí."),
      ];
      if (agent.duration !== undefined) parts.push(`${t("Duración")}: ${Math.round(agent.duration / 1000)} s`);
      return parts.join("\n\n");
    })
    .join("\n\n---\n\n");
}

/** The markdown of "Ver todas": a bulleted list of links. */
export function sourcesMarkdown(sources: SourceEntry[]): string {
  const lines = sources.map((source) => {
    const label = source.title.replaceAll("]", "");
    const link = source.url ? `[${label}](${source.url})` : source.title;
    return `- ${link} · ${t(sourceKindText(source))}`;
  });
  return [`# ${t("Fuentes")}`, "", ...lines].join("\n");
}

type RailProps = {
  chat?: string;
  activeMission?: string;
  plan: PlanItem[];
  agents: SubagentEntry[];
  sources: SourceEntry[];
  suggestions: string[];
  contextOpen: boolean;
  onContextToggle: (open: boolean) => void;
  onCompact: () => void;
  compactDisabled: boolean;
  onOpenSource: (source: SourceEntry) => void;
  messages: ChatMessage[];
  onOpenOutput: (operation: string) => void;
  onOpenReport: (index: number) => void;
  /** The card of the chat's files, last in the rail. */
  files?: ReactNode;
};

export function ContextRail({
  chat,
  activeMission,
  plan,
  agents,
  sources,
  suggestions,
  contextOpen,
  onContextToggle,
  onCompact,
  compactDisabled,
  onOpenSource,
  messages,
  onOpenOutput,
  onOpenReport,
  files,
}: RailProps) {
  const agent = useChatSideData((state) => state.agent);
  const context = useChatSideData((state) => state.context);
  const missions = withReadResults(agent?.missions ?? [], agent?.operations ?? []);
  const { active, target, percent } = contextFigures(context);
  const usage = (context?.last_usage ?? {}) as Record<string, unknown>;
  const put = useResourceTabs((state) => state.put);
  const reports = managedReports(messages);
  const outputs = fileOutputs(agent?.operations ?? [], reports.map((report) => report.title));
  return (
    <aside className="context-rail" aria-label={t("Contexto y resultados")}>
      {(activeMission || plan.length > 0) && <MissionPhases missions={missions} activeId={activeMission} plan={plan} />}
      <details
        className="rail-card context-card"
        open={contextOpen}
        onToggle={(event) => {
          if (event.currentTarget.open !== contextOpen) onContextToggle(event.currentTarget.open);
        }}
      >
        <summary>
          {t("Contexto")} {active === undefined ? "—" : `${percent}%`}
        </summary>
        <p className="context-count">
          {active === undefined ? "—" : figure(active)} / {figure(target)} {t("tokens")}
        </p>
        <progress max={100} value={percent} aria-label={t("Contexto utilizado")} />
        <dl className="context-figures">
          <dt>{t("Entrada medida")}</dt>
          <dd>{figure(usage.promptTokenCount)}</dd>
          <dt>{t("Salida medida")}</dt>
          <dd>{figure(usage.candidatesTokenCount)}</dd>
          <dt>{t("Acumulados")}</dt>
          <dd>{figure(context?.accumulated)}</dd>
          <dt>{t("Mensajes originales")}</dt>
          <dd>{figure(context?.original_messages)}</dd>
          <dt>{t("Mensajes compactados")}</dt>
          <dd>{figure(context?.compacted_messages)}</dd>
        </dl>
        <p className="rail-note">{t("Objetivo de contexto de KAVRO; los originales se conservan. El desglose por herramientas aún no está medido.")}</p>
        <button type="button" disabled={compactDisabled} onClick={onCompact}>
          {t("Compactar ahora")}
        </button>
      </details>
      <details className="rail-card environment-card">
        <summary>{t("Entorno")}</summary>
        <p>{t("Este dispositivo")}</p>
        <p className="rail-folder">{authorisedFolder(agent) || t("Sin carpeta autorizada")}</p>
        <p>{t(MODE_LABELS[agent?.mode ?? "Ask"] ?? MODE_LABELS.Ask)}</p>
        <p className="rail-note">{t("El acceso pertenece únicamente a esta conversación.")}</p>
      </details>
      <details className="rail-card results-card" open>
        <summary>
          {t("Resultados")} {reports.length + outputs.length}
        </summary>
        {reports.map((report) => (
          <button type="button" key={`report-${report.index}`} className="result-entry" onClick={() => onOpenReport(report.index)}>
            ▤ {documentTitle(report.title)}
          </button>
        ))}
        {outputs.map((operation) => (
          <button type="button" key={operation.id} className="result-entry" onClick={() => onOpenOutput(operation.id)}>
            ▤ {operation.proposal?.path}
          </button>
        ))}
        {reports.length + outputs.length === 0 && <p className="rail-empty">{t("Los archivos creados aparecerán aquí.")}</p>}
      </details>
      <SubagentsCard
        agents={agents}
        onOpen={(entry) =>
          chat && put({ id: `subagent-${chat}-${entry.id}`, chat, label: roleLabel(entry.role), kind: "subagent", subagent: entry })
        }
        onAll={() =>
          chat &&
          put({
            id: `subagents-${chat}`,
            chat,
            label: "Subagentes",
            kind: "file",
            preview: { kind: "markdown", compose: () => subagentsMarkdown(agents) },
          })
        }
      />
      <SourcesCard
        sources={sources}
        searchEntries={suggestions}
        onOpen={onOpenSource}
        onAll={() =>
          chat &&
          put({
            id: `sources-${chat}`,
            chat,
            label: "Fuentes",
            kind: "file",
            preview: { kind: "markdown", compose: () => sourcesMarkdown(sources) },
          })
        }
      />
      {files}
    </aside>
  );
}
