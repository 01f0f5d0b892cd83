// The side panel "Archivos y páginas": the shown chat's tabs, their controls and contents, a second
// panel beside it and the handle that sets its width.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { invokeCommand, type FileAction } from "../bridge";
import { failureText } from "../failure";
import { translateText as t } from "../i18n";
import { backEndText } from "../backEndWords";
import { documentHeadings, documentTitle } from "../chat/turnText";
import type { SourceCoverage } from "../contract/backend";
import { StreamingReveal } from "../reveal/StreamingReveal";
import { useChatStore } from "../stores/chat";
import { holdsMessages } from "../stores/chatRows";
import { SubagentView } from "../activity/SubagentViews";
import type { SubagentEntry } from "../activity/subagents";
import { mergeAssistantMessages } from "../chat/mergeMessages";
import { cleanWordText, unwrapMarkdown } from "./fileText";
import { TaskPane } from "./TaskPane";
import { ScheduledTasksPanel } from "../panelViews/ScheduledTasksPanel";
import { BrowserPanel } from "../panelViews/BrowserPanel";
import { PluginsTab } from "../panelViews/SkillsPanel";
import { ImageViewer, type ImageRecord } from "../chat/media/ImageViewer";
import { useClosableMenu } from "../navigation/closableMenu";
import { FILE_CHANGED, FILE_GONE, checkFileTab, readFileTabAgain } from "../chat/openResult";
import { useShownFileWatch } from "./fileWatch";
import { TabStrip, tabGlyph } from "./TabStrip";
import { focusAfterTabCloses, panelFocusProps } from "./panelFocus";
import "./resourcePanel.css";
import {
  chatTabs,
  documentRevealMemory,
  panelTab,
  previewText,
  tabControlsLabel,
  tabTitle,
  useLiveDocuments,
  useResourceTabs,
  type ResourceTab,
} from "./resourceTabs";

type Render = (text: string) => ReactNode;
/** A source read cut at its content limit. */
const PARTIAL_SOURCE = "PARTIAL_BOUNDED_RETRIEVAL" satisfies SourceCoverage;

export const WIDTH_KEY = "kavro-resource-width";
export const DEFAULT_WIDTH = 440;
export const MIN_WIDTH = 260;

/** The width the person gave the panel, if any. */
export function chosenPanelWidth(): number | undefined {
  let stored: string | null = null;
  try {
    stored = window.localStorage.getItem(WIDTH_KEY);
  } catch {
    stored = null;
  }
  const width = Number(stored);
  return stored !== null && Number.isFinite(width) && width !== 0 ? width : undefined;
}

/** The panel's width until the person sets one: 440, or a third of a large window (as the style sheet draws it). */
export function defaultPanelWidth(windowWidth: number): number {
  return Math.max(DEFAULT_WIDTH, Math.round(windowWidth * 0.32));
}

export function storedPanelWidth(windowWidth = window.innerWidth): number {
  return chosenPanelWidth() ?? defaultPanelWidth(windowWidth);
}

export function clampPanelWidth(width: number, windowWidth: number): number {
  return Math.round(Math.max(MIN_WIDTH, Math.min(width, windowWidth * 0.68)));
}

function setPanelWidth(width: number): void {
  const clamped = clampPanelWidth(width, window.innerWidth);
  document.documentElement.style.setProperty("--kavro-resource-width", `${clamped}px`);
  try {
    window.localStorage.setItem(WIDTH_KEY, String(clamped));
  } catch {
    // The width still applies to this page.
  }
}

function WidthHandle({ panel }: { panel: React.RefObject<HTMLElement | null> }) {
  // A width the person chose holds; else the style sheet's, which follows the window's.
  useEffect(() => {
    const chosen = chosenPanelWidth();
    if (chosen === undefined) document.documentElement.style.removeProperty("--kavro-resource-width");
    else document.documentElement.style.setProperty("--kavro-resource-width", `${chosen}px`);
  }, []);
  const current = () => panel.current?.getBoundingClientRect().width || storedPanelWidth();
  const drag = (event: PointerEvent<HTMLDivElement>) => {
    if (!event.currentTarget.hasPointerCapture?.(event.pointerId)) return;
    const right = panel.current?.getBoundingClientRect().right ?? window.innerWidth;
    setPanelWidth(right - event.clientX);
  };
  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "ArrowLeft") setPanelWidth(current() + 16);
    else if (event.key === "ArrowRight") setPanelWidth(current() - 16);
    else return;
    event.preventDefault();
  };
  return (
    <div
      className="resource-resize"
      role="separator"
      aria-orientation="vertical"
      aria-label={t("Ajustar ancho del panel")}
      title={t("Arrastra para ajustar el ancho del panel")}
      tabIndex={0}
      onPointerDown={(event) => {
        // The drag moves the handle only: the press would otherwise start a text selection that
        // the pointer then stretches across the page.
        event.preventDefault();
        event.currentTarget.setPointerCapture?.(event.pointerId);
      }}
      onPointerMove={drag}
      onPointerUp={(event) => event.currentTarget.releasePointerCapture?.(event.pointerId)}
      onKeyDown={onKey}
    />
  );
}

/** A live document typed in as it arrives, following its end while the reader is there. */
export function LiveDocumentView({ id, renderMarkdown }: { id: string; renderMarkdown: Render }) {
  const text = useLiveDocuments((state) => state.documents[id] ?? "");
  const anchor = useRef<HTMLDivElement>(null);
  const atEnd = useRef(true);
  useEffect(() => {
    const box = anchor.current;
    const body = box?.closest(".resource-body");
    if (!box || !body) return;
    const onScroll = () => {
      atEnd.current = body.scrollHeight - body.scrollTop - body.clientHeight < 90;
    };
    body.addEventListener("scroll", onScroll);
    // The reveal lengthens the document between arrivals: its growth is followed in the frame that
    // lays it out.
    const observer =
      typeof ResizeObserver === "function"
        ? new ResizeObserver(() => {
            if (atEnd.current) body.scrollTop = body.scrollHeight;
          })
        : undefined;
    observer?.observe(box);
    return () => {
      body.removeEventListener("scroll", onScroll);
      observer?.disconnect();
    };
  }, []);
  useEffect(() => {
    const body = anchor.current?.closest(".resource-body");
    if (body && atEnd.current) body.scrollTop = body.scrollHeight;
  });
  return (
    <div className="live-document" ref={anchor}>
      {text ? (
        <StreamingReveal text={documentHeadings(text)} render={renderMarkdown} animate memory={documentRevealMemory(id)} />
      ) : (
        <p className="resource-waiting">{t("Preparando el documento…")}</p>
      )}
    </div>
  );
}

function ConversationPane({ chat, renderMarkdown }: { chat: string; renderMarkdown: Render }) {
  const conversation = useChatStore((state) => state.data?.conversations?.find((candidate) => candidate.id === chat));
  const held = useChatStore((state) => holdsMessages(state.data, chat));
  // The tab keeps the chat's messages while it is shown.
  useEffect(() => {
    const release = useChatStore.getState().show(chat);
    useChatStore.getState().loadOpen();
    return release;
  }, [chat]);
  if (!conversation) return <p>{t("Contenido no disponible")}</p>;
  if (!held) return <p className="resource-waiting" role="status">{t("Cargando…")}</p>;
  return (
    <div className="conversation-pane">
      {mergeAssistantMessages(conversation.messages ?? []).map(({ index, message }) => {
        const summary = message.presentation?.chat_summary;
        const body = typeof summary === "string" && summary ? summary : typeof message.content === "string" ? message.content : "";
        return (
          <article key={index} className={`message ${message.role === "user" ? "user" : "assistant"}`}>
            {renderMarkdown(body)}
          </article>
        );
      })}
    </div>
  );
}

function PreviewView({ tab, renderMarkdown }: { tab: ResourceTab; renderMarkdown: Render }) {
  const preview = tab.preview!;
  const text = previewText(preview);
  const title = preview.title ?? tabTitle(tab);
  let body: ReactNode;
  if (preview.kind === "markdown") body = <div className="resource-document">{renderMarkdown(unwrapMarkdown(documentHeadings(text)))}</div>;
  else if (/\.docx$/i.test(title)) {
    body = (
      <div className="resource-document word-view">
        {cleanWordText(text)
          .split(/\n+/)
          .map((paragraph, index) => (
            <p key={index}>{paragraph}</p>
          ))}
      </div>
    );
  } else if (preview.kind === "image_svg") body = <img className="resource-image" src={`data:image/svg+xml;base64,${text}`} alt={title} />;
  else body = text ? <pre className="resource-text">{text}</pre> : <p>{t("El archivo no contiene texto para mostrar.")}</p>;
  return (
    <>
      {preview.coverage === PARTIAL_SOURCE && (
        <p className="resource-notice">{t("Vista parcial de la fuente; la lectura alcanzó su límite de contenido.")}</p>
      )}
      {body}
      {preview.sha256 && (
        <details className="resource-details">
          <summary>{t("Detalles")}</summary>
          <code>SHA-256 {preview.sha256}</code>
        </details>
      )}
    </>
  );
}

/** A browser tab, its page view held back while interface content lies over the panel. */
function BrowserTab({ tab }: { tab: ResourceTab }) {
  const blocked = useResourceTabs((state) => state.overlay > 0);
  return <BrowserPanel tab={tab} blocked={blocked} />;
}

/**
 * Says that the tab's file changed since the tab read it, or went, with the button that reads it
 * again.
 */
function FileChanged({ tab }: { tab: ResourceTab }) {
  return (
    <p className="resource-notice resource-changed" role="status">
      <span>{t(tab.gone ? FILE_GONE : FILE_CHANGED)}</span>
      <button type="button" onClick={() => void readFileTabAgain(tab.id)}>
        {t("Actualizar")}
      </button>
    </p>
  );
}

function TabContent({ tab, renderMarkdown }: { tab: ResourceTab; renderMarkdown: Render }) {
  let content: ReactNode;
  if (tab.liveDocument) content = <LiveDocumentView id={tab.liveDocument} renderMarkdown={renderMarkdown} />;
  else if (tab.kind === "tasks") content = <TaskPane chat={tab.chat} />;
  else if (tab.kind === "schedule") content = <ScheduledTasksPanel chat={tab.chat} />;
  else if (tab.kind === "browser") content = <BrowserTab tab={tab} />;
  else if (tab.kind === "plugins") content = <PluginsTab chat={tab.chat} onOpenChat={() => useResourceTabs.setState({ visible: false })} />;
  else if (tab.kind === "conversation") content = <ConversationPane chat={tab.otherChat ?? tab.chat} renderMarkdown={renderMarkdown} />;
  else if (tab.kind === "subagent" && tab.subagent) content = <SubagentView agent={tab.subagent as SubagentEntry} renderMarkdown={renderMarkdown} />;
  else if (tab.kind === "image" && tab.image)
    content = <ImageViewer chat={tab.chat} image={tab.image as ImageRecord} panel onClose={() => useResourceTabs.getState().close(tab.id)} />;
  else if (tab.loading) content = <p className="resource-waiting">{t("Abriendo contenido…")}</p>;
  else if (tab.error) {
    content = (
      <p className="alert" role="alert">
        {backEndText(tab.error)}
      </p>
    );
  } else if (tab.preview) content = <PreviewView tab={tab} renderMarkdown={renderMarkdown} />;
  else if (!tab.changed) content = <p>{t("Contenido no disponible")}</p>;
  return (
    <div className="resource-body">
      {tab.changed && !tab.loading && <FileChanged tab={tab} />}
      {content}
    </div>
  );
}

async function copyText(text: string): Promise<void> {
  await navigator.clipboard.writeText(text);
}

/** What the tab's last action said; `null` when it succeeded without a word to say. */
type Say = (tab: string, text: string | null) => void;

function FileControls({ tab, notice, onCloseTab }: { tab: ResourceTab; notice: Say; onCloseTab: () => void }) {
  const { open: menu, setOpen: setMenu, props: menuProps } = useClosableMenu<HTMLDivElement>();
  const controls = t(tabControlsLabel(tab));
  const markdown = tab.preview?.kind === "markdown";
  const title = tabTitle(tab);
  const act = (work: () => Promise<unknown>, success?: string, silent = false) => {
    setMenu(false);
    work().then(
      () => notice(tab.id, success ? t(success) : null),
      // The back-end's refusals are its Spanish sentences, which the catalogue renders.
      (error) => !silent && notice(tab.id, t(failureText(error))),
    );
  };
  const { reportIndex, operation } = tab;
  const report = (index: number, action: FileAction, success?: string) =>
    act(() => invokeCommand("vertex_report_action", { id: tab.chat, index, action }), success);
  useEffect(() => setMenu(false), [tab.id]);
  return (
    <div className="resource-controls">
      <span className="resource-title" title={tab.path || tab.url || title}>
        {title}
      </span>
      {markdown && (
        <button type="button" onClick={() => act(() => copyText(unwrapMarkdown(previewText(tab.preview))), "Copiado")}>
          {t("Copiar")}
        </button>
      )}
      {markdown && reportIndex !== undefined && (
        <button type="button" onClick={() => report(reportIndex, "save", "Documento completo guardado y verificado")}>
          {t("Guardar como…")}
        </button>
      )}
      <div className="resource-menu" {...menuProps}>
        <button type="button" title={controls} aria-label={controls} aria-expanded={menu} onClick={() => setMenu(!menu)}>
          ⋯
        </button>
        {menu && (
          <div className="resource-menu-items" role="menu">
            {tab.preview && (
              <button type="button" role="menuitem" onClick={() => act(() => copyText(previewText(tab.preview)), "Copiado")}>
                {t("Copiar contenido")}
              </button>
            )}
            {(tab.path || tab.url) && (
              <button type="button" role="menuitem" onClick={() => act(() => copyText(tab.path || tab.url || ""), "Copiado", true)}>
                {t("Copiar ruta o enlace")}
              </button>
            )}
            {reportIndex !== undefined && (
              <>
                <button type="button" role="menuitem" onClick={() => report(reportIndex, "save", "Documento completo guardado y verificado")}>
                  {t("Guardar como…")}
                </button>
                <button type="button" role="menuitem" onClick={() => report(reportIndex, "open")}>
                  {t("Abrir en la aplicación predeterminada")}
                </button>
                <button type="button" role="menuitem" onClick={() => report(reportIndex, "reveal")}>
                  {t("Mostrar en la carpeta")}
                </button>
              </>
            )}
            {operation && (
              <button
                type="button"
                role="menuitem"
                onClick={() => act(() => invokeCommand("agent_open_artifact", { id: tab.chat, operation }), "Archivo abierto")}
              >
                {t("Abrir en la aplicación predeterminada")}
              </button>
            )}
            <button
              type="button"
              role="menuitem"
              onClick={() =>
                act(async () => {
                  focusAfterTabCloses(tab.id);
                  onCloseTab();
                })
              }
            >
              {t("Cerrar pestaña")}
            </button>
            <button type="button" role="menuitem" onClick={() => act(async () => useResourceTabs.setState({ visible: false }))}>
              {t("Ocultar panel")}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}

/** The tabs of a chat as the panel lays them out: the second panel's tab and the strip. */
export function panelLayout(tabs: ResourceTab[], chat: string | undefined, selected: string, secondary: string) {
  const own = chatTabs(tabs, chat);
  const side = own.length > 1 ? own.find((tab) => tab.id === secondary) : undefined;
  const strip = own.filter((tab) => tab !== side);
  const shown = strip.find((tab) => tab.id === selected) ?? strip[strip.length - 1];
  return { own, side, strip, shown };
}

export function ResourcePanel({ chat, renderMarkdown }: { chat?: string; renderMarkdown: Render }) {
  const { tabs, selected, secondary, visible, expanded } = useResourceTabs();
  const store = useResourceTabs.getState();
  const panel = useRef<HTMLElement>(null);
  // The shown tab's notice: what its last action said, until the tab's next action succeeds, it
  // is dismissed or a newer word of the tab replaces it. It goes with the tab out of view.
  const [notice, setNotice] = useState<{ tab: string; text: string } | null>(null);
  const { own, side, strip, shown } = panelLayout(tabs, chat, selected, secondary);
  const shownId = visible ? shown?.id : undefined;
  const inView = useRef(shownId);
  inView.current = shownId;
  const say: Say = (tab, text) => {
    if (tab === inView.current) setNotice(text === null ? null : { tab, text });
  };
  useEffect(() => setNotice(null), [shownId]);
  // A file found changed is the tab's newer word.
  useEffect(() => {
    if (shown?.changed) setNotice(null);
  }, [shown?.changed]);
  // A tab shown again reads its file to see whether it still holds what the tab shows.
  useEffect(() => {
    if (shownId) void checkFileTab(shownId);
  }, [shownId]);
  const sideId = visible ? side?.id : undefined;
  useEffect(() => {
    if (sideId) void checkFileTab(sideId);
  }, [sideId]);
  // While shown, a tab hears of a change of its file on disk.
  useShownFileWatch(chat, visible ? [shown, side] : []);
  if (!visible || strip.length === 0 || !shown) return null;
  const newPage = () => chat && store.put(panelTab("browser", chat));
  // The shown tab closed leaves the tab now in its place shown (else the one before it), where the
  // focus goes after a close.
  const closeTab = (tab: ResourceTab) => {
    const index = strip.findIndex((other) => other.id === tab.id);
    const next = strip[index + 1] ?? strip[index - 1];
    store.close(tab.id);
    if (tab.id === shown.id && next) store.select(next.id);
  };
  return (
    <>
      <aside className={`resource-panel${expanded ? " expanded" : ""}`} aria-label={t("Archivos y páginas")} ref={panel} {...panelFocusProps}>
        <WidthHandle panel={panel} />
        <TabStrip
          tabs={strip}
          shown={shown.id}
          onSelect={(tab) => {
            store.select(tab.id);
            if (tab.id === shown.id) void checkFileTab(tab.id);
          }}
          onClose={closeTab}
        >
          <span className="resource-strip-tools">
            <button type="button" title={t("Nueva página")} aria-label={t("Nueva página")} onClick={newPage}>
              ＋
            </button>
            <button type="button" title={t("Abrir al lado")} aria-label={t("Abrir al lado")} disabled={own.length < 2} onClick={() => store.split(shown.id)}>
              {/* "⧉", drawn: the system fonts lack the glyph. */}
              <svg className="glyph" viewBox="0 0 16 16" aria-hidden="true">
                <rect x="2.5" y="2.5" width="8" height="8" rx="1.5" />
                <rect x="5.5" y="5.5" width="8" height="8" rx="1.5" />
              </svg>
            </button>
            <button
              type="button"
              title={t(expanded ? "Restaurar tamaño" : "Expandir panel")}
              aria-label={t(expanded ? "Restaurar tamaño" : "Expandir panel")}
              onClick={() => useResourceTabs.setState({ expanded: !expanded })}
            >
              ⤢
            </button>
            <button type="button" title={t("Ocultar panel")} aria-label={t("Ocultar panel")} onClick={() => useResourceTabs.setState({ visible: false })}>
              ▥
            </button>
          </span>
        </TabStrip>
        <FileControls tab={shown} notice={say} onCloseTab={() => closeTab(shown)} />
        {notice?.tab === shown.id && (
          <p className="resource-notice" role="status">
            <span>{backEndText(notice.text)}</span>
            <button type="button" className="resource-notice-close" title={t("Cerrar")} aria-label={t("Cerrar")} onClick={() => setNotice(null)}>
              ×
            </button>
          </p>
        )}
        <TabContent tab={shown} renderMarkdown={renderMarkdown} />
      </aside>
      {side && (
        <aside className="resource-panel secondary" aria-label={tabTitle(side)} {...panelFocusProps}>
          <div className="resource-strip">
            <div className="resource-tab current">
              <span>
                {tabGlyph(side)} {tabTitle(side)}
              </span>
              <button
                type="button"
                className="resource-tab-close"
                title={t("Cerrar pestaña")}
                aria-label={`${t("Cerrar pestaña")} ${tabTitle(side)}`}
                onClick={() => useResourceTabs.setState({ secondary: "" })}
              >
                ×
              </button>
            </div>
          </div>
          <TabContent tab={side} renderMarkdown={renderMarkdown} />
        </aside>
      )}
    </>
  );
}

/** The chat heading's menu of this chat's tabs, with the panel's show/hide entry. */
export function OpenTabsMenu({ chat }: { chat?: string }) {
  const { tabs, visible } = useResourceTabs();
  const own = chatTabs(tabs, chat);
  const menu = useRef<HTMLDetailsElement>(null);
  const close = () => menu.current?.removeAttribute("open");
  return (
    <details className="open-tabs-menu" data-menu ref={menu}>
      <summary title={t("Pestañas abiertas")} aria-label={t("Pestañas abiertas")}>
        <span aria-hidden="true">▤</span>
        {own.length > 0 && <span className="open-tabs-count">{own.length}</span>}
      </summary>
      <div className="menu-items" role="menu">
        {own.map((tab) => (
          <button
            type="button"
            role="menuitem"
            key={tab.id}
            onClick={() => {
              useResourceTabs.getState().select(tab.id);
              close();
            }}
          >
            {tabGlyph(tab)} {tabTitle(tab)}
          </button>
        ))}
        <button
          type="button"
          role="menuitem"
          onClick={() => {
            useResourceTabs.setState({ visible: !visible });
            close();
          }}
        >
          {t(visible ? "Ocultar panel" : "Mostrar panel")}
        </button>
      </div>
    </details>
  );
}

/** The card in the chat that stands for a generated document. */
export function ArtifactCard({ title, writing, open, onToggle }: { title: string; writing: boolean; open: boolean; onToggle: () => void }) {
  return (
    <div className={`artifact-card${writing ? " writing" : ""}`}>
      <span className="artifact-icon" aria-hidden="true">
        ▤
      </span>
      <button type="button" className="artifact-title" onClick={onToggle}>
        <strong>{documentTitle(title)}</strong>
        <small>{t(writing ? "Escribiendo…" : "Documento")}</small>
      </button>
      <button type="button" className="artifact-toggle" onClick={onToggle}>
        {t(open ? "Ocultar" : "Abrir")}
      </button>
    </div>
  );
}
