// The connectors section: the account's connection, plug-ins, and the way to the account section.
import type { SectionProps } from "../sectionParts";
import { Action, InfoCard, PluginCard } from "./settingsPieces";

export function ConnectorsSection({ parts, setSection }: SectionProps) {
  return (
    <>
      <InfoCard parts={parts} title="connectorTitle" detail="connectorDetail" status={parts.data?.consent === true ? "connected" : "disconnected"} />
      <PluginCard parts={parts} />
      <Action label={`${parts.text("account")} ↗`} onClick={() => setSection("account")} />
    </>
  );
}
