// The chat list: search, new chat, the four sections with their sort menus, each chat's options
// menu and hover card, and the rename dialog. While a search is shown the sections keep the chats
// found by name, and the messages found follow them (SearchResults).
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FormEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from "react";
import { BRAND_TEXT, HORIZONTAL_LOGO } from "../brand";
import { invokeCommand } from "../bridge";
import type { ManageAction } from "../contract/backend";
import { focusedElement } from "../focusReturn";
import { useFloating, type Anchor } from "../floatingMenu";
import { currentLocale, translateText as t } from "../i18n";
import { shownChatName } from "../chat/derive";
import { layerOpener, useModalLayer } from "../modalLayer";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import { useChatStore, useRunRegistry } from "../stores/chat";
import { readText, writeText } from "../stores/storage";
import { useWorkspaceStore } from "../stores/workspace";
import { useMenuElement } from "./closableMenu";
import { showError, startChat } from "./DesktopMenuBar";
import { enterMenu, isContextMenuKey } from "./menuKeys";
import { useChatSearch } from "./chatSearch";
import { DeleteItem, PickedBar, TrashNotice, TrashSection } from "./ChatTrash";
import { deleteChat, rowTrashKeys, pickChat, useChatTrash } from "./chatTrash";
import { FoundMessages, NothingFound } from "./SearchResults";
import { SearchFold } from "./SearchFold";
import { chatResultKey, resultOrder, useSearchKeys } from "./searchKeys";
import { useRowKeys } from "./useRowKeys";
import { focusRowAfter } from "./rowFocus";
import { chatOfKey, shownRowKeys, useRowList, type RowGroup } from "./rowList";
import { RowWindow } from "./RowWindow";
import { WINDOW_FROM } from "./rowWindow";
import {
  SORTS_KEY,
  SORT_CHOICES,
  hoverCardPlacement,
  nextChatSections,
  readSidebarSorts,
  type ListedChat,
  type SectionName,
  type SectionsMade,
  type SidebarSorts,
  type SortChoice,
} from "./sidebarRules";

const SECTION_NAMES: Record<SectionName, string> = {
  projects: "Proyectos",
  pinned: "Fijados",
  recent: "Recientes",
  archived: "Archivados",
};
const SORT_LABELS: Record<SortChoice, string> = { recent: "Más recientes", oldest: "Más antiguos", name: "Por nombre" };

/**
 * A menu opens beside `at`, its button or the point a right click chose. An options menu keeps the
 * row's control it was opened from (`from`), where the focus goes back after its rename dialog.
 */
type FloatingMenu = { kind: "sort"; section: SectionName; at: Anchor } | { kind: "options"; chat: string; at: Anchor; from?: HTMLElement };

/** The panel of a list's menu, beside what it was opened from. */
function MenuPanel({ at, gap, children, ...props }: { at: Anchor; gap: number; children: ReactNode; onContextMenu?: (event: ReactMouseEvent) => void }) {
  const panel = useRef<HTMLDivElement>(null);
  useFloating(panel, true, () => at, { side: "right", gap });
  return (
    <div ref={panel} className="floating-menu" role="menu" {...props}>
      {children}
    </div>
  );
}
type HoverCard = { id: string; x: number; y: number };

/** The card of the row whose button is `button`, placed beside the row. */
function rowHoverCard(button: HTMLElement): HoverCard | null {
  const row = button.closest(".conversation-row");
  if (!row || !button.dataset.chat) return null;
  const point = hoverCardPlacement(row.getBoundingClientRect(), window.innerWidth, window.innerHeight);
  return { id: button.dataset.chat, x: point.left, y: point.top };
}

const manage = (action: ManageAction, id: string, value: string) => useChatStore.getState().manage(action, id, value).catch(showError);
/** A change to a row made from its menu: the focus stays with the row. */
const manageRow = (action: ManageAction, id: string, value: string) => focusRowAfter(id, manage(action, id, value));

type SortProps = { section: SectionName; open: boolean; onOpen: (menu: FloatingMenu) => void; onClose: () => void; children: ReactNode };

/** A section's "≡" and, while open, its sort menu: one menu of the page's (see menuKeys). */
function SortControl({ section, open, onOpen, onClose, children }: SortProps) {
  const menuProps = useMenuElement<HTMLSpanElement>(open, onClose);
  const toggle = (event: ReactMouseEvent<HTMLButtonElement>) => {
    event.preventDefault();
    event.stopPropagation();
    if (open) {
      onClose();
      return;
    }
    onOpen({ kind: "sort", section, at: event.currentTarget });
  };
  // Inside the section's heading: a press in the menu does not fold the section.
  return (
    <span className="section-sort" {...menuProps} onClick={(event) => event.preventDefault()}>
      <button
        type="button"
        className="section-filter"
        title={t("Ordenar chats")}
        aria-label={`${t("Ordenar chats")} · ${t(SECTION_NAMES[section])}`}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={toggle}
      >
        ≡
      </button>
      {open && children}
    </span>
  );
}

type RowProps = {
  chat: ListedChat;
  /** The row as a result of the search (see searchKeys), and its place in the order of Tab while one is shown. */
  resultKey: string;
  tabIndex?: number;
  /** Its place in its group: the `at`-th of `of` rows, drawn or not. */
  at: number;
  of: number;
  selected: boolean;
  working: boolean;
  pending: boolean;
  /** The row's options menu while it is open. */
  menu?: ReactNode;
  onHover: (card: HoverCard | null) => void;
  onOptions: (menu: FloatingMenu) => void;
  onCloseOptions: () => void;
};

const ChatRow = memo(function ChatRow({ chat, resultKey, tabIndex, at, of, selected, working, pending, menu, onHover, onOptions, onCloseOptions }: RowProps) {
  const name = shownChatName(chat.conversation.name ?? "");
  const open = menu !== undefined;
  const menuProps = useMenuElement<HTMLSpanElement>(open, onCloseOptions);
  const picked = useChatTrash((state) => state.picked.includes(chat.conversation.id));
  const select = (event: ReactMouseEvent<HTMLButtonElement>) => {
    onHover(null);
    // Ctrl+click and Shift+click pick rows for the bar's actions instead of opening the chat.
    if (event.ctrlKey || event.metaKey || event.shiftKey) {
      pickChat(chat.conversation.id, event.shiftKey ? "range" : "toggle", shownRowKeys().map(chatOfKey));
      return;
    }
    void manage("select", chat.conversation.id, "");
    useWorkspaceStore.getState().update({ view: "chat" });
  };
  const openOptionsAt = (at: Anchor, from: HTMLElement | undefined) => {
    onHover(null);
    onOptions({ kind: "options", chat: chat.conversation.id, at, from });
  };
  const toggleOptions = (event: ReactMouseEvent<HTMLButtonElement>) => {
    if (open) onCloseOptions();
    else openOptionsAt(event.currentTarget, event.currentTarget);
  };
  // A right click on the row opens the same menu where the pointer is, instead of the engine's own.
  const openOptionsHere = (event: ReactMouseEvent<HTMLDivElement>) => {
    event.preventDefault();
    const from = event.currentTarget.querySelector<HTMLElement>(".conversation-select") ?? undefined;
    openOptionsAt({ left: event.clientX, right: event.clientX, top: event.clientY, bottom: event.clientY }, from);
  };
  // The Menu key or Shift+F10 on the row opens it beside the row's "⋯", with the focus on its first
  // item; Escape gives the focus back to the row.
  const openOptionsByKey = (event: ReactKeyboardEvent<HTMLButtonElement>) => {
    if (rowTrashKeys(event, chat.conversation.id)) return;
    const element = menuProps.ref.current;
    const more = element?.querySelector<HTMLElement>(".conversation-options");
    if (!isContextMenuKey(event) || !element || !more) return;
    event.preventDefault();
    openOptionsAt(more, event.currentTarget);
    enterMenu(element, event.currentTarget);
  };
  return (
    <div
      className={`conversation-row${selected ? " selected" : ""}${picked ? " picked" : ""}`}
      role="listitem"
      aria-posinset={at + 1}
      aria-setsize={of}
      data-chat={chat.conversation.id}
      aria-selected={picked || undefined}
      data-working={working ? "" : undefined}
      onPointerEnter={(event) => {
        const point = hoverCardPlacement(event.currentTarget.getBoundingClientRect(), window.innerWidth, window.innerHeight);
        onHover({ id: chat.conversation.id, x: point.left, y: point.top });
      }}
      onPointerLeave={() => onHover(null)}
      onContextMenu={openOptionsHere}
    >
      <button
        type="button"
        className="conversation-select"
        data-result={resultKey}
        data-chat={chat.conversation.id}
        tabIndex={tabIndex}
        disabled={pending}
        onClick={select}
        onKeyDown={openOptionsByKey}
      >
        {working && <span className="working-marker" role="img" aria-label={t("Trabajando")} title={t("Trabajando")} />}
        <span className="conversation-name">{name}</span>
      </button>
      <span className="conversation-more" {...menuProps}>
        <button
          type="button"
          className="conversation-options"
          tabIndex={-1}
          aria-label={`${t("Opciones de la conversación")} ${name}`}
          title={t("Opciones de la conversación")}
          aria-haspopup="menu"
          aria-expanded={open}
          onClick={toggleOptions}
        >
          ⋯
        </button>
        {menu}
      </span>
    </div>
  );
});

type OptionsProps = { chat: ListedChat; menu: FloatingMenu; close: () => void; onRename: () => void };

function OptionsMenu({ chat, menu, close, onRename }: OptionsProps) {
  const pending = useChatStore((state) => state.pending);
  const selected = useChatStore((state) => state.data?.selected);
  const projects = useWorkspaceStore((state) => state.projects);
  const id = chat.conversation.id;
  const busy = useRunRegistry((state) => id in state.runs || state.elsewhere.includes(id));
  const name = shownChatName(chat.conversation.name ?? "");
  const count = chat.row.count;
  const run = (action: ManageAction, value: string) => {
    close();
    manageRow(action, id, value);
  };
  const openBeside = () => {
    close();
    if (!selected) return;
    useResourceTabs.getState().put({ id: `conversation-${id}`, chat: selected, otherChat: id, title: name, kind: "conversation" });
  };
  const openWindow = () => {
    close();
    invokeCommand("window_open_chat", { id }).catch(showError);
  };
  const rename = () => {
    close();
    onRename();
  };
  return (
    // Drawn inside its row: a right click in it is not the row's.
    <MenuPanel at={menu.at} gap={menu.at instanceof Element ? 6 : 0} onContextMenu={(event) => event.stopPropagation()}>
      <button type="button" role="menuitem" disabled={!selected || selected === id} onClick={openBeside}>
        {t("Abrir al lado")}
      </button>
      <button type="button" role="menuitem" onClick={openWindow}>
        {t("Abrir en ventana nueva")}
      </button>
      <button type="button" role="menuitem" disabled={pending} onClick={rename}>
        {t("Cambiar nombre")}
      </button>
      <button type="button" role="menuitem" disabled={pending} onClick={() => run("pin", chat.meta.pinned ? "false" : "true")}>
        {t(chat.meta.pinned ? "Desfijar" : "Fijar")}
      </button>
      <label className="floating-menu-field">
        {t("Mover a proyecto")}
        <select disabled={pending} value={chat.project ?? ""} onChange={(event) => run("project", event.target.value)}>
          <option value="">{t("Sin proyecto")}</option>
          {projects.map((project) => (
            <option key={project.id} value={project.id}>
              {project.name}
            </option>
          ))}
        </select>
      </label>
      {count > 0 && (
        <button
          type="button"
          role="menuitem"
          disabled={pending}
          onClick={() => run("fork", JSON.stringify({ index: count - 1, new_id: crypto.randomUUID() }))}
        >
          {t("Seguir desde aquí en un nuevo chat")}
        </button>
      )}
      <button type="button" role="menuitem" disabled={pending} onClick={() => run("archive", chat.meta.archived ? "false" : "true")}>
        {t(chat.meta.archived ? "Restaurar" : "Archivar")}
      </button>
      <DeleteItem busy={busy} disabled={pending} onDelete={() => {
        close();
        void deleteChat(id);
      }} />
    </MenuPanel>
  );
}


function SortMenu({ menu, sorts, choose }: { menu: FloatingMenu & { kind: "sort" }; sorts: SidebarSorts; choose: (choice: SortChoice) => void }) {
  return (
    <MenuPanel at={menu.at} gap={5}>
      {SORT_CHOICES.map((choice) => (
        <button
          key={choice}
          type="button"
          role="menuitemradio"
          aria-checked={sorts[menu.section] === choice}
          onClick={() => choose(choice)}
        >
          {t(SORT_LABELS[choice])}
        </button>
      ))}
    </MenuPanel>
  );
}

function HoverCardView({ chat, card, projectName }: { chat: ListedChat; card: HoverCard; projectName?: string }) {
  const preview = chat.row.last;
  return (
    <div className="chat-hover-card" role="tooltip" style={{ left: card.x, top: card.y }}>
      <strong>{shownChatName(chat.conversation.name ?? "")}</strong>
      <span>{projectName ? `▱ ${projectName}` : t("Sin proyecto")}</span>
      <span>
        {"⌂ "}
        {t("Este dispositivo")}
        {" · "}
        {t(chat.meta.kind === "code" ? "Código" : "Chat")}
      </span>
      <p>{preview ?? t("Nueva conversación")}</p>
    </div>
  );
}

type Rename = { id: string; name: string; opener?: Element | null };
type RenameProps = { name: string; opener?: Element | null; onSave: (name: string) => void; onCancel: () => void };

function RenameDialog({ name, opener, onSave, onCancel }: RenameProps) {
  const [text, setText] = useState(name);
  const form = useRef<HTMLFormElement>(null);
  const field = useRef<HTMLInputElement>(null);
  useModalLayer(form, { onEscape: onCancel, initialFocus: field, opener });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSave(text);
  };
  return (
    <div className="modal-backdrop">
      <form ref={form} className="modal rename-dialog" role="dialog" aria-modal="true" aria-label={t("Cambiar nombre")} onSubmit={submit}>
        <h2>{t("Cambiar nombre")}</h2>
        <input ref={field} maxLength={240} value={text} aria-label={t("Cambiar nombre")} onChange={(event) => setText(event.target.value)} />
        <div className="modal-actions">
          <button type="button" onClick={onCancel}>
            {t("Cancelar")}
          </button>
          <button type="submit">{t("Guardar")}</button>
        </div>
      </form>
    </div>
  );
}

export function ConversationSidebar() {
  const data = useChatStore((state) => state.data);
  const pending = useChatStore((state) => state.pending);
  const runs = useRunRegistry((state) => state.runs);
  const elsewhere = useRunRegistry((state) => state.elsewhere);
  const projects = useWorkspaceStore((state) => state.projects);
  const searchText = useChatSearch((state) => state.text);
  const shown = useChatSearch((state) => state.shown);
  const fetching = useChatSearch((state) => state.fetching);
  const [sorts, setSorts] = useState<SidebarSorts>(() => readSidebarSorts(readText(SORTS_KEY)));
  const [menu, setMenu] = useState<FloatingMenu | null>(null);
  const [hover, setHover] = useState<HoverCard | null>(null);
  const [rename, setRename] = useState<Rename | null>(null);
  const dataRef = useRef(data);
  dataRef.current = data;

  useEffect(() => {
    void useChatStore.getState().load();
    const onRename = (event: Event) => {
      const id = (event as CustomEvent).detail;
      const conversation = dataRef.current?.conversations?.find((candidate) => candidate.id === id);
      // Sent by the chat heading's menu: the focus goes back to that menu's button.
      if (conversation) setRename({ id: conversation.id, name: shownChatName(conversation.name ?? ""), opener: layerOpener(focusedElement()) });
    };
    window.addEventListener("kavro-rename-chat", onRename);
    return () => window.removeEventListener("kavro-rename-chat", onRename);
  }, []);

  useEffect(() => writeText(SORTS_KEY, JSON.stringify(sorts)), [sorts]);

  // A chat renamed, archived or written to while a search is shown: the search is asked again.
  useEffect(() => useChatSearch.getState().refresh(), [data?.conversations, data?.chat_metadata]);

  // The menus close as the page's other menus do (menuClosing); Escape also puts the hover card away.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setHover(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const locale = currentLocale();
  // The rows are worked out again only when what they show changed: not for a turn's start or
  // each of its events (the runs), which with years of history would sort thousands of chats each time.
  // They read the chats, their rows and their marks alone (listedChats).
  // A change to a few chats moves those alone from the sections made last (nextChatSections).
  const made = useRef<SectionsMade | undefined>(undefined);
  const sections = useMemo(
    () => {
      made.current = nextChatSections(made.current, data, projects, shown?.chats, sorts, locale);
      return made.current.sections;
    },
    [data?.conversations, data?.rows, data?.chat_metadata, projects, shown?.chats, sorts, locale],
  );
  const searching = shown !== undefined;
  const order = useMemo(() => resultOrder(sections, shown?.messages ?? []), [sections, shown?.messages]);
  const keys = useSearchKeys(order, searching, () => useChatSearch.getState().clear());
  const rowKeys = useRowKeys(searching, data?.selected, (row) => setHover(row && !menu ? rowHoverCard(row) : null));
  const orderIds = useMemo(() => order.map((key) => key.slice(key.lastIndexOf(":") + 1)), [order]);
  const stopChat = rowKeys.stopOf(orderIds);
  const rowStop = (id: string) => (id === stopChat ? 0 : -1);
  const working = (id: string) => id in runs || elsewhere.includes(id);
  // The same functions at every drawing: a row whose own values did not change is not drawn again
  // (ChatRow is memoised), so a turn's start or a rename among thousands draws its row alone.
  const menuOpen = useRef(false);
  menuOpen.current = menu !== null;
  const openMenu = useCallback((next: FloatingMenu) => {
    setHover(null);
    setMenu(next);
  }, []);
  const closeMenu = useCallback(() => setMenu(null), []);
  const showHover = useCallback((card: HoverCard | null) => setHover(card && menuOpen.current ? null : card), []);
  const optionsMenu = (chat: ListedChat) => {
    if (menu?.kind !== "options" || menu.chat !== chat.conversation.id) return undefined;
    const from = menu.from;
    const name = shownChatName(chat.conversation.name ?? "");
    return (
      <OptionsMenu
        chat={chat}
        menu={menu}
        close={closeMenu}
        onRename={() => setRename({ id: chat.conversation.id, name, opener: from })}
      />
    );
  };
  // The groups of rows in the page's order: each project's, then the sections'.
  const groups: Array<RowGroup & { section: SectionName; chats: ListedChat[]; label: string }> = useMemo(
    () =>
      [
        ...sections.projects.map(({ project, chats }) => ({ fold: `project:${project.id}`, section: "projects" as const, chats, label: project.name })),
        ...(["pinned", "recent", "archived"] as const).map((section) => ({ fold: section, section, chats: sections[section], label: t(SECTION_NAMES[section]) })),
      ].map((group) => ({ ...group, keys: group.chats.map((chat) => chatResultKey(group.section, chat.conversation.id)) })),
    [sections, locale],
  );
  useLayoutEffect(() => useRowList.setState({ groups: groups.map(({ fold, keys: rows }) => ({ fold, keys: rows })) }), [groups]);
  const all = useMemo(() => groups.flatMap((group) => group.chats), [groups]);
  const windowed = groups.reduce((count, group) => count + group.keys.length, 0) > WINDOW_FROM;
  // Drawn wherever the view stands: the list's stop of Tab (the row with the focus while the list
  // has it) and the row whose menu is open.
  const kept = (group: (typeof groups)[number]) => [
    ...(searching ? (keys.current === undefined ? [] : [keys.current]) : stopChat === undefined ? [] : [chatResultKey(group.section, stopChat)]),
    ...(menu?.kind === "options" ? [chatResultKey(group.section, menu.chat)] : []),
  ];
  const rows = (group: (typeof groups)[number]) => (
    <RowWindow
      fold={group.fold}
      keys={group.keys}
      windowed={windowed}
      scroller={keys.results}
      kept={kept(group)}
      label={group.label}
      row={(key, at, of) => row(group.chats[at], key, at, of)}
    />
  );
  const row = (chat: ListedChat, key: string, at: number, of: number) => (
    <ChatRow
      chat={chat}
      resultKey={key}
      tabIndex={searching ? keys.tabIndexOf(key) : rowStop(chat.conversation.id)}
      at={at}
      of={of}
      selected={chat.conversation.id === data?.selected}
      working={working(chat.conversation.id)}
      pending={pending}
      menu={optionsMenu(chat)}
      onHover={showHover}
      onOptions={openMenu}
      onCloseOptions={closeMenu}
    />
  );
  const find = (id: string) => all.find((chat) => chat.conversation.id === id);
  const hoverChat = hover && !menu ? find(hover.id) : undefined;

  const heading = (section: SectionName) => (
    <summary>
      <span>{t(SECTION_NAMES[section])}</span>
      <SortControl section={section} open={menu?.kind === "sort" && menu.section === section} onOpen={openMenu} onClose={closeMenu}>
        {menu?.kind === "sort" && (
          <SortMenu
            menu={menu}
            sorts={sorts}
            choose={(choice) => {
              setSorts({ ...sorts, [menu.section]: choice });
              setMenu(null);
            }}
          />
        )}
      </SortControl>
    </summary>
  );

  return (
    <aside className="conversation-sidebar chat-list">
      <div className="sidebar-head">
        <img className="sidebar-brand" src={HORIZONTAL_LOGO} alt={BRAND_TEXT} />
        <input
          ref={keys.box}
          className="sidebar-search"
          data-tour="search"
          type="search"
          aria-label={t("Buscar chats")}
          placeholder={t("Buscar chats")}
          value={searchText}
          onChange={(event) => useChatSearch.getState().type(event.target.value)}
          {...keys.boxProps}
        />
        <button type="button" className="new-chat" data-tour="new-chat" disabled={pending} onClick={() => startChat()}>
          <span aria-hidden="true">＋</span> {t("Nuevo chat")}
        </button>
      </div>
      <PickedBar />
      <div
        className="sidebar-sections"
        data-tour="chats"
        ref={keys.results}
        {...keys.resultsProps}
        {...rowKeys.containerProps}
        onKeyDown={(event) => {
          keys.resultsProps.onKeyDown(event);
          rowKeys.containerProps.onKeyDown(event);
        }}
        onFocus={(event) => {
          keys.resultsProps.onFocus(event);
          rowKeys.containerProps.onFocus(event);
        }}
      >
        <SearchFold className="sidebar-section" initiallyOpen opened={searching}>
          {heading("projects")}
          {groups
            .filter((group) => group.section === "projects")
            .map((group) => (
              <SearchFold key={group.fold} className="sidebar-project" initiallyOpen={false} opened={searching && group.chats.length > 0}>
                <summary>{group.label}</summary>
                {rows(group)}
              </SearchFold>
            ))}
          <button type="button" className="manage-projects" onClick={() => useWorkspaceStore.getState().update({ view: "workbench" })}>
            {t("Gestionar proyectos")}
          </button>
        </SearchFold>
        <SearchFold className="sidebar-section" initiallyOpen opened={searching}>
          {heading("pinned")}
          {rows(groups.find((group) => group.fold === "pinned")!)}
        </SearchFold>
        <SearchFold className="sidebar-section" initiallyOpen opened={searching}>
          {heading("recent")}
          {rows(groups.find((group) => group.fold === "recent")!)}
        </SearchFold>
        <SearchFold className="sidebar-section" initiallyOpen={false} opened={searching}>
          {heading("archived")}
          {rows(groups.find((group) => group.fold === "archived")!)}
        </SearchFold>
        {!searching && <TrashSection />}
        {shown && (
          <FoundMessages shown={shown} fetching={fetching} onMore={() => useChatSearch.getState().showMore()} tabIndexOf={keys.tabIndexOf} />
        )}
        {shown && all.length === 0 && shown.messages.length === 0 && <NothingFound />}
      </div>
      <TrashNotice />
      {hover && hoverChat && (
        <HoverCardView chat={hoverChat} card={hover} projectName={projects.find((project) => project.id === hoverChat.project)?.name} />
      )}
      {rename && (
        <RenameDialog
          name={rename.name}
          opener={rename.opener}
          onCancel={() => setRename(null)}
          onSave={(name) => {
            const id = rename.id;
            setRename(null);
            manageRow("rename", id, name);
          }}
        />
      )}
    </aside>
  );
}
