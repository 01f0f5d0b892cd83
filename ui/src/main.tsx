// Start of a window's page: catalogue, stores, then the root view.
import { createRoot } from "react-dom/client";
import "katex/dist/katex.min.css";
import "virtual:kavro-glyph-fonts.css";
import "./theme.css";
import { pageRoot, startPage } from "./startPage";
import { useChatStore } from "./stores/chat";
import { followStoreChanges } from "./stores/storeChanges";
import { AppShell } from "./AppShell";
import { ComputerBar } from "./computer/ComputerBar";

const shown = pageRoot();
startPage(shown);

const root = document.getElementById("root");
if (root) {
  // The conversations are asked for while the first view is drawn; the views that need them as they
  // appear share this request.
  if (shown === "frame") {
    void useChatStore.getState().open();
    // What another window or a task changes in the store shows here too.
    followStoreChanges();
  }
  createRoot(root).render(shown === "bar" ? <ComputerBar /> : <AppShell />);
}
