// Whether the context rail shows beside the chat. Alone, the rail stays pinned or hidden as the
// person last chose, kept for the next start; beside a side panel that shows the chat's tabs, it
// shows only when asked to, and never over an expanded panel.
import { useState } from "react";
import { chatTabs, useResourceTabs } from "../sidePanel/resourceTabs";

const RAIL_PINNED_KEY = "kavro-rail-pinned";

function storedRailPinned(): boolean {
  try {
    return window.localStorage.getItem(RAIL_PINNED_KEY) !== "false";
  } catch {
    return true;
  }
}

export type Rail = {
  /** The side panel shows tabs of the shown chat. */
  panelShowsChat: boolean;
  /** The side panel is expanded over the chat. */
  expanded: boolean;
  shown: boolean;
  /** The state of the rail's button. */
  pressed: boolean;
  toggle: () => void;
};

export function useRail(chat: string | undefined): Rail {
  const tabs = useResourceTabs();
  const [pinned, setPinned] = useState(storedRailPinned);
  const [overPanel, setOverPanel] = useState(false);
  const panelShowsChat = tabs.visible && chatTabs(tabs.tabs, chat).length > 0;
  const toggle = () => {
    if (panelShowsChat) setOverPanel(!overPanel);
    else {
      const next = !pinned;
      setPinned(next);
      try {
        window.localStorage.setItem(RAIL_PINNED_KEY, String(next));
      } catch {
        // Kept for this page only.
      }
    }
  };
  return {
    panelShowsChat,
    expanded: tabs.expanded,
    shown: panelShowsChat ? overPanel && !tabs.expanded : pinned,
    pressed: panelShowsChat ? overPanel : pinned,
    toggle,
  };
}
