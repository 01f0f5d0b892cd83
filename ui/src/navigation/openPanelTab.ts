// Opening a side-panel tab from a menu: a chat is made first when none is selected, the tab is put
// for the selected chat and the main column returns to the chat view.
import { panelTab, useResourceTabs, type PanelTabKind } from "../sidePanel/resourceTabs";
import { ensureChat } from "../stores/chat";
import { useWorkspaceStore } from "../stores/workspace";

export async function openPanelTab(kind: PanelTabKind): Promise<void> {
  const chat = await ensureChat();
  if (chat) useResourceTabs.getState().put(panelTab(kind, chat));
  useWorkspaceStore.getState().update({ view: "chat" });
}
