// The chat list's Papelera (closed at first, with its count), its confirmation to empty it, the
// notice that undoes a delete, and the bar of the rows picked with Ctrl or Shift. A chat deleted for
// good gives the focus to the Papelera's row that took its place, else to its heading, where the
// focus also goes once the Papelera is emptied.
import { useEffect, useRef, useState, type RefObject } from "react";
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
import { afterSettled } from "./rowFocus";
import { trashedChats } from "./sidebarRules";

/** The Papelera's rows as drawn, in order. */
const trashRows = (heading: HTMLElement | null) => Array.from(heading?.parentElement?.querySelectorAll<HTMLElement>(".trash-row") ?? []);

/**
 * Where the focus goes when the Papelera's row of `id` leaves it: the same button (the `control`-th)
 * of the row that took its place, else of the row before it at the end, else the heading. Taken
 * before the row goes; true once the focus is given, false while the row is still there.
 */
function trashPlaceOf(id: string, control: number, heading: RefObject<HTMLElement | null>): () => boolean {
  const ids = trashRows(heading.current).map((row) => row.dataset.trashed);
  const at = ids.indexOf(id);
  const neighbours = at < 0 ? [] : [...ids.slice(at + 1), ...ids.slice(0, at).reverse()];
  return () => {
    const rows = trashRows(heading.current);
    if (rows.some((row) => row.dataset.trashed === id)) return false;
    const row = neighbours.map((other) => rows.find((one) => one.dataset.trashed === other)).find(Boolean);
    const target = row?.querySelectorAll<HTMLElement>(".trash-actions button")[control] ?? heading.current;
    target?.focus();
    return !!target;
  };
}

function EmptyTrashDialog({ count, opener, onDone, onEmpty }: { count: number; opener?: Element | null; onDone: () => void; onEmpty: (done: Promise<unknown>) => void }) {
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
        onEmpty(emptyTrash());
      }}
    />
  );
}

type Purging = { id: string; name: string; opener?: Element | null; place: () => boolean };

function PurgeChatDialog({ id, name, opener, place, onDone }: Purging & { onDone: () => void }) {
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
        afterSettled(purgeChat(id), place, opener);
      }}
    />
  );
}

/** The last section of the list: the chats in the Papelera, each to restore or delete for good. */
export function TrashSection() {
  const data = useChatStore((state) => state.data);
  const pending = useChatStore((state) => state.pending);
  const emptied = useChatTrash((state) => state.emptied);
  const heading = useRef<HTMLElement>(null);
  const [confirm, setConfirm] = useState<{ opener?: Element | null } | null>(null);
  const [purging, setPurging] = useState<Purging | null>(null);
  const chats = trashedChats(data);
  if (chats.length === 0 && !confirm && !purging && !emptied) return null;
  // Emptied, the focus goes to the heading; a refusal leaves it where the dialog gave it back.
  const focusHeading = () => {
    if (trashRows(heading.current).length > 0) return true;
    heading.current?.focus();
    return !!heading.current;
  };
  return (
    <details className="sidebar-section trash-section">
      <summary ref={heading}>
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
              <button
                type="button"
                disabled={pending}
                onClick={(event) => void restoreChat(chat.conversation.id, event.currentTarget, trashPlaceOf(chat.conversation.id, 0, heading))}
                aria-label={`${t("Restaurar")} ${name}`}
              >
                {t("Restaurar")}
              </button>
              <button
                type="button"
                disabled={pending}
                onClick={() =>
                  setPurging({ id: chat.conversation.id, name, opener: layerOpener(focusedElement()), place: trashPlaceOf(chat.conversation.id, 1, heading) })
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
        <EmptyTrashDialog
          count={chats.length}
          opener={confirm.opener}
          onDone={() => setConfirm(null)}
          onEmpty={(done) => afterSettled(done, focusHeading, confirm.opener)}
        />
      )}
      {purging && <PurgeChatDialog {...purging} onDone={() => setPurging(null)} />}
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
