// What a section of the settings dialog is drawn from: the dialog's texts, the appearance
// preferences, the selected chat's state as the back-end reports it, and the ways out of it.
import type { Locale } from "../i18n";
import type { useChatStore } from "../stores/chat";
import type { AgentState, ContextFigures } from "../stores/chatData";
import type { AppearancePrefs } from "./appearance";
import type { SectionKey } from "./settingsRules";
import type { SettingsTextKey } from "./settingsTexts";

export type ChatState = { agent?: AgentState; context?: ContextFigures; attachments?: number; loading: boolean; failed: boolean };

export type SectionParts = {
  text: (key: SettingsTextKey) => string;
  locale: string;
  prefs: AppearancePrefs;
  change: (patch: Partial<AppearancePrefs>) => void;
  reduced: boolean;
  playIntro: () => void;
  state: ChatState;
  chat?: string;
  data: ReturnType<typeof useChatStore.getState>["data"];
  goTo: (view: string) => void;
  setLocale: (locale: Locale) => void;
  flows: number;
};

/** What every section's view is given: its parts, the way to another section, and the diagnostics' export. */
export type SectionProps = { parts: SectionParts; setSection: (key: SectionKey) => void; onExport: () => void };
