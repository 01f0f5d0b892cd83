// Start of a window's page, before its root is drawn: the catalogue in the stored language, the
// stores and their rules for stored values, the chat list's collapsed state and the view the frame
// opens on.
import { setCatalogueLanguage } from "./i18n";
import { loadTexts } from "./texts";
import { applyExperienceRule } from "./stores/experience";
import { useLocaleStore } from "./stores/locale";
import { useWorkspaceStore } from "./stores/workspace";
import { readText } from "./stores/storage";

/** The root a window shows: the computer-use bar, or the application frame. */
export type PageRoot = "bar" | "frame";

export function pageRoot(): PageRoot {
  return window.__KAVRO_COMPUTER_BAR__ === true || window.location.hash === "#computer" ? "bar" : "frame";
}

export function startPage(root: PageRoot): void {
  setCatalogueLanguage("es");
  loadTexts();
  setCatalogueLanguage(useLocaleStore.getState().locale);
  applyExperienceRule();
  if (readText("kavro-sidebar-collapsed") === "true") document.documentElement.classList.add("sidebar-collapsed");
  // The frame opens on the chat view whatever view was stored, set before its first frame is drawn:
  // a press in that frame (on the navigation rail, say) is the person's, and nothing undoes it.
  if (root === "frame") useWorkspaceStore.getState().update({ view: "chat" });
}
