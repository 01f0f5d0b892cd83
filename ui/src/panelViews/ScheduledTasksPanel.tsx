// The side-panel tab where scheduled tasks are created, authorised, paused, deleted and watched.
import { useEffect, useLayoutEffect, useRef, useState, type FormEvent, type MouseEvent } from "react";
import { invokeCommand, type ScheduleAction } from "../bridge";
import { failureText } from "../failure";
import { codeLabel, translateText as t } from "../i18n";
import { backEndText } from "../backEndWords";
import { dateTimeText } from "../formats";
import { FirstRunField } from "./FirstRunField";
import { useChatStore } from "../stores/chat";
import {
  CADENCES,
  EMPTY_SCHEDULE,
  FIRST_RUN_MISSING,
  LISTED_MESSAGE,
  MESSAGE_LIMIT,
  SCHEDULE_POLL_MS,
  authorisationText,
  formCheckText,
  localTimeMs,
  readScheduleList,
  type ScheduledTask,
} from "./scheduleRules";
import "./panelViews.css";

type Request = Record<string, unknown>;

/**
 * The second click of a double click is part of the press the first click made, not a press of
 * its own: a button of the panel lets it pass. A create (and the list it brings) can end before
 * that click lands, and the form keeps its values, so it would make the same task again.
 */
const oneActionPerPress = (event: MouseEvent) => {
  if (event.detail > 1 && (event.target as Element).closest("button")) {
    event.preventDefault();
    event.stopPropagation();
  }
};

export function ScheduledTasksPanel({ chat }: { chat?: string }) {
  const metadata = useChatStore((state) => state.data?.chat_metadata as Record<string, { deleted_at?: unknown } | undefined> | undefined);
  const [list, setList] = useState(EMPTY_SCHEDULE);
  const [message, setMessage] = useState("");
  const [first, setFirst] = useState("");
  const [cadence, setCadence] = useState(0);
  const [background, setBackground] = useState(false);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const mounted = useRef(true);
  const messageField = useRef<HTMLTextAreaElement>(null);
  const firstField = useRef<HTMLSelectElement>(null);
  const alert = useRef<HTMLParagraphElement>(null);
  // Raised by each refused create: its error is brought into the panel's view, beside the button
  // the person pressed, however far the form was scrolled.
  const [refusals, setRefusals] = useState(0);
  useLayoutEffect(() => {
    if (refusals > 0) alert.current?.scrollIntoView?.({ block: "nearest" });
  }, [refusals]);
  // The task a create has just made, until the list shows it: then it is brought into the panel's
  // view, since the list under the form is often below the fold.
  const [created, setCreated] = useState<string | undefined>(undefined);
  const createdTask = useRef<HTMLLIElement>(null);
  useLayoutEffect(() => {
    if (!created || !createdTask.current) return;
    createdTask.current.scrollIntoView?.({ block: "nearest" });
    setCreated(undefined);
  }, [created, list]);

  const poll = async () => {
    try {
      const reply = await invokeCommand("vertex_schedule", { action: "list", id: "", request: {} });
      if (mounted.current) setList(readScheduleList(reply));
    } catch (failure) {
      if (mounted.current) setError(failureText(failure));
    }
  };
  useEffect(() => {
    mounted.current = true;
    void poll();
    const timer = setInterval(() => void poll(), SCHEDULE_POLL_MS);
    return () => {
      mounted.current = false;
      clearInterval(timer);
    };
  }, []);

  const act = async (action: ScheduleAction, id: string, request: Request) => {
    setBusy(true);
    try {
      await invokeCommand("vertex_schedule", { action, id, request });
      // The earlier refusal goes as soon as the change is taken, before the list shows it.
      if (mounted.current) setError("");
      if (mounted.current && action === "create") setCreated(String(request.id));
      await poll();
    } catch (failure) {
      if (!mounted.current) return;
      setError(failureText(failure));
      if (action === "create") setRefusals((count) => count + 1);
    } finally {
      if (mounted.current) setBusy(false);
    }
  };
  const create = (event: FormEvent) => {
    event.preventDefault();
    if (!chat) return;
    const missing = formCheckText(message, first);
    if (missing) {
      setError(t(missing));
      setRefusals((count) => count + 1);
      // The field to fill takes the keys without scrolling the error out of view.
      (missing === FIRST_RUN_MISSING ? firstField : messageField).current?.focus({ preventScroll: true });
      return;
    }
    void act("create", "", {
      id: crypto.randomUUID(),
      chat,
      message,
      next: localTimeMs(first) ?? 0,
      cadence,
      background,
    });
  };
  const openChat = (task: ScheduledTask) =>
    void useChatStore
      .getState()
      .manage("select", task.chat)
      .catch((failure) => useChatStore.setState({ error: failureText(failure) }));

  return (
    <section className="schedule-panel" onClickCapture={oneActionPerPress}>
      <h3>{t("Programar tarea")}</h3>
      <p className="panel-note">
        {t(
          "KAVRO ejecuta estas tareas mientras la aplicación está abierta. Si marcas «También con KAVRO cerrado», el supervisor del sistema abre KAVRO oculto cada 15 minutos para ejecutar esa tarea y lo cierra al terminar. Los permisos de archivos nunca se guardan: lo que necesite una carpeta esperará tu autorización en el chat.",
        )}
      </p>
      <p className="panel-note">
        {t("Supervisor del sistema")}: {t(list.supervisor.registered ? "activo, cada 15 minutos" : "inactivo")}
      </p>
      <form className="schedule-form" noValidate onSubmit={create}>
        <label>
          {t("Qué debe hacer KAVRO")}
          <textarea ref={messageField} required maxLength={MESSAGE_LIMIT} value={message} onChange={(event) => setMessage(event.target.value)} />
        </label>
        <FirstRunField ref={firstField} label={t("Primera ejecución")} onChange={setFirst} />
        <label>
          {t("Repetir")}
          <select value={cadence} onChange={(event) => setCadence(Number(event.target.value))}>
            {CADENCES.map(([value, label]) => (
              <option key={value} value={value}>
                {t(label)}
              </option>
            ))}
          </select>
        </label>
        <label className="panel-check">
          <input type="checkbox" checked={background} onChange={(event) => setBackground(event.target.checked)} />
          {t("También con KAVRO cerrado")}
        </label>
        <p className="panel-note">
          {t(
            "Se enviará esta instrucción a Google en la conversación seleccionada, con los permisos vigentes. Las operaciones que necesiten aprobación esperarán en el chat.",
          )}
        </p>
        <button type="submit" disabled={busy || !chat}>
          {t("Crear tarea autorizada")}
        </button>
        {error && (
          <p ref={alert} className="alert" role="alert">
            {backEndText(error)}
          </p>
        )}
      </form>
      <h4>{t("Tareas guardadas")}</h4>
      <ul className="schedule-list">
        {list.tasks.map((task) => {
          const locked = busy || task.status === "RUNNING";
          return (
            <li key={task.id} ref={task.id === created ? createdTask : undefined} className="schedule-task">
              <strong>{Array.from(task.message).slice(0, LISTED_MESSAGE).join("")}</strong>
              <span>
                {dateTimeText(task.next)} · {codeLabel(task.status)} · {t(authorisationText(task, list.authorized))}
                {task.last_status && ` · ${t("Última ejecución")}: ${codeLabel(task.last_status)}`}
              </span>
              {typeof metadata?.[task.chat]?.deleted_at === "number" && (
                <span className="panel-note">{t("Su conversación está en la Papelera: la tarea está en pausa.")}</span>
              )}
              <div className="panel-actions">
                <button type="button" disabled={locked} onClick={() => void act("authorize", task.id, {})}>
                  {t("Autorizar y activar")}
                </button>
                <button type="button" disabled={locked} onClick={() => void act("authorize", task.id, { background: !task.background })}>
                  {t(task.background ? "Solo con KAVRO abierto" : "También con KAVRO cerrado")}
                </button>
                <button type="button" disabled={locked} onClick={() => void act("pause", task.id, {})}>
                  {t("Pausar")}
                </button>
                <button type="button" disabled={locked} onClick={() => void act("delete", task.id, {})}>
                  {t("Eliminar")}
                </button>
                <button type="button" onClick={() => openChat(task)}>
                  {t("Abrir conversación")}
                </button>
              </div>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
