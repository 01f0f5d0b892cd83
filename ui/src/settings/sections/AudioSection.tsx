// The audio section: audio analysis and voice.
import type { SectionProps } from "../sectionParts";
import { GoToChat, InfoCard } from "./settingsPieces";

export function AudioSection({ parts }: SectionProps) {
  return (
    <>
      <InfoCard parts={parts} title="audioTitle" detail="audioDetail" caps={["audio_analysis"]} />
      <InfoCard parts={parts} title="voiceTitle" detail="voiceDetail" status="partial" />
      <GoToChat parts={parts} />
    </>
  );
}
