// The images section: image editing and attached files.
import type { SectionProps } from "../sectionParts";
import { GoToChat, InfoCard, IntakeCard } from "./settingsPieces";

export function ImagesSection({ parts }: SectionProps) {
  return (
    <>
      <InfoCard parts={parts} title="imageTitle" detail="imageDetail" />
      <IntakeCard parts={parts} />
      <GoToChat parts={parts} />
    </>
  );
}
