// The documents section: attached files, office documents and produced documents.
import type { SectionProps } from "../sectionParts";
import { ArtifactsCard, GoToChat, InfoCard, IntakeCard } from "./settingsPieces";

export function DocumentsSection({ parts }: SectionProps) {
  return (
    <>
      <IntakeCard parts={parts} />
      <InfoCard parts={parts} title="documents" detail="officeDetail" status="partial" />
      <ArtifactsCard parts={parts} />
      <GoToChat parts={parts} />
    </>
  );
}
