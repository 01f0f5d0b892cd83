// The pieces the settings sections are built of: capability cards, figures, actions, choices and
// switches, and the cards and blocks more than one section shows.
import { useState, type ReactNode } from "react";
import { backEndText } from "../../backEndWords";
import { failureText } from "../../failure";
import { translateText as t } from "../../i18n";
import { ExportedLine, exportEverything } from "../../navigation/ExportNotice";
import { importHistory } from "../../navigation/HistoryImport";
import { capabilityObserved, formatFigure } from "../settingsRules";
import type { SettingsTextKey } from "../settingsTexts";
import type { SectionParts } from "../sectionParts";

export function InfoCard({ parts, title, detail, caps = [], status = "integrated" }: { parts: SectionParts; title: SettingsTextKey; detail: SettingsTextKey; caps?: readonly string[]; status?: SettingsTextKey }) {
  const observed = capabilityObserved(parts.state.agent, caps);
  return (
    <article className="settings-card">
      <div className="settings-card-head">
        <h4>{parts.text(title)}</h4>
        <span className={`settings-chip${observed ? " observed" : ""}`}>{parts.text(observed ? "observed" : status)}</span>
      </div>
      <p>{parts.text(detail)}</p>
    </article>
  );
}

export function Figure({ parts, label, value }: { parts: SectionParts; label: SettingsTextKey; value: unknown }) {
  return (
    <div className="settings-figure">
      <span>{parts.text(label)}</span>
      <strong>{formatFigure(value, parts.locale)}</strong>
    </div>
  );
}

export function Action({ label, onClick, disabled }: { label: string; onClick: () => void; disabled?: boolean }) {
  return (
    <button type="button" className="settings-action" disabled={disabled} onClick={onClick}>
      {label}
    </button>
  );
}

export const GoToChat = ({ parts }: { parts: SectionParts }) => <Action label={`${parts.text("openChat")} ↗`} onClick={() => parts.goTo("chat")} />;

export function Choice<V extends string>({ parts, label, value, options, onChange, sample }: { parts: SectionParts; label: SettingsTextKey; value: V; options: readonly V[]; onChange: (value: V) => void; sample: (value: V) => ReactNode }) {
  return (
    <div className="settings-choice">
      <h4>{parts.text(label)}</h4>
      <div className="settings-choice-row">
        {options.map((option) => (
          <button key={option} type="button" aria-pressed={value === option} className={`choice-${option}`} onClick={() => onChange(option)}>
            {sample(option)}
            <span>{parts.text(option as SettingsTextKey)}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

function Switch({ label, detail, checked, onChange }: { label: string; detail: string; checked: boolean; onChange: (value: boolean) => void }) {
  return (
    <label className="settings-switch">
      <span>
        <strong>{label}</strong>
        <small>{detail}</small>
      </span>
      <input type="checkbox" role="switch" checked={checked} onChange={(event) => onChange(event.target.checked)} />
    </label>
  );
}

export function MotionBlock({ parts }: { parts: SectionParts }) {
  return (
    <>
      <Switch label={parts.text("motion")} detail={parts.text("motionDetail")} checked={parts.prefs.reduced} onChange={(reduced) => parts.change({ reduced })} />
      <p className="settings-note">{parts.text("systemMotion")}</p>
      <Switch label={parts.text("startup")} detail={parts.text("startupDetail")} checked={parts.prefs.intro} onChange={(intro) => parts.change({ intro })} />
      <Action label={`${parts.text("playIntro")} ↗`} disabled={parts.reduced} onClick={parts.playIntro} />
    </>
  );
}

/** "Exportar historial" at any time: every chat to one file, said where and how many, its folder opened. */
function ExportEverything() {
  const [failure, setFailure] = useState("");
  const run = () => {
    setFailure("");
    void exportEverything().catch((error) => setFailure(failureText(error)));
  };
  return (
    <div className="settings-export">
      <button type="button" className="settings-action" onClick={run}>
        {t("Exportar historial")}
      </button>
      <button type="button" className="settings-action" onClick={() => void importHistory()}>
        {t("Importar historial…")}
      </button>
      <ExportedLine />
      {failure && (
        <p className="settings-export-failure" role="alert">
          {backEndText(failure)}
        </p>
      )}
    </div>
  );
}

export function SummaryCards({ parts }: { parts: SectionParts }) {
  const connected = parts.data?.consent === true;
  return (
    <div className="settings-summaries">
      <article className="settings-card">
        <h4>{parts.text("account")}</h4>
        <p>
          {connected && <span className="online-dot" aria-hidden="true" />} {parts.text(connected ? "connected" : "disconnected")}
        </p>
        {typeof parts.data?.principal === "string" && typeof parts.data.project === "string" && (
          <p className="settings-identity">
            <strong>{parts.data.principal}</strong> {`· ${parts.data.project}`}
          </p>
        )}
        <ExportEverything />
      </article>
      <article className="settings-card">
        <h4>{parts.text("memory")}</h4>
        <p>{parts.text(parts.data?.retain === true ? "retained" : "sessionOnly")}</p>
      </article>
    </div>
  );
}

// The capability cards that stand in more than one section.
type Card = { parts: SectionParts };
export const LinuxCard = ({ parts }: Card) => <InfoCard parts={parts} title="linuxTitle" detail="linuxDetail" caps={["isolated_command"]} status="notConfirmed" />;
export const SearchCard = ({ parts }: Card) => <InfoCard parts={parts} title="searchTitle" detail="searchDetail" caps={["web_read"]} />;
export const ArtifactsCard = ({ parts }: Card) => (
  <InfoCard parts={parts} title="artifactTitle" detail="artifactDetail" caps={["export_docx", "export_pdf", "export_xlsx", "export_pptx", "export_chart", "report"]} />
);
export const IntakeCard = ({ parts }: Card) => <InfoCard parts={parts} title="intakeTitle" detail="intakeDetail" />;
export const ActivityCard = ({ parts }: Card) => <InfoCard parts={parts} title="activity" detail="activityDetail" />;
export const PluginCard = ({ parts }: Card) => <InfoCard parts={parts} title="pluginTitle" detail="pluginDetail" status="partial" />;
