// The general section: the interface's language, the account and memory summaries, and the activity.
import type { Locale } from "../../i18n";
import type { SectionProps } from "../sectionParts";
import { ActivityCard, GoToChat, SummaryCards } from "./settingsPieces";

export function GeneralSection({ parts }: SectionProps) {
  return (
    <>
      <label className="settings-row">
        <span>
          <strong>{parts.text("language")}</strong>
          <small>{parts.text("saved")}</small>
        </span>
        <select value={parts.locale} onChange={(event) => parts.setLocale(event.target.value as Locale)}>
          <option value="es">{parts.text("spanish")}</option>
          <option value="en">{parts.text("english")}</option>
          <option value="pt-BR">{parts.text("portuguese")}</option>
        </select>
      </label>
      <SummaryCards parts={parts} />
      <hr />
      <ActivityCard parts={parts} />
      <GoToChat parts={parts} />
    </>
  );
}
