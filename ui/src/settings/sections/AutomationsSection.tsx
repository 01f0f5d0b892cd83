// The automations section: the flows and missions counted, and the way to the flows.
import { list } from "../../lists";
import type { SectionProps } from "../sectionParts";
import { Action, Figure, InfoCard } from "./settingsPieces";

export function AutomationsSection({ parts }: SectionProps) {
  const { agent } = parts.state;
  return (
    <>
      <div className="settings-figures">
        <Figure parts={parts} label="flows" value={parts.flows} />
        <Figure parts={parts} label="missions" value={agent ? list(agent.missions).length : undefined} />
      </div>
      <InfoCard parts={parts} title="automations" detail="flowDetail" />
      <InfoCard parts={parts} title="schedulerTitle" detail="schedulerDetail" status="unavailable" />
      <Action label={`${parts.text("openFlows")} ↗`} onClick={() => parts.goTo("flows")} />
    </>
  );
}
