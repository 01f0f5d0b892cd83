// The frame around the conversation: the heading with its folder button and chat menu, the bar
// of a chat whose workspace has not started and the controls under the composer.
import { useRef } from "react";
import { useFloating } from "../floatingMenu";
import { translateText as t } from "../i18n";
import { toggleSidebarCollapsed } from "../navigation/sidebarCollapse";
import { useClosableMenu } from "../navigation/closableMenu";
import { DeleteItem } from "../navigation/ChatTrash";
import { OpenTabsMenu } from "../sidePanel/ResourcePanel";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import type { AgentMode } from "../commandRecords";
import { PermissionSelect } from "./AgentCards";
import { TITLE_LIMIT } from "./derive";

/** The folder the heading names: the authorised one, else the one the chat's metadata remembers. */
export function folderTitle(root?: string | null, workspaceRoot?: unknown): string {
  const folder = root || (typeof workspaceRoot === "string" ? workspaceRoot : "");
  return `${t("Este dispositivo")} · ${folder || t("Sin carpeta autorizada")}`;
}

export type ChatMenuActions = {
  pin: () => void;
  rename: () => void;
  exportChat: () => void;
  reauthorise: () => void;
  revoke: () => void;
  newCodeChat: () => void;
  openWindow: () => void;
  openBrowser: () => void;
  schedule: () => void;
  trash: () => void;
};

function ChatMenu({ chat, pinned, blocked, busy, pending, actions }: { chat?: string; pinned: boolean; blocked: boolean; busy: boolean; pending: boolean; actions: ChatMenuActions }) {
  const { open, setOpen, props: menuProps } = useClosableMenu<HTMLDivElement>();
  const panel = useRef<HTMLDivElement>(null);
  useFloating(panel, open, () => menuProps.ref.current?.querySelector(".heading-button"), { side: "below", align: "end" });
  const item = (label: string, run: () => void, disabled = false) => (
    <button
      type="button"
      role="menuitem"
      disabled={disabled}
      onClick={() => {
        setOpen(false);
        run();
      }}
    >
      {t(label)}
    </button>
  );
  return (
    <div className="chat-menu" {...menuProps}>
      <button
        type="button"
        className="heading-button"
        title={t("Opciones de la conversación")}
        aria-label={t("Opciones de la conversación")}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        ⋯
      </button>
      {open && (
        <div ref={panel} className="chat-menu-items" role="menu">
          {item(pinned ? "Desfijar" : "Fijar", actions.pin, blocked || !chat)}
          {item("Cambiar nombre", actions.rename, blocked || !chat)}
          {item("Exportar conversación", actions.exportChat, !chat)}
          {item("Volver a autorizar la misma carpeta", actions.reauthorise, busy || pending || !chat)}
          {item("Revocar acceso", actions.revoke, !chat || busy || pending)}
          {item("Nuevo chat de código", actions.newCodeChat)}
          {item("Abrir en ventana nueva", actions.openWindow, !chat)}
          {item("Abrir navegador", actions.openBrowser)}
          {item("Programar tarea", actions.schedule)}
          <DeleteItem
            busy={busy || pending}
            disabled={!chat}
            onDelete={() => {
              setOpen(false);
              actions.trash();
            }}
          />
        </div>
      )}
    </div>
  );
}

type HeadingProps = {
  chat?: string;
  title: string;
  railPressed: boolean;
  onRail: () => void;
  folder: string;
  working: boolean;
  folderDisabled: boolean;
  onFolder: () => void;
  pinned: boolean;
  busy: boolean;
  pending: boolean;
  menu: ChatMenuActions;
};

export function ConversationHeading({ chat, title, railPressed, onRail, folder, working, folderDisabled, onFolder, pinned, busy, pending, menu }: HeadingProps) {
  const shown = title.slice(0, TITLE_LIMIT) || t("¿Qué construimos hoy?");
  const railTitle = t(railPressed ? "Ocultar resumen" : "Fijar resumen");
  return (
    <header className="conversation-heading">
      <button type="button" className="heading-button" title={t("Mostrar u ocultar chats")} aria-label={t("Mostrar u ocultar chats")} onClick={toggleSidebarCollapsed}>
        ☰
      </button>
      <button
        type="button"
        className={`kavro-core workspace-folder-icon${working ? " working" : ""}`}
        aria-label={t("Carpeta de trabajo")}
        title={folder}
        disabled={folderDisabled}
        onClick={onFolder}
      >
        ▱
      </button>
      <h2 className="conversation-title" title={title || shown}>
        {shown}
      </h2>
      <div className="conversation-tools">
        <OpenTabsMenu chat={chat} />
        <button
          type="button"
          className="heading-button"
          title={t("Tareas de esta conversación")}
          aria-label={t("Tareas de esta conversación")}
          disabled={!chat}
          onClick={() => chat && useResourceTabs.getState().put({ id: `tasks-${chat}`, chat, label: "Tareas", kind: "tasks" })}
        >
          ☑
        </button>
        <button type="button" className="heading-button" aria-pressed={railPressed} title={railTitle} aria-label={railTitle} onClick={onRail}>
          ☷
        </button>
        <ChatMenu chat={chat} pinned={pinned} blocked={busy || pending} busy={busy} pending={pending} actions={menu} />
      </div>
    </header>
  );
}

/** The bar of a chat whose workspace has not started: where it runs and which folder it uses. */
export function NewChatBar({ root, disabled, onFolder }: { root?: string | null; disabled: boolean; onFolder: () => void }) {
  const { open, setOpen, props: menuProps } = useClosableMenu<HTMLDivElement>();
  const panel = useRef<HTMLDivElement>(null);
  useFloating(panel, open, () => menuProps.ref.current?.querySelector("button"), { side: "above" });
  const last = (root ?? "").replace(/[\\/]+$/, "").split(/[\\/]/).pop() ?? "";
  return (
    <div className="new-chat-bar">
      <div className="environment-menu" {...menuProps}>
        <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
          ⌂ {t("Este equipo")}
        </button>
        {open && (
          <div ref={panel} role="menu" className="environment-menu-items">
            <strong>{t("Entorno local")}</strong>
            <p>✓ {t("Este equipo")}</p>
            <small>{t("Las pruebas elegibles usan Linux aislado automáticamente. No hay conexión remota configurada.")}</small>
          </div>
        )}
      </div>
      <button type="button" className="new-chat-folder" title={root || t("Elige la carpeta de trabajo")} disabled={disabled} onClick={onFolder}>
        ▱ {root ? last : t("Elige…")}
      </button>
    </div>
  );
}

type ControlsProps = {
  draft: string;
  contextFigure: string;
  contextOpen: boolean;
  onContext: () => void;
  mode: string;
  modeDisabled: boolean;
  onMode: (mode: AgentMode) => void;
};

export function ComposerControls({ draft, contextFigure, contextOpen, onContext, mode, modeDisabled, onMode }: ControlsProps) {
  const { open: intelligence, setOpen: setIntelligence, props: menuProps } = useClosableMenu<HTMLDivElement>();
  const panel = useRef<HTMLDivElement>(null);
  useFloating(panel, intelligence, () => menuProps.ref.current?.querySelector("button"), { side: "above" });
  return (
    <div className="composer-controls">
      <button
        type="button"
        className="computer-button"
        data-tour="computer"
        title={t("KAVRO mueve el mouse, escribe y abre programas por ti mientras lo ves")}
        onClick={() => window.dispatchEvent(new CustomEvent("kavro-open-computer", { detail: draft }))}
      >
        🖱 {t("Controlar el equipo")}
      </button>
      <div className="intelligence-menu" {...menuProps} data-tour="intelligence">
        <button type="button" aria-expanded={intelligence} onClick={() => setIntelligence(!intelligence)}>
          {t("Automático")}
        </button>
        {intelligence && (
          <div ref={panel} role="menu" className="intelligence-menu-items">
            <strong>{t("Inteligencia a la medida de tu objetivo")}</strong>
            <p>
              {t(
                "KAVRO ajusta la capacidad y la profundidad del análisis para dedicar recursos donde aportan valor y responder con agilidad cuando basta una respuesta directa.",
              )}
            </p>
            <small>{t("Las decisiones y el uso real quedan registrados en los datos del procesamiento. Los permisos siempre los aplica KAVRO.")}</small>
          </div>
        )}
      </div>
      <button type="button" className="context-button" data-tour="context" aria-expanded={contextOpen} onClick={onContext}>
        {t("Contexto:")} {contextFigure} / 250K
      </button>
      <PermissionSelect mode={mode} disabled={modeDisabled} onChoose={onMode} />
    </div>
  );
}
