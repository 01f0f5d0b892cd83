// The chat list's collapsed state: a class on the document root, kept under kavro-sidebar-collapsed.
import { writeText } from "../stores/storage";
import { COLLAPSED_KEY } from "./sidebarRules";

export function toggleSidebarCollapsed(): void {
  const collapsed = document.documentElement.classList.toggle("sidebar-collapsed");
  try {
    writeText(COLLAPSED_KEY, collapsed ? "true" : "false");
  } catch {
    // The class still applies to this page.
  }
}
