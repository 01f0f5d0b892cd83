// The phase list of a mission or a plan, as a card of the rail or inside the running turn.
import { translateText as t } from "../i18n";
import { translatePhrase } from "../phrases";
import { missionPhaseRows, planRows, type Mission, type OpLine, type OpLineStatus, type PhaseRow, type PlanItem } from "./phases";

const MARKERS: Record<string, string> = { COMPLETED: "✓", SKIPPED: "–", FAILED: "!" };
const SPOKEN: Record<string, string> = {
  COMPLETED: "Completado",
  SKIPPED: "Omitido por condición o dependencia",
  PENDING: "Esperando autorización",
  DISPATCHING: "En ejecución",
  FAILED: "Error",
};
const OP_MARKERS: Partial<Record<OpLineStatus, string>> = { completed: "✓", failed: "!", skipped: "–", waiting: "⏸" };

function PhaseOperations({ ops, more }: { ops?: OpLine[]; more: number }) {
  if (!ops || ops.length === 0) return null;
  return (
    <ul className="phase-ops">
      {ops.map((op, index) => (
        <li key={index} data-state={op.status}>
          <span className="phase-op-marker" aria-hidden="true">
            {OP_MARKERS[op.status] ?? ""}
          </span>
          {translatePhrase(op.text)}
        </li>
      ))}
      {more !== 0 && <li className="phase-ops-more">{t("y {n} operaciones más").replace("{n}", String(more))}</li>}
    </ul>
  );
}

export function PhaseList({ rows }: { rows: PhaseRow[] }) {
  return (
    <ol className="phase-list">
      {rows.map((row) => (
        <li key={row.id} data-state={row.status}>
          <span className="phase-marker" aria-hidden="true">
            {MARKERS[row.status] ?? ""}
          </span>
          <div className="phase-text">
            <span>{t(row.label)}</span>
            {row.detail && <small>{translatePhrase(row.detail)}</small>}
            <PhaseOperations ops={row.ops} more={row.more} />
          </div>
          <span className="sr-only">{t(SPOKEN[row.status] ?? "Pendiente")}</span>
        </li>
      ))}
    </ol>
  );
}

export function PlanBox({ items }: { items: PlanItem[] }) {
  return (
    <section className="plan-box" aria-label={t("Fases de la misión")}>
      <PhaseList rows={planRows(items)} />
    </section>
  );
}

/** A mission's phases as a card; `boxed` puts the card in the turn's plan box. A mission with too
 *  few steps to show draws nothing at all, box included. */
export function MissionPhases({ missions, activeId, plan = [], boxed = false }: { missions: Mission[]; activeId?: string; plan?: PlanItem[]; boxed?: boolean }) {
  const rows = plan.length > 0 ? planRows(plan) : missionPhaseRows(missions, activeId);
  if (!rows || rows.length === 0) return null;
  const done = rows.filter((row) => row.status === "COMPLETED" || row.status === "SKIPPED").length;
  const card = (
    <details className="rail-card mission-phases" open>
      <summary>
        {t("Fases de la misión")} {done}/{rows.length}
      </summary>
      <PhaseList rows={rows} />
    </details>
  );
  return boxed ? <div className="plan-box">{card}</div> : card;
}
