// The permissions section: the selected chat's permission mode and its folder.
import type { SectionProps } from "../sectionParts";
import { GoToChat } from "./settingsPieces";

export function PermissionsSection({ parts }: SectionProps) {
  const { agent } = parts.state;
  const mode = agent?.mode === "FullControl" ? "full" : agent?.mode === "Automatic" ? "automatic" : "ask";
  return (
    <>
      <div className="settings-state">
        <span>{parts.text("currentChat")}</span>
        <strong>{parts.text(mode)}</strong>
        <small>{parts.text("permissionDefault")}</small>
      </div>
      <article className="settings-card">
        <h4>{parts.text("folder")}</h4>
        <p className="settings-folder">{typeof agent?.root === "string" && agent.root ? agent.root : parts.text("noFolder")}</p>
        <p>{parts.text("permissionDetail")}</p>
      </article>
      <GoToChat parts={parts} />
    </>
  );
}
