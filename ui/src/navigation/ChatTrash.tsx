// The chat list's Papelera (closed at first, with its count), its confirmation to empty it, the
// notice that undoes a delete, and the bar of the rows picked with Ctrl or Shift.
import { useEffect, useState } from "react";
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

function EmptyTrashDialog({ count, opener, onDone }: { count: number; opener?: Element | null; onDone: () => void }) {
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
        void emptyTrash();
      }}
    />
  );
}

function PurgeChatDialog({ id, name, opener, onDone }: { id: string; name: string; opener?: Element | null; onDone: () => void }) {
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
        void purgeChat(id);
      }}
    />
  );
}

/** The last section of the list: the chats in the Papelera, each to restore or delete for good. */
export function TrashSection() {
  const data = useChatStore((state) => state.data);
  const pending = useChatStore((state) => state.pending);
  const [confirm, setConfirm] = useState<{ opener?: Element | null } | null>(null);
  const [purging, setPurging] = useState<{ id: string; name: string; opener?: Element | null } | null>(null);
  const chats = trashedChats(data);
  if (chats.length === 0 && !confirm && !purging) return null;
  return (
    <details className="sidebar-section trash-section">
      <summary>
        <span>{t("Papelera")}</span> <span className="trash-count">{chats.length}</span>
      </summary>
      {chats.map((chat) => {
        const name = shownChatName(chat.conversation.name ?? "");
        return (
          <div key={chat.conversation.id} className="trash-row" data-trashed={chat.conversation.id}>
            <span className="conversation-name" title={name}>
              {name}
            </span>
            <span className="trash-actions">
              <button type="button" disabled={pending} onClick={() => void restoreChat(chat.conversation.id)} aria-label={`${t("Restaurar")} ${name}`}>
                {t("Restaurar")}
              </button>
              <button
                type="button"
                disabled={pending}
                onClick={() => setPurging({ id: chat.conversation.id, name, opener: layerOpener(focusedElement()) })}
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
      {confirm && <EmptyTrashDialog count={chats.length} opener={confirm.opener} onDone={() => setConfirm(null)} />}
      {purging && <PurgeChatDialog id={purging.id} name={purging.name} opener={purging.opener} onDone={() => setPurging(null)} />}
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
      <button type="button" onClick={() => void undoTrash()}>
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
      <button type="button" disabled={pending} onClick={() => void trashChats(picked)}>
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
