// The root view of the main window and of chat windows: menu bar, navigation, the main column.
import { useEffect, type ReactNode } from "react";
import { namespaceLookup } from "./i18n";
import { renderMarkdown } from "./markdown/MarkdownMessage";
import { warmRenderer } from "./markdown/warmUp";
import { useExperienceModeStore } from "./stores/experience";
import { useLocaleStore } from "./stores/locale";
import { useWorkspaceStore } from "./stores/workspace";
import { ChatView } from "./chat/ChatView";
import { DesktopMenuBar } from "./navigation/DesktopMenuBar";
import { NavigationShell } from "./navigation/NavigationShell";
import { SettingsDialog } from "./settings/SettingsDialog";
import { ProductTour } from "./tour/ProductTour";
import { ComputerPanel } from "./computer/ComputerPanel";
import { startScheduledRunner } from "./panelViews/scheduledRunner";
import { CodeView } from "./console/CodeView";
import { ConfirmDialog } from "./console/ConfirmDialog";
import { FlowsView } from "./console/FlowsView";
import { LegacyChat } from "./console/LegacyChat";
import { MessageArea } from "./console/MessageArea";
import { useConsoleFollow } from "./console/useConsoleFollow";
import { WorkbenchView } from "./console/WorkbenchView";
import "./console/console.css";

export function AppShell() {
  const locale = useLocaleStore((state) => state.locale);
  const mode = useExperienceModeStore((state) => state.experienceMode);
  const view = useWorkspaceStore((state) => state.view);
  const product = namespaceLookup("product");

  useEffect(() => startScheduledRunner(), []);
  useConsoleFollow();

  // The view the frame opens on is set as the page starts (startPage), before the first frame.
  useEffect(() => {
    // Marks the page as shown, for the window's own checks.
    document.body.dataset.ready = "true";
    return warmRenderer();
  }, []);

  useEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);

  let content: ReactNode = null;
  if (view === "chat") {
    content = (
      <>
        <ChatView renderMarkdown={renderMarkdown} />
        <LegacyChat />
      </>
    );
  } else if (view === "workbench") content = <WorkbenchView />;
  else if (view === "code") content = <CodeView />;
  else if (view === "flows") content = <FlowsView />;

  return (
    <div className={`shell r5 mode-${mode}`} data-kavro-layout="r8" data-locale={locale}>
      <DesktopMenuBar />
      <NavigationShell />
      <ProductTour ready={view === "chat"} />
      <ComputerPanel />
      <main className="main">
        <div className="page-head">
          <p className="eyebrow">KAVRO by TARNOSK</p>
          <h1>{product(view)}</h1>
        </div>
        <MessageArea />
        {content}
      </main>
      <ConfirmDialog />
      <SettingsDialog />
    </div>
  );
}
