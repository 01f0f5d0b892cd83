// The research section: web search and deep research.
import type { SectionProps } from "../sectionParts";
import { GoToChat, InfoCard, SearchCard } from "./settingsPieces";

export function ResearchSection({ parts }: SectionProps) {
  return (
    <>
      <SearchCard parts={parts} />
      <InfoCard parts={parts} title="deepTitle" detail="deepDetail" status="partial" />
      <GoToChat parts={parts} />
    </>
  );
}
