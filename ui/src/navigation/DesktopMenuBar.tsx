// The in-page menu bar: the four menus with each item's keys, back and forward through the visited
// chats, the about dialog, the list of shortcuts, the window's shortcuts and the page-wide watchers
// (menu closing, the count of open modals).
import { useEffect, useRef, useState, type ReactNode } from "react";
import { failureText } from "../failure";
import { focusComposer } from "../focusReturn";
import { translateText as t } from "../i18n";
import { useModalLayer } from "../modalLayer";
import { EDITING_KEYS, ariaKeys, shortcut } from "../shortcutKeys";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import { newChat, useChatStore } from "../stores/chat";
import { useWorkspaceStore } from "../stores/workspace";
import { useFloatingDetails } from "../floatingMenu";
import { installMenuClosing } from "./menuClosing";
import { openPanelTab } from "./openPanelTab";
import { ExportNotice, exportConversation, exportEverything } from "./ExportNotice";
import { ImportNotice, importHistory } from "./HistoryImport";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { toggleSidebarCollapsed } from "./sidebarCollapse";
import { focusedRowChat, neighbourChat } from "./useRowKeys";
import { useShortcuts } from "./useShortcuts";
import { EMPTY_HISTORY, countOpenModals, recordVisit, stepVisit } from "./sidebarRules";

export const showError = (error: unknown) => useChatStore.setState({ error: failureText(error) });
const setView = (view: string) => useWorkspaceStore.getState().update({ view });

/** "Nuevo chat": the chat is made and the focus goes to its message box. */
export function startChat(kind: "chat" | "code" = "chat"): void {
  const from = document.activeElement;
  newChat(kind).then(() => focusComposer(undefined, from), showError);
}

function editCommand(name: "undo" | "redo" | "copy") {
  document.execCommand(name);
}

function selectComposerText() {
  const box = document.querySelector<HTMLTextAreaElement>(".composer textarea");
  if (!box) return;
  box.focus();
  box.select();
}

function Menu({ label, children }: { label: string; children: ReactNode }) {
  const menu = useRef<HTMLDetailsElement>(null);
  useFloatingDetails(menu, ".menubar-panel", { side: "below", gap: 2 });
  return (
    <details ref={menu} className="menubar-menu" data-menu="">
      <summary>{t(label)}</summary>
      <div className="menubar-panel" role="menu">
        {children}
      </div>
    </details>
  );
}

/**
 * A menu's item; `keys`, the keys that do the same, shown at its end and told apart from its name
 * (as `aria-keyshortcuts`, the name being the label alone).
 */
function Item({ label, keys, onClick, disabled }: { label: string; keys?: string; onClick: () => void; disabled?: boolean }) {
  return (
    <button type="button" role="menuitem" disabled={disabled} aria-label={t(label)} aria-keyshortcuts={keys && ariaKeys(keys)} onClick={onClick}>
      {t(label)}
      {keys && (
        <kbd className="menu-keys" aria-hidden="true">
          {t(keys)}
        </kbd>
      )}
    </button>
  );
}

/** A button's title with the keys that do the same. */
const withKeys = (label: string, keys: string) => `${t(label)} (${keys})`;

/** Writes the number of open modals into the panel store once per frame, only when it changes. */
function useModalCount() {
  useEffect(() => {
    let frame = 0;
    const count = () => {
      frame = 0;
      const open = countOpenModals(document);
      if (useResourceTabs.getState().overlay !== open) useResourceTabs.setState({ overlay: open });
    };
    const observer = new MutationObserver(() => {
      if (frame) cancelAnimationFrame(frame);
      frame = requestAnimationFrame(count);
    });
    observer.observe(document.body, { childList: true, subtree: true });
    return () => {
      observer.disconnect();
      if (frame) cancelAnimationFrame(frame);
      useResourceTabs.setState({ overlay: 0 });
    };
  }, []);
}

export function AboutDialog({ onClose }: { onClose: () => void }) {
  const dialog = useRef<HTMLDivElement>(null);
  useModalLayer(dialog, { onEscape: onClose });
  return (
    <div className="modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={dialog} className="modal about-dialog" role="dialog" aria-modal="true" aria-label={t("Acerca de KAVRO")}>
        <h2>KAVRO by TARNOSK</h2>
        <p>{t("Aplicación privada de trabajo con permisos por conversación, archivos, investigación y ejecución verificada.")}</p>
        <p>{t("Las tareas programadas funcionan con KAVRO abierto. La memoria no concede permisos.")}</p>
        <button type="button" onClick={onClose}>
          {t("Cerrar")}
        </button>
      </div>
    </div>
  );
}

export function DesktopMenuBar() {
  const pending = useChatStore((state) => state.pending);
  const selected = useChatStore((state) => state.data?.selected);
  const [history, setHistory] = useState(EMPTY_HISTORY);
  const historyRef = useRef(history);
  historyRef.current = history;
  const [about, setAbout] = useState(false);
  const [shortcuts, setShortcuts] = useState(false);

  useEffect(() => installMenuClosing(), []);
  useModalCount();
  useEffect(() => setHistory((held) => recordVisit(held, selected)), [selected]);

  const step = (direction: -1 | 1) => {
    const next = stepVisit(historyRef.current, direction);
    if (!next || useChatStore.getState().pending) return;
    historyRef.current = next.history;
    setHistory(next.history);
    useChatStore
      .getState()
      .manage("select", next.target)
      .catch(showError);
    setView("chat");
  };
  const selectInList = (direction: -1 | 1) => {
    const target = neighbourChat(useChatStore.getState().data?.selected, direction);
    if (!target || useChatStore.getState().pending) return;
    useChatStore.getState().manage("select", target).catch(showError);
    setView("chat");
  };
  useShortcuts({
    newChat: () => {
      if (!useChatStore.getState().pending) startChat();
    },
    settings: () => setView("settings"),
    previousInList: () => selectInList(-1),
    nextInList: () => selectInList(1),
    back: () => step(-1),
    forward: () => step(1),
    rename: () => {
      const chat = focusedRowChat();
      if (!chat) return false;
      window.dispatchEvent(new CustomEvent("kavro-rename-chat", { detail: chat }));
    },
    shortcuts: () => setShortcuts(true),
  });
  const exportChat = () => void exportConversation(useChatStore.getState().data?.selected ?? "", false).catch(showError);

  return (
    <header className="desktop-menubar menu-bar">
      <img className="menu-mark" src="/favicon.svg" alt="" />
      <nav className="menubar-menus" aria-label={t("Menú principal")}>
        <Menu label="Archivo">
          <Item label="Nuevo chat" keys={shortcut("newChat").keys} disabled={pending} onClick={() => startChat()} />
          <Item label="Nuevo chat de código" disabled={pending} onClick={() => startChat("code")} />
          <Item label="Exportar conversación" onClick={exportChat} />
          <Item label="Exportar historial" onClick={() => void exportEverything().catch(showError)} />
          <Item label="Importar historial…" onClick={() => void importHistory()} />
          <Item label="Programar tarea" onClick={() => void openPanelTab("schedule").catch(showError)} />
        </Menu>
        <Menu label="Edición">
          <Item label="Deshacer edición de texto" keys={EDITING_KEYS.undo.keys} onClick={() => editCommand("undo")} />
          <Item label="Rehacer edición de texto" keys={EDITING_KEYS.redo.keys} onClick={() => editCommand("redo")} />
          <Item label="Copiar selección" keys={EDITING_KEYS.copy.keys} onClick={() => editCommand("copy")} />
          <Item label="Seleccionar texto del mensaje" onClick={selectComposerText} />
        </Menu>
        <Menu label="Ver">
          <Item label="Mostrar u ocultar chats" onClick={toggleSidebarCollapsed} />
          <Item label="Abrir navegador" onClick={() => void openPanelTab("browser").catch(showError)} />
          <Item label="Configuración" keys={shortcut("settings").keys} onClick={() => setView("settings")} />
        </Menu>
        <Menu label="Ayuda">
          <Item
            label="Ver guía de uso"
            onClick={() => {
              setView("chat");
              window.dispatchEvent(new CustomEvent("kavro-open-guide"));
            }}
          />
          <Item label="Atajos de teclado" keys={shortcut("shortcuts").keys} onClick={() => setShortcuts(true)} />
          <Item label="Acerca de KAVRO" onClick={() => setAbout(true)} />
          <Item label="Preferencias y capacidades" onClick={() => setView("settings")} />
        </Menu>
      </nav>
      <div className="menubar-history">
        <button
          type="button"
          title={withKeys("Chat anterior", shortcut("back").keys)}
          aria-keyshortcuts={ariaKeys(shortcut("back").keys)}
          aria-label={t("Chat anterior")}
          disabled={pending || history.cursor <= 0}
          onClick={() => step(-1)}
        >
          ←
        </button>
        <button
          type="button"
          title={withKeys("Chat siguiente", shortcut("forward").keys)}
          aria-keyshortcuts={ariaKeys(shortcut("forward").keys)}
          aria-label={t("Chat siguiente")}
          disabled={pending || history.cursor >= history.visits.length - 1}
          onClick={() => step(1)}
        >
          →
        </button>
      </div>
      {about && <AboutDialog onClose={() => setAbout(false)} />}
      {shortcuts && <ShortcutsDialog onClose={() => setShortcuts(false)} />}
      <ExportNotice onError={showError} />
      <ImportNotice />
    </header>
  );
}
