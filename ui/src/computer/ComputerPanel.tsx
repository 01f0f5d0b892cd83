// The computer-use dialog: a goal and its start, or the run watched live with its steps.
import { useEffect, useRef, useState } from "react";
import { invokeCommand } from "../bridge";
import { failureText } from "../failure";
import { textKey, translateText as t } from "../i18n";
import { backEndText } from "../backEndWords";
import { useModalLayer } from "../modalLayer";
import { END_LABELS, EXAMPLE_GOALS } from "./computerRun";
import { ProductSymbol } from "./ProductSymbol";
import { useComputerRun } from "./useComputerRun";
import "./computer.css";

const GOAL_LIMIT = 4000;
const RULES = [
  textKey("Verás cada paso en una barra arriba de la pantalla y aquí, con capturas"),
  textKey("Para detenerlo, mueve el mouse o pulsa Detener: recuperas el control al instante"),
  textKey("Nunca escribe contraseñas ni datos de pago; antes de comprar, enviar o borrar te pregunta"),
  textKey("Cada paso usa tu plan de IA; la prueba local no tiene costo"),
];

export function ComputerPanel() {
  const record = useComputerRun();
  const [open, setOpen] = useState(false);
  const [goal, setGoal] = useState("");
  const [error, setError] = useState("");
  const [starting, setStarting] = useState(false);
  const [showForm, setShowForm] = useState(true);
  const log = useRef<HTMLOListElement>(null);
  const result = useRef<HTMLDivElement>(null);
  const dialog = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onOpen = (event: Event) => {
      const detail = (event as CustomEvent).detail;
      if (typeof detail === "string" && detail.trim()) setGoal(detail.trim());
      setError("");
      setShowForm(true);
      setOpen(true);
    };
    window.addEventListener("kavro-open-computer", onOpen);
    return () => window.removeEventListener("kavro-open-computer", onOpen);
  }, []);
  const run = record?.run;
  useEffect(() => {
    if (run === undefined) return;
    setShowForm(false);
    setOpen(true);
  }, [run]);
  const logLength = record?.log.length ?? 0;
  useEffect(() => {
    log.current?.lastElementChild?.scrollIntoView?.({ block: "nearest" });
  }, [logLength]);

  // A stopped or finished run: its "Detener" is gone, the focus goes to the result's first button.
  const ended = !!record?.end;
  useEffect(() => {
    if (!ended || !open) return;
    const active = document.activeElement;
    if (!active || active === document.body) result.current?.querySelector("button")?.focus();
  }, [ended, open]);

  // While a run is active the dialog cannot be closed, by Escape either.
  const active = !!record && !record.end;
  const close = () => setOpen(false);
  useModalLayer(dialog, { active: open, onEscape: active ? undefined : close });

  if (!open) return null;
  const start = async (selftest: boolean) => {
    setStarting(true);
    setError("");
    setShowForm(false);
    try {
      if (selftest) await invokeCommand("computer_selftest");
      else await invokeCommand("computer_start", { goal });
    } catch (failure) {
      setError(failureText(failure));
      setShowForm(true);
    } finally {
      setStarting(false);
    }
  };
  const form = !record || (!!record.end && showForm);
  return (
    <div className="modal-backdrop computer-backdrop" onMouseDown={(event) => event.target === event.currentTarget && !active && close()}>
      <div ref={dialog} className="computer-panel" role="dialog" aria-modal="true" aria-labelledby="computer-title">
        <header className="computer-head">
          <ProductSymbol className="computer-symbol" />
          <div>
            <h2 id="computer-title">{t("KAVRO controla tu equipo")}</h2>
            <p>{t("Mueve el mouse, escribe y abre programas por ti mientras lo ves en vivo")}</p>
          </div>
          {!active && (
            <button type="button" className="settings-close" aria-label={t("Cerrar")} onClick={close}>
              ×
            </button>
          )}
        </header>
        {form ? (
          <div className="computer-form">
            <label>
              {t("¿Qué hago en tu equipo?")}
              <textarea
                rows={3}
                maxLength={GOAL_LIMIT}
                placeholder={t("Por ejemplo: abre Kdenlive y arma un video con mis fotos de ayer")}
                value={goal}
                onChange={(event) => setGoal(event.target.value)}
              />
            </label>
            <div className="computer-examples">
              {EXAMPLE_GOALS.map((example) => (
                <button key={example} type="button" onClick={() => setGoal(t(example))}>
                  {t(example)}
                </button>
              ))}
            </div>
            <ul className="computer-rules">
              {RULES.map((rule) => (
                <li key={rule}>{t(rule)}</li>
              ))}
            </ul>
            {error && (
              <p className="alert" role="alert">
                {backEndText(error)}
              </p>
            )}
            <div className="modal-actions">
              <button type="button" disabled={starting} onClick={() => void start(true)}>
                {t("Prueba local sin costo")}
              </button>
              <button type="button" className="computer-start" disabled={starting || !goal.trim()} onClick={() => void start(false)}>
                {t("Empezar")}
              </button>
            </div>
          </div>
        ) : (
          record && (
            <div className="computer-live">
              <div className="computer-screen">
                {record.thumb ? <img src={record.thumb} alt={t("Lo que KAVRO ve en tu pantalla")} /> : <p>{t("Miro tu pantalla…")}</p>}
                <span className="computer-badge" data-state={record.end ? record.end.phase : "working"}>
                  {record.end ? t(END_LABELS[record.end.phase] ?? record.end.phase) : `${t("Paso")} ${record.step || 1}`}
                </span>
              </div>
              <div className="computer-side">
                <p className="computer-goal">{record.goal}</p>
                <ol className="computer-log" ref={log}>
                  {record.log.map((entry, index) => (
                    <li key={index} data-kind={entry.kind}>
                      <strong>{entry.step}</strong> {entry.text}
                    </li>
                  ))}
                </ol>
                {record.end ? (
                  <div className="computer-result" data-state={record.end.phase} ref={result}>
                    <p>{record.end.text}</p>
                    <div className="modal-actions">
                      <button type="button" onClick={() => (setGoal(""), close())}>
                        {t("Cerrar")}
                      </button>
                      <button type="button" onClick={() => (setGoal(""), setShowForm(true))}>
                        {t("Pedir otra cosa")}
                      </button>
                    </div>
                  </div>
                ) : (
                  <button type="button" className="computer-stop" onClick={() => void invokeCommand("computer_stop").catch(() => undefined)}>
                    {t("Detener")}
                  </button>
                )}
              </div>
            </div>
          )
        )}
      </div>
    </div>
  );
}
