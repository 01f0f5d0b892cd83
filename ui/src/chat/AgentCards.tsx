// The chat's agent cards: the approvals waiting for the person, the permission selector with the
// card that confirms a wider mode, and the card of one operation with its receipt and undo.
import { useLayoutEffect, useRef, type MouseEvent } from "react";
import { translateText as t } from "../i18n";
import { operationLine, shortDuration, statusLabel } from "../activity/lines";
import type { AgentMode } from "../commandRecords";
import { OperationConsole } from "../sidePanel/TaskPane";
import { MODE_LABELS, OUTPUT_CAPABILITIES } from "./derive";
import { giveRoomBack } from "./decidedRoom";
import { holdListPlace } from "./heldPlace";
import { showInList } from "./showInList";
import { approvalAsk, approvalPlaces, approvalTarget, receiptText, type AgentOperation, type ApprovalPlace, type Decision } from "./agentControls";

const ALWAYS_TITLE =
  "Esta misma capacidad, archivo o URL y perfil, en este chat y mientras el alcance siga vigente. Puedes revocarlo; no se restaura al reiniciar.";

/** The cards of the operations of one turn waiting for the person (drawn for one chat: a new chat
 * starts with none). A card decided while others wait leaves a room in its place, which the list
 * gives back but for the place under the press; no room is kept while a run of the chat is under
 * way. When the cards left waiting all lie out of the view, the list brings the nearest one in, off
 * the place of the press. The last one decided holds the list's height for the turn it resumes,
 * drawn where the cards were; in a turn that later turns follow (`followed`), which it does not
 * resume, it leaves a room as the others do. */
export function ApprovalCards({
  operations,
  running,
  followed,
  disabled,
  onDecide,
}: {
  operations: AgentOperation[];
  running: boolean;
  followed: boolean;
  disabled: boolean;
  onDecide: (operation: string, decision: Decision) => void;
}) {
  const waiting = new Map(operations.filter((operation) => operation.status === "PENDING").map((operation) => [operation.id, operation]));
  const places = useRef<ApprovalPlace[]>([]);
  places.current = approvalPlaces(running ? [] : places.current, [...waiting.keys()], followed);
  const cards = useRef(new Map<string, HTMLElement>());
  const rooms = useRef(new Map<string, HTMLElement>());
  const heights = useRef(new Map<string, number>());
  // Each card's height as last drawn, and as it stands when a press decides one (a section of
  // changes opened meanwhile makes it taller).
  const measure = () => {
    for (const [id, card] of cards.current) heights.current.set(id, card.offsetHeight);
  };
  useLayoutEffect(measure);
  // The card last decided, and the height of the press that decided it (none from the keyboard).
  const decided = useRef<{ id: string; avoid?: number } | null>(null);
  const decide = (operation: string, decision: Decision, event: MouseEvent) => {
    measure();
    decided.current = { id: operation, avoid: event.detail > 0 ? event.clientY : undefined };
    if (waiting.size === 1 && !followed) holdListPlace(event.currentTarget);
    onDecide(operation, decision);
  };
  useLayoutEffect(() => {
    const last = decided.current;
    if (!last || waiting.has(last.id)) return;
    decided.current = null;
    const room = rooms.current.get(last.id);
    if (room) heights.current.set(last.id, giveRoomBack(room, heights.current.get(last.id) ?? 0, last.avoid));
    const order = places.current.map((place) => place.id);
    const at = order.indexOf(last.id);
    const nearest = [...order.slice(at + 1), ...order.slice(0, Math.max(at, 0)).reverse()];
    const candidates = nearest.flatMap((id) => (waiting.has(id) ? [cards.current.get(id)] : [])).filter((card): card is HTMLElement => !!card);
    if (candidates.length > 0) showInList({ candidates, avoid: last.avoid });
  });
  return (
    <>
      {places.current.map(({ id }) => {
        const operation = waiting.get(id);
        if (!operation) {
          return (
            <div
              key={id}
              ref={(node) => {
                if (node) rooms.current.set(id, node);
                else rooms.current.delete(id);
              }}
              className="approval-gap"
              aria-hidden="true"
              style={{ height: heights.current.get(id) ?? 0 }}
            />
          );
        }
        const target = approvalTarget(operation);
        return (
          <section
            key={operation.id}
            ref={(node) => {
              if (node) cards.current.set(id, node);
              else cards.current.delete(id);
            }}
            className="approval-card"
            aria-label={t("KAVRO necesita autorización")}
            data-operation={operation.id}
          >
            <h3>{t("KAVRO necesita autorización")}</h3>
            <p className="approval-ask">{t(approvalAsk(operation))}</p>
            {target && <code className="approval-target">{target}</code>}
            {operation.root && (
              <p className="approval-root">
                {t("Carpeta de trabajo")}: {operation.root}
              </p>
            )}
            {operation.proposal?.capability === "isolated_command" && (
              <p className="approval-note">{t("Se usará una copia acotada del proyecto, sin red ni acceso a tus credenciales.")}</p>
            )}
            {operation.diff && (
              <details className="approval-diff">
                <summary>{t("Ver cambios")}</summary>
                <pre>{operation.diff}</pre>
              </details>
            )}
            <div className="approval-actions">
              <button type="button" className="primary" disabled={disabled} onClick={(event) => decide(operation.id, "approve", event)}>
                {t("Permitir")}
              </button>
              <button type="button" disabled={disabled} title={t(ALWAYS_TITLE)} onClick={(event) => decide(operation.id, "approve_always", event)}>
                {t("Permitir siempre")}
              </button>
              <button type="button" disabled={disabled} onClick={(event) => decide(operation.id, "deny", event)}>
                {t("Rechazar")}
              </button>
            </div>
          </section>
        );
      })}
    </>
  );
}

export const MODES: AgentMode[] = ["Ask", "Automatic", "FullControl"];

export function PermissionSelect({ mode, disabled, onChoose }: { mode: string; disabled: boolean; onChoose: (mode: AgentMode) => void }) {
  return (
    <label className="permission-select" data-tour="permissions">
      <span>{t("Permisos")}</span>
      <select value={MODES.includes(mode as AgentMode) ? mode : "Ask"} disabled={disabled} onChange={(event) => onChoose(event.target.value as AgentMode)}>
        {MODES.map((value) => (
          <option key={value} value={value}>
            {t(MODE_LABELS[value])}
          </option>
        ))}
      </select>
    </label>
  );
}

const WITH_FOLDER =
  "Este chat y la carpeta indicada: una hora, revocable y hasta cerrar KAVRO. Automático incluye lectura pública HTTPS y operaciones locales reversibles; los perfiles de ejecución solicitan permiso. Control total cubre los perfiles aislados disponibles dentro del alcance. Sin cuentas, credenciales, redes privadas ni privilegios administrativos.";
const WITHOUT_FOLDER =
  "Solo lectura de páginas HTTPS públicas para este chat, hasta cerrar KAVRO o revocar. No concede acceso a archivos, cuentas, credenciales, redes privadas ni ejecución de programas. Seleccionar una carpeta requiere su propia concesión.";

export function ModeConfirmCard({
  mode,
  root,
  disabled,
  onConfirm,
  onCancel,
}: {
  mode: AgentMode;
  root?: string | null;
  disabled: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <section className="operation-card waiting mode-grant" aria-label={t("Confirmar permisos")}>
      <h3>
        {t("Activar")} {t(MODE_LABELS[mode])}
      </h3>
      {root && (
        <p className="mode-grant-folder">
          {t("Carpeta:")} {root}
        </p>
      )}
      <p>{t(root ? WITH_FOLDER : WITHOUT_FOLDER)}</p>
      <div className="approval-actions">
        <button type="button" className="primary" disabled={disabled} onClick={onConfirm}>
          {t("Confirmar alcance")}
        </button>
        <button type="button" onClick={onCancel}>
          {t("Cancelar")}
        </button>
      </div>
    </section>
  );
}

/** One operation: its line and state, its console, its receipt when it has one, and open or undo when they apply. */
export function OperationCard({
  operation,
  disabled,
  onOpen,
  onUndo,
}: {
  operation: AgentOperation;
  disabled: boolean;
  onOpen: (operation: string) => void;
  onUndo: (operation: string) => void;
}) {
  const completed = operation.status === "COMPLETED";
  const output = completed && OUTPUT_CAPABILITIES.includes(operation.proposal?.capability ?? "");
  const undoable = completed && operation.checkpoint !== undefined && operation.checkpoint !== null;
  return (
    <details className="operation-trace">
      <summary>
        {operationLine(operation)}{" "}
        <small data-state={operation.status}>
          {statusLabel(operation.status)} · {shortDuration(operation.duration_ms ?? 0)}
        </small>
      </summary>
      <OperationConsole operation={operation} />
      {operation.result !== undefined && operation.result !== null && (
        <details className="operation-receipt">
          <summary>{t("Ver recibo")}</summary>
          <pre>{receiptText(operation.result)}</pre>
        </details>
      )}
      {(output || undoable) && (
        <div className="operation-tools">
          {output && (
            <button type="button" onClick={() => onOpen(operation.id)}>
              {t("Abrir archivo")}
            </button>
          )}
          {undoable && (
            <button type="button" disabled={disabled} onClick={() => onUndo(operation.id)}>
              {t("Deshacer")}
            </button>
          )}
        </div>
      )}
    </details>
  );
}
