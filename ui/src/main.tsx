// Start of a window's page: catalogue, stores, then the root view.
import { createRoot } from "react-dom/client";
import "katex/dist/katex.min.css";
import "virtual:kavro-glyph-fonts.css";
import "./theme.css";
import { setCatalogueLanguage } from "./i18n";
import { loadTexts } from "./texts";
import { applyExperienceRule } from "./stores/experience";
import { useLocaleStore } from "./stores/locale";
import "./stores/workspace";
import { readText } from "./stores/storage";
import { useChatStore } from "./stores/chat";
import { AppShell } from "./AppShell";
import { ComputerBar } from "./computer/ComputerBar";

setCatalogueLanguage("es");
loadTexts();
setCatalogueLanguage(useLocaleStore.getState().locale);
applyExperienceRule();
if (readText("kavro-sidebar-collapsed") === "true") document.documentElement.classList.add("sidebar-collapsed");

const root = document.getElementById("root");
if (root) {
  const bar = window.__KAVRO_COMPUTER_BAR__ === true || window.location.hash === "#computer";
  // The conversations are asked for while the first view is drawn; the views that need them as they
  // appear share this request.
  if (!bar) void useChatStore.getState().open();
  createRoot(root).render(bar ? <ComputerBar /> : <AppShell />);
}
