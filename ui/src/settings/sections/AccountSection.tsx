// The account section: whether the account is connected and whether memory is kept.
import type { SectionProps } from "../sectionParts";
import { SummaryCards } from "./settingsPieces";

export function AccountSection({ parts }: SectionProps) {
  return <SummaryCards parts={parts} />;
}
