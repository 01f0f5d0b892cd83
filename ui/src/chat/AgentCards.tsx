// The chat's agent cards: the approvals waiting for the person, the permission selector with the
// card that confirms a wider mode, and the card of one operation with its receipt and undo.
import { useLayoutEffect, useRef, type MouseEvent } from "react";
import { translateText as t } from "../i18n";
import { operationLine, shortDuration, statusLabel } from "../activity/lines";
import type { AgentMode } from "../commandRecords";
import { OperationConsole } from "../sidePanel/TaskPane";
import { MODE_LABELS, OUTPUT_CAPABILITIES } from "./derive";
import { holdListPlace } from "./heldPlace";
import { showInList } from "./showInList";
import { approvalAsk, approvalPlaces, approvalTarget, decisionLabel, receiptText, type AgentOperation, type ApprovalPlace, type Decision } from "./agentControls";

const ALWAYS_TITLE =
  "Esta misma capacidad, archivo o URL y perfil, en este chat y mientras el alcance siga vigente. Puedes revocarlo; no se restaura al reiniciar.";

/** The cards of the operations of one turn waiting for the person (drawn for one chat: a new chat
 * starts with none). A card decided while others wait stays where it stood, drawn decided and as tall
 * as it was, so that nothing moves under the pointer that decided it and no empty band opens between
 * the cards. The decided cards stay while the decision's work goes on (`disabled`), until the run it
 * resumes is under way, its work log holding what was decided, or the work ends without one; they go
 * once a run of the chat is under way. In a turn that later turns follow (`followed`), which no
 * decision resumes, they stay until then. When the cards left waiting all lie out of the view, the
 * list brings the nearest one in, off the place of the press. The last one decided in the latest turn
 * holds the list's height for the turn it resumes. */
export function ApprovalCards({
  operations,
  records,
  running,
  followed,
  disabled,
  onDecide,
}: {
  operations: AgentOperation[];
  /** The chat's operations: what became of the decided ones. */
  records: AgentOperation[];
  running: boolean;
  followed: boolean;
  disabled: boolean;
  onDecide: (operation: string, decision: Decision) => void;
}) {
  const waiting = new Map(operations.filter((operation) => operation.status === "PENDING").map((operation) => [operation.id, operation]));
  const places = useRef<ApprovalPlace[]>([]);
  places.current = approvalPlaces(running ? [] : places.current, [...waiting.keys()], followed || disabled);
  // Each card as last drawn waiting, and its height then: a decided one is drawn from them.
  const asked = useRef(new Map<string, AgentOperation>());
  const heights = useRef(new Map<string, number>());
  const placed = new Set(places.current.map((place) => place.id));
  for (const id of asked.current.keys()) {
    if (placed.has(id)) continue;
    asked.current.delete(id);
    heights.current.delete(id);
  }
  for (const [id, operation] of waiting) asked.current.set(id, operation);
  const cards = useRef(new Map<string, HTMLElement>());
  // Each waiting card's height as drawn, and as it stands when a press decides one (a section of
  // changes opened meanwhile makes it taller).
  const measure = () => {
    for (const [id, card] of cards.current) if (waiting.has(id)) heights.current.set(id, card.getBoundingClientRect().height);
  };
  useLayoutEffect(measure);
  // The card last decided, the height of the press that decided it (none from the keyboard), and
  // whether the focus was in it (the key that decided it): the decided card keeps the focus.
  const decided = useRef<{ id: string; avoid?: number; focused: boolean } | null>(null);
  const decide = (operation: string, decision: Decision, event: MouseEvent<HTMLButtonElement>) => {
    measure();
    const card = cards.current.get(operation);
    decided.current = { id: operation, avoid: event.detail > 0 ? event.clientY : undefined, focused: !!card?.contains(document.activeElement) };
    if (waiting.size === 1 && !followed) holdListPlace(event.currentTarget);
    onDecide(operation, decision);
  };
  useLayoutEffect(() => {
    const last = decided.current;
    if (!last || waiting.has(last.id)) return;
    decided.current = null;
    const card = cards.current.get(last.id);
    if (last.focused && card && !card.contains(document.activeElement)) card.focus({ preventScroll: true });
    const order = places.current.map((place) => place.id);
    const at = order.indexOf(last.id);
    const nearest = [...order.slice(at + 1), ...order.slice(0, Math.max(at, 0)).reverse()];
    const candidates = nearest.flatMap((id) => (waiting.has(id) ? [cards.current.get(id)] : [])).filter((card): card is HTMLElement => !!card);
    if (candidates.length > 0) showInList({ candidates, avoid: last.avoid });
  });
  return (
    <>
      {places.current.map(({ id }) => {
        const operation = waiting.get(id) ?? asked.current.get(id);
        if (!operation) return null;
        const open = waiting.has(id);
        const target = approvalTarget(operation);
        return (
          // The same element waiting and decided: a section of changes opened stays open.
          <section
            key={id}
            ref={(node) => {
              if (node) cards.current.set(id, node);
              else cards.current.delete(id);
            }}
            className={open ? "approval-card" : "approval-decided"}
            aria-label={t("KAVRO necesita autorización")}
            data-operation={id}
            tabIndex={open ? undefined : -1}
            style={open ? undefined : { minHeight: heights.current.get(id) }}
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
              {open ? (
                <>
                  <button type="button" className="primary" disabled={disabled} onClick={(event) => decide(id, "approve", event)}>
                    {t("Permitir")}
                  </button>
                  <button type="button" disabled={disabled} title={t(ALWAYS_TITLE)} onClick={(event) => decide(id, "approve_always", event)}>
                    {t("Permitir siempre")}
                  </button>
                  <button type="button" disabled={disabled} onClick={(event) => decide(id, "deny", event)}>
                    {t("Rechazar")}
                  </button>
                </>
              ) : (
                <span className="approval-decision" role="status">
                  {decisionLabel(records.find((record) => record.id === id))}
                </span>
              )}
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
