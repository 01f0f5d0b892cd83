// The coding section: changes to files and isolated commands.
import type { SectionProps } from "../sectionParts";
import { GoToChat, InfoCard, LinuxCard } from "./settingsPieces";

export function CodingSection({ parts }: SectionProps) {
  return (
    <>
      <InfoCard parts={parts} title="changesTitle" detail="changesDetail" caps={["write_file"]} />
      <LinuxCard parts={parts} />
      <GoToChat parts={parts} />
    </>
  );
}
