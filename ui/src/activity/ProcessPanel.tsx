// The collapsible account of a turn's work, and the line that says a turn is still working.
import { useEffect, useState, type ReactNode } from "react";
import { translateText as t } from "../i18n";
import { translatePhrase } from "../phrases";
import { turnText } from "../chat/turnText";
import {
  buildTimeline,
  groupSummary,
  mergeTrace,
  minutesDuration,
  operationInProgress,
  shortDuration,
  tokenCount,
  type Operation,
  type ProcessEvent,
} from "./lines";

type ProcessPanelProps = {
  events: ProcessEvent[];
  operations: Operation[];
  agents?: unknown[];
  started?: number;
  finished?: number;
  active?: boolean;
  renderOperation: (operation: Operation) => ReactNode;
  renderProse: (text: string) => ReactNode;
};

const recordedOperations = (count: number) =>
  count === 1 ? t("1 operación registrada") : t("{n} operaciones registradas").replace("{n}", String(count));

export function ProcessPanel({ events, operations, agents = [], started, finished, active = false, renderOperation, renderProse }: ProcessPanelProps) {
  const items = buildTimeline(mergeTrace(events, operations), operations, active);
  if (items.length === 0 && agents.length === 0) return null;
  let summary = t("Proceso del trabajo");
  if (!active && started) summary += ` · ${minutesDuration((finished || started) - started)}`;
  if (operations.length > 0) summary += ` · ${recordedOperations(operations.length)}`;
  return (
    <details className="turn-process" open>
      <summary>{summary}</summary>
      <div className="process-timeline">
        {items.map((item) => {
          if ("text" in item) {
            return (
              <div key={item.key} className="process-prose">
                {renderProse(turnText(item.text))}
              </div>
            );
          }
          const failed = item.operations.some((operation) => operation.status === "FAILED");
          const working = item.operations.some(operationInProgress);
          const duration = item.operations.reduce((sum, operation) => sum + (operation.duration_ms ?? 0), 0);
          return (
            <details key={item.key} className={`step-group${failed ? " failed" : ""}`}>
              <summary>
                {working && <span className="step-spinner" aria-hidden="true" />}
                <span className="step-summary">{groupSummary(item.operations)}</span>
                {duration > 0 && <span className="step-duration">{shortDuration(duration)}</span>}
              </summary>
              {item.operations.map((operation) => (
                <div key={operation.id} className="process-action">
                  {renderOperation(operation)}
                </div>
              ))}
            </details>
          );
        })}
      </div>
    </details>
  );
}

export function WorkingStatus({ started, stage, tokens }: { started?: number; stage: string; tokens?: number }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  let line = translatePhrase(stage || "En proceso");
  if (started) line += ` · ${minutesDuration(now - started)}`;
  if (tokens !== undefined) line += ` · ${tokenCount(tokens)} ${t("tokens")}`;
  return (
    <p className="working-status" role="status">
      <span className="working-dots" aria-hidden="true">
        <i />
        <i />
        <i />
      </span>
      {line}
    </p>
  );
}
