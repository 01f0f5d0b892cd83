// The advanced section: the product's identity, the diagnostics' export, isolated commands and plug-ins.
import type { SectionProps } from "../sectionParts";
import { LinuxCard, PluginCard } from "./settingsPieces";

export function AdvancedSection({ parts, onExport }: SectionProps) {
  return (
    <>
      <div className="settings-identity">
        <strong>KAVRO by TARNOSK</strong>
        <span>KAVRO</span>
      </div>
      <article className="settings-card">
        <h4>{parts.text("exportDiagnostics")}</h4>
        <p>{parts.text("diagnosticsDetail")}</p>
        <button type="button" className="settings-action" onClick={onExport}>
          {parts.text("exportDiagnostics")} ↓
        </button>
      </article>
      <LinuxCard parts={parts} />
      <PluginCard parts={parts} />
    </>
  );
}
