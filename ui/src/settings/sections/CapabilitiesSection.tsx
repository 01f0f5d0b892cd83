// The capabilities section: files, produced documents, isolated commands and web search.
import type { SectionProps } from "../sectionParts";
import { ArtifactsCard, GoToChat, InfoCard, LinuxCard, SearchCard } from "./settingsPieces";

export function CapabilitiesSection({ parts }: SectionProps) {
  return (
    <>
      <InfoCard parts={parts} title="filesTitle" detail="filesDetail" caps={["read_file", "inspect_project", "write_file"]} />
      <ArtifactsCard parts={parts} />
      <LinuxCard parts={parts} />
      <SearchCard parts={parts} />
      <GoToChat parts={parts} />
    </>
  );
}
