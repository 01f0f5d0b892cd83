// Each section of the settings dialog and the view that draws it.
import type { ReactNode } from "react";
import type { SectionKey } from "../settingsRules";
import type { SectionProps } from "../sectionParts";
import { GeneralSection } from "./GeneralSection";
import { AppearanceSection } from "./AppearanceSection";
import { AccountSection } from "./AccountSection";
import { ModelsSection } from "./ModelsSection";
import { CapabilitiesSection } from "./CapabilitiesSection";
import { MemorySection } from "./MemorySection";
import { PermissionsSection } from "./PermissionsSection";
import { CodingSection } from "./CodingSection";
import { ResearchSection } from "./ResearchSection";
import { DocumentsSection } from "./DocumentsSection";
import { ImagesSection } from "./ImagesSection";
import { AudioSection } from "./AudioSection";
import { VideoSection } from "./VideoSection";
import { AutomationsSection } from "./AutomationsSection";
import { ConnectorsSection } from "./ConnectorsSection";
import { PluginsSection } from "./PluginsSection";
import { UsageSection } from "./UsageSection";
import { AccessibilitySection } from "./AccessibilitySection";
import { AdvancedSection } from "./AdvancedSection";

export const SECTION_VIEWS: Record<SectionKey, (props: SectionProps) => ReactNode> = {
  general: GeneralSection,
  appearance: AppearanceSection,
  account: AccountSection,
  models: ModelsSection,
  capabilities: CapabilitiesSection,
  memory: MemorySection,
  permissions: PermissionsSection,
  coding: CodingSection,
  research: ResearchSection,
  documents: DocumentsSection,
  images: ImagesSection,
  audio: AudioSection,
  video: VideoSection,
  automations: AutomationsSection,
  connectors: ConnectorsSection,
  plugins: PluginsSection,
  usage: UsageSection,
  accessibility: AccessibilitySection,
  advanced: AdvancedSection,
};

