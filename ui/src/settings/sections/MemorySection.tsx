// The memory section: the selected chat's context figures and the context policy.
import type { SectionProps } from "../sectionParts";
import { ActivityCard, Figure, GoToChat } from "./settingsPieces";

export function MemorySection({ parts }: SectionProps) {
  const { context } = parts.state;
  return (
    <>
      <div className="settings-figures">
        <Figure parts={parts} label="activeTokens" value={context?.active_tokens} />
        <Figure parts={parts} label="originals" value={context?.original_messages} />
        <Figure parts={parts} label="summarized" value={context?.compacted_messages} />
      </div>
      <p className="settings-note">{parts.text("contextPolicy")}</p>
      <ActivityCard parts={parts} />
      <GoToChat parts={parts} />
    </>
  );
}
