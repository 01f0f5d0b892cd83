// The usage section: the selected chat's tokens, events, missions and attachments.
import { list } from "../../lists";
import type { SectionProps } from "../sectionParts";
import { ActivityCard, Figure, GoToChat } from "./settingsPieces";

export function UsageSection({ parts }: SectionProps) {
  const { agent, context } = parts.state;
  return (
    <>
      <div className="settings-figures">
        <Figure parts={parts} label="activeTokens" value={context?.active_tokens} />
        <Figure parts={parts} label="totalTokens" value={context?.accumulated} />
        <Figure parts={parts} label="events" value={agent ? list(agent.events).length : undefined} />
        <Figure parts={parts} label="missions" value={agent ? list(agent.missions).length : undefined} />
        <Figure parts={parts} label="attachments" value={parts.state.attachments} />
      </div>
      <ActivityCard parts={parts} />
      <GoToChat parts={parts} />
    </>
  );
}
