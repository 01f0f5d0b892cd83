// The small "computer" window's whole content while a run lasts: what happens now and the controls.
import { useEffect } from "react";
import { invokeCommand } from "../bridge";
import { translateText as t } from "../i18n";
import { END_LABELS } from "./computerRun";
import { ProductSymbol } from "./ProductSymbol";
import { useComputerRun } from "./useComputerRun";
import "./computer.css";

const fire = (call: Promise<unknown>) => void call.catch(() => undefined);

export function ComputerBar() {
  const record = useComputerRun();
  useEffect(() => {
    document.documentElement.classList.add("computer-bar-window");
    return () => document.documentElement.classList.remove("computer-bar-window");
  }, []);
  const end = record?.end ?? null;
  const confirm = record?.confirm ?? null;
  const state = end ? end.phase : confirm !== null ? "confirm" : "working";
  let title = t(end ? END_LABELS[end.phase] ?? end.phase : confirm !== null ? "KAVRO necesita tu permiso" : "KAVRO está usando tu equipo");
  if (record && record.step > 0 && !end) title += ` · ${t("paso")} ${record.step}`;
  return (
    <div className="computer-bar" data-state={state}>
      <div className="computer-bar-mark">
        <ProductSymbol />
        {!end && <span className="computer-bar-ring" aria-hidden="true" />}
      </div>
      <div className="computer-bar-text">
        <strong aria-live="polite">{title}</strong>
        <span>{confirm ?? t(record?.now || "Preparando…")}</span>
        {!end && confirm === null && <small>{t("Mueve el mouse o pulsa Detener para recuperar el control")}</small>}
      </div>
      <div className="computer-bar-buttons">
        {confirm !== null ? (
          <>
            <button type="button" onClick={() => fire(invokeCommand("computer_confirm", { allow: true }))}>
              {t("Permitir")}
            </button>
            <button type="button" onClick={() => fire(invokeCommand("computer_confirm", { allow: false }))}>
              {t("No")}
            </button>
          </>
        ) : (
          !end && (
            <button type="button" className="computer-stop" onClick={() => fire(invokeCommand("computer_stop"))}>
              {t("Detener")}
            </button>
          )
        )}
      </div>
    </div>
  );
}
