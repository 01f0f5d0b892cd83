// A conversation's tasks: the agent operations in course and finished, each with its console.
import { useEffect, useState } from "react";
import { invokeCommand } from "../bridge";
import { translateText as t } from "../i18n";
import { operationInProgress, operationLine, shortDuration, statusLabel, type Operation } from "../activity/lines";
import { compactDiff, isUnifiedDiff, operationConsole } from "./fileText";

export const TASK_POLL_MS = 1500;

/** The command line, diff or output of one operation. */
export function OperationConsole({ operation }: { operation: Operation }) {
  const { command, output } = operationConsole(operation);
  const failed = operation.status === "FAILED";
  return (
    <div className="operation-console">
      {command && (
        <p className="console-command">
          <span aria-hidden="true">›</span> <code>{command}</code>
        </p>
      )}
      {isUnifiedDiff(operation.diff) ? (
        <pre className="console-diff">
          {compactDiff(operation.diff).map((line, index) => (
            <span key={index} className={`diff-line ${line.kind}`}>
              {line.text}
              {"\n"}
            </span>
          ))}
        </pre>
      ) : (
        output && <pre className={`console-output${failed ? " failed" : ""}`}>{output}</pre>
      )}
    </div>
  );
}

function TaskItem({ operation }: { operation: Operation }) {
  const line = operationLine(operation);
  return (
    <details className="task-item">
      <summary title={line}>
        <span className="task-line">{line}</span>
        {operation.status === "FAILED" && <span className="task-status failed">{statusLabel("FAILED")}</span>}
        <span className="task-duration">{shortDuration(operation.duration_ms ?? 0)}</span>
      </summary>
      <OperationConsole operation={operation} />
    </details>
  );
}


/** Running operations in snapshot order; finished ones newest first. */
export function splitTasks(operations: Operation[]): { running: Operation[]; finished: Operation[] } {
  return { running: operations.filter(operationInProgress), finished: operations.filter((operation) => !operationInProgress(operation)).reverse() };
}

export function TaskPane({ chat }: { chat: string }) {
  const [operations, setOperations] = useState<Operation[]>([]);
  useEffect(() => {
    let live = true;
    const load = () =>
      invokeCommand("agent_snapshot", { id: chat }).then(
        (snapshot) => {
          if (live && Array.isArray(snapshot?.operations)) setOperations(snapshot.operations);
        },
        () => undefined,
      );
    void load();
    const timer = setInterval(load, TASK_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [chat]);
  if (operations.length === 0) return <p className="resource-waiting">{t("Las tareas de esta conversación aparecerán aquí.")}</p>;
  const { running, finished } = splitTasks(operations);
  return (
    <div className="task-pane">
      {running.length > 0 && (
        <>
          <h3>
            {t("En curso")} {running.length}
          </h3>
          {running.map((operation) => (
            <TaskItem key={operation.id} operation={operation} />
          ))}
        </>
      )}
      <h3>
        {t("Finalizado")} {finished.length}
      </h3>
      {finished.map((operation) => (
        <TaskItem key={operation.id} operation={operation} />
      ))}
    </div>
  );
}
