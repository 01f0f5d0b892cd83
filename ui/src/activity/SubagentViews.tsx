// The rail card of a conversation's subagents and the panel view of one subagent.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { translateText as t } from "../i18n";
import { operationLine, shortDuration, statusLabel, type Operation } from "./lines";
import { ProcessPanel } from "./ProcessPanel";
import { roleLabel, subagentStatusText, type SubagentEntry } from "./subagents";

const SHOWN = 3;

export function SubagentsCard({ agents, onOpen, onAll }: { agents: SubagentEntry[]; onOpen: (agent: SubagentEntry) => void; onAll: () => void }) {
  return (
    <details className="rail-card subagents-card" open={agents.length > 0}>
      <summary>
        {t("Subagentes")} {agents.length}
      </summary>
      {agents.length === 0 && <p className="rail-empty">{t("No se han utilizado subagentes en esta conversación.")}</p>}
      {agents.slice(0, SHOWN).map((agent) => (
        <button type="button" key={agent.id} className="subagent-entry" title={agent.task} onClick={() => onOpen(agent)}>
          <span className={`subagent-avatar role-${agent.role || "other"}`} aria-hidden="true">
            ✦
          </span>
          <span className="subagent-text">
            <strong>{t(roleLabel(agent.role))}</strong>
            <span className="subagent-task">{agent.task}</span>
            <small>{t(subagentStatusText(agent.status))}</small>
          </span>
        </button>
      ))}
      {agents.length > SHOWN && (
        <button type="button" className="rail-more" onClick={onAll}>
          {t("Ver todos")}
        </button>
      )}
    </details>
  );
}

const TYPE_TICK_MS = 24;
const prefersReducedMotion = () =>
  typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

/** A result typed in while its subagent works; shown whole otherwise. */
export function useTypedText(text: string, typing: boolean): string {
  const animate = typing && !prefersReducedMotion();
  const [shown, setShown] = useState(() => (animate ? 0 : text.length));
  const previous = useRef(text);
  let length = shown;
  if (!text.startsWith(previous.current)) length = 0;
  useEffect(() => {
    previous.current = text;
    if (length !== shown) setShown(length);
  });
  useEffect(() => {
    if (!animate) return;
    let last = performance.now();
    const timer = setInterval(() => {
      const now = performance.now();
      const elapsed = now - last;
      last = now;
      setShown((current) => Math.min(previous.current.length, current + Math.max(1, Math.floor(elapsed * 0.28))));
    }, TYPE_TICK_MS);
    return () => clearInterval(timer);
  }, [animate]);
  return animate ? text.slice(0, length) : text;
}

const GRANTED = "Especialista con herramientas nativas de solo lectura dentro de la carpeta del chat; no puede escribir, exportar ni descargar.";
const DELEGATED = "Análisis delegado con contexto acotado y sin permisos de ejecución.";

export function SubagentView({ agent, renderMarkdown }: { agent: SubagentEntry; renderMarkdown: (text: string) => ReactNode }) {
  const running = agent.status === "RUNNING";
  const typed = useTypedText(agent.result, running);
  const end = agent.started + (agent.duration ?? 0);
  const events = [
    { text: "Analizo la evidencia recibida para resolver esta tarea y señalar sus límites.", timestamp: agent.started },
    ...agent.operations.map((operation) => ({ text: operation.summary, timestamp: operation.requested, operation: operation.id, status: operation.status || undefined })),
  ];
  if (!running) {
    events.push({
      text:
        agent.status === "COMPLETED"
          ? "El análisis terminó. El resultado queda disponible para que el runtime principal lo contraste e integre."
          : "El análisis no terminó correctamente; el error observado se conserva.",
      timestamp: end,
    });
  }
  const operations: Operation[] = agent.operations.map((operation) => ({
    id: operation.id,
    proposal: { capability: operation.capability, path: operation.path, query: operation.query },
    status: operation.status || undefined,
    result: null,
    duration_ms: operation.duration_ms,
    requested: operation.requested,
  }));
  return (
    <article className="subagent-view">
      <header>
        <strong>
          KAVRO · {t(roleLabel(agent.role))}
        </strong>
        <p>{agent.task}</p>
        <small>{t(agent.grants.length > 0 ? GRANTED : DELEGATED)}</small>
      </header>
      <ProcessPanel
        events={events}
        operations={operations}
        started={agent.started}
        finished={agent.duration !== undefined ? end : undefined}
        active={running}
        renderProse={renderMarkdown}
        renderOperation={(operation) =>
          `${operationLine(operation)} ${statusLabel(operation.status)} · ${shortDuration(operation.duration_ms ?? 0)}`
        }
      />
      <div className="subagent-result">{typed ? renderMarkdown(typed) : <p>{t("Preparando el análisis con la evidencia recibida.")}</p>}</div>
    </article>
  );
}
