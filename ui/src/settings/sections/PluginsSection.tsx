// The plug-ins section: the skills tab itself, and what plug-ins may do.
import { SkillsPanel } from "../../panelViews/SkillsPanel";
import type { SectionProps } from "../sectionParts";
import { GoToChat, InfoCard, PluginCard } from "./settingsPieces";

export function PluginsSection({ parts }: SectionProps) {
  return (
    <>
      <SkillsPanel onOpenChat={() => parts.goTo("chat")} />
      <PluginCard parts={parts} />
      <InfoCard parts={parts} title="permissions" detail="permissionDetail" />
      <GoToChat parts={parts} />
    </>
  );
}
