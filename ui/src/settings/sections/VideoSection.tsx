// The video section: video analysis and attached files.
import type { SectionProps } from "../sectionParts";
import { GoToChat, InfoCard, IntakeCard } from "./settingsPieces";

export function VideoSection({ parts }: SectionProps) {
  return (
    <>
      <InfoCard parts={parts} title="videoTitle" detail="videoDetail" caps={["video_probe_temporal"]} status="partial" />
      <IntakeCard parts={parts} />
      <GoToChat parts={parts} />
    </>
  );
}
