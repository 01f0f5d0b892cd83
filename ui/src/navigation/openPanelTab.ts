// Opening a side-panel tab from a menu: a chat is made first when none is selected, the tab is put
// for the selected chat and the main column returns to the chat view.
import { translateText as t } from "../i18n";
import { useResourceTabs, type ResourceTab } from "../panel/resourceTabs";
import { ensureChat } from "../stores/chat";
import { useWorkspaceStore } from "../stores/workspace";

export type PanelTabKind = "browser" | "plugins" | "schedule";

export function panelTab(kind: PanelTabKind, chat: string): ResourceTab {
  if (kind === "browser") return { id: crypto.randomUUID(), chat, title: t("Navegador"), kind, url: "" };
  if (kind === "plugins") return { id: `plugins-${chat}`, chat, title: t("Complementos oficiales"), kind };
  return { id: `schedule-${chat}`, chat, title: t("Programar tarea"), kind };
}

export async function openPanelTab(kind: PanelTabKind): Promise<void> {
  const chat = await ensureChat();
  if (chat) useResourceTabs.getState().put(panelTab(kind, chat));
  useWorkspaceStore.getState().update({ view: "chat" });
}
