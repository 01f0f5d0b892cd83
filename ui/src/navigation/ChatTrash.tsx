// The chat list's Papelera (closed at first, with its count), its confirmation to empty it, the
// notice that undoes a delete, and the bar of the rows picked with Ctrl or Shift.
import { useEffect, useRef, useState } from "react";
import { DiscardDialog } from "./DiscardDialog";
import { translateText as t } from "../i18n";
import { shownChatName } from "../chat/derive";
import { layerOpener } from "../modalLayer";
import { focusedElement } from "../focusReturn";
import { useChatStore } from "../stores/chat";
import {
  UNDO_NOTICE_MS,
  archivePicked,
  clearPicked,
  dismissTrashNotice,
  emptyTrash,
  purgeChat,
  restoreChat,
  trashChats,
  undoTrash,
  useChatTrash,
} from "./chatTrash";
import { trashedChats } from "./sidebarRules";

/** Focuses what `find` answers once it is drawn, unless the person has put the focus elsewhere meanwhile. */
function focusWhenDrawn(find: () => HTMLElement | null | undefined, frames = 60): void {
  const active = document.activeElement;
  if (active && active !== document.body && !active.closest(".sidebar-sections")) return;
  const node = find();
  if (node?.isConnected) node.focus();
  else if (frames > 0) requestAnimationFrame(() => focusWhenDrawn(find, frames - 1));
}

function EmptyTrashDialog({ count, opener, onDone, onEmptied }: { count: number; opener?: Element | null; onDone: () => void; onEmptied: () => void }) {
  return (
    <DiscardDialog
      className="empty-trash-dialog"
      action={t("Vaciar Papelera")}
      title={t("¿Eliminar definitivamente estas conversaciones?")}
      detail={count === 1 ? t("1 conversación se eliminará y no podrá recuperarse.") : `${count} ${t("conversaciones se eliminarán y no podrán recuperarse.")}`}
      opener={opener}
      onCancel={onDone}
      onConfirm={() => {
        onDone();
        void emptyTrash().then(onEmptied);
      }}
    />
  );
}

function PurgeChatDialog({ name, opener, onDone, onConfirm }: { name: string; opener?: Element | null; onDone: () => void; onConfirm: () => void }) {
  return (
    <DiscardDialog
      className="purge-chat-dialog"
      action={t("Eliminar definitivamente")}
      title={t("¿Eliminar definitivamente esta conversación?")}
      detail={`«${name}» ${t("se eliminará con sus mensajes y archivos y no podrá recuperarse.")}`}
      opener={opener}
      onCancel={onDone}
      onConfirm={() => {
        onDone();
        onConfirm();
      }}
    />
  );
}

/** The Papelera's row of chat `id`; compared one by one rather than put in a selector, as an id may hold any character. */
const trashRow = (id: string | undefined) =>
  Array.from(document.querySelectorAll<HTMLElement>(".trash-row[data-trashed]")).find((row) => row.dataset.trashed === id);

/** The last section of the list: the chats in the Papelera, each to restore or delete for good. */
export function TrashSection() {
  const data = useChatStore((state) => state.data);
  const pending = useChatStore((state) => state.pending);
  const emptied = useChatTrash((state) => state.emptied);
  const [confirm, setConfirm] = useState<{ opener?: Element | null } | null>(null);
  const [purging, setPurging] = useState<{ id: string; name: string; row: Element | null; opener?: Element | null } | null>(null);
  const heading = useRef<HTMLElement>(null);
  const chats = trashedChats(data);
  if (chats.length === 0 && !confirm && !purging && !emptied) return null;
  // A chat deleted for good: the focus to the next one's first button, else the one before, else the heading.
  const purge = (id: string, row: Element | null) => {
    const rows = Array.from(row?.parentElement?.querySelectorAll<HTMLElement>(".trash-row") ?? []);
    const at = rows.findIndex((one) => one === row);
    const next = [...rows.slice(at + 1), ...rows.slice(0, at).reverse()].map((one) => one.dataset.trashed);
    void purgeChat(id).then(() =>
      focusWhenDrawn(() => {
        const left = next.map((other) => trashRow(other)?.querySelector<HTMLElement>("button")).find(Boolean);
        return left ?? (trashRow(id) ? undefined : heading.current);
      }),
    );
  };
  return (
    <details className="sidebar-section trash-section">
      <summary ref={heading}>
        <span>{t("Papelera")}</span> <span className="trash-count">{chats.length}</span>
      </summary>
      {chats.length === 0 && <p className="trash-empty">{t("La Papelera está vacía.")}</p>}
      {chats.map((chat) => {
        const name = shownChatName(chat.conversation.name ?? "");
        return (
          <div key={chat.conversation.id} className="trash-row" data-trashed={chat.conversation.id}>
            <span className="conversation-name" title={name}>
              {name}
            </span>
            <span className="trash-actions">
              <button type="button" disabled={pending} onClick={(event) => void restoreChat(chat.conversation.id, event.currentTarget)} aria-label={`${t("Restaurar")} ${name}`}>
                {t("Restaurar")}
              </button>
              <button
                type="button"
                disabled={pending}
                onClick={(event) =>
                  setPurging({ id: chat.conversation.id, name, row: event.currentTarget.closest(".trash-row"), opener: layerOpener(focusedElement()) })
                }
                aria-label={`${t("Eliminar definitivamente")} ${name}`}
              >
                {t("Eliminar definitivamente")}
              </button>
            </span>
          </div>
        );
      })}
      {chats.length > 0 && (
        <button type="button" className="empty-trash" disabled={pending} onClick={() => setConfirm({ opener: layerOpener(focusedElement()) })}>
          {t("Vaciar Papelera")}
        </button>
      )}
      {confirm && (
        <EmptyTrashDialog count={chats.length} opener={confirm.opener} onDone={() => setConfirm(null)} onEmptied={() => focusWhenDrawn(() => heading.current)} />
      )}
      {purging && <PurgeChatDialog name={purging.name} opener={purging.opener} onDone={() => setPurging(null)} onConfirm={() => purge(purging.id, purging.row)} />}
    </details>
  );
}

/** After a delete: what went to the Papelera and "Deshacer", for ten seconds. */
export function TrashNotice() {
  const notice = useChatTrash((state) => state.notice);
  useEffect(() => {
    if (!notice) return;
    const shown = notice.serial;
    const timer = window.setTimeout(() => dismissTrashNotice(shown), UNDO_NOTICE_MS);
    return () => window.clearTimeout(timer);
  }, [notice]);
  if (!notice) return null;
  const text = notice.ids.length === 1 ? t("Movida a la Papelera") : `${notice.ids.length} ${t("movidas a la Papelera")}`;
  return (
    <div className="trash-notice" role="status">
      <span>{text}</span>
      <button type="button" onClick={(event) => void undoTrash(event.currentTarget)}>
        {t("Deshacer")}
      </button>
    </div>
  );
}

/** While rows are picked: how many, and Archive, Delete and Cancel for all of them. */
export function PickedBar() {
  const picked = useChatTrash((state) => state.picked);
  const pending = useChatStore((state) => state.pending);
  if (picked.length === 0) return null;
  const count = picked.length === 1 ? t("1 seleccionado") : t("{n} seleccionados").replace("{n}", String(picked.length));
  return (
    <div className="picked-bar" role="toolbar" aria-label={count}>
      <span className="picked-count">{count}</span>
      <button type="button" disabled={pending} onClick={() => void archivePicked()}>
        {t("Archivar")}
      </button>
      <button type="button" disabled={pending} onClick={(event) => void trashChats(picked, event.currentTarget)}>
        {t("Eliminar")}
      </button>
      <button type="button" onClick={clearPicked}>
        {t("Cancelar")}
      </button>
    </div>
  );
}

/** "Eliminar": to the Papelera; while the chat answers or runs a mission the item says why it waits. */
export function DeleteItem({ busy, disabled, onDelete }: { busy: boolean; disabled: boolean; onDelete: () => void }) {
  const why = busy ? t("Detén la respuesta o la misión para eliminar este chat") : undefined;
  return (
    <button type="button" role="menuitem" className="delete-item" disabled={disabled || busy} title={why} aria-description={why} onClick={onDelete}>
      {t("Eliminar")}
      {why && <small className="menu-item-why">{why}</small>}
    </button>
  );
}
