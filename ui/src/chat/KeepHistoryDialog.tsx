// Asked before the saved history is turned off: how many chats would be erased from this computer
// (they stay in the window until KAVRO closes), a way to export them first, and the confirmation
// the back end needs before it writes the store without them.
import { useState, type ReactNode } from "react";
import { focusedElement } from "../focusReturn";
import { translateText as t } from "../i18n";
import { layerOpener } from "../modalLayer";
import { DiscardDialog } from "../navigation/DiscardDialog";
import { exportEverything } from "../navigation/ExportNotice";
import { useChatStore } from "../stores/chat";

type KeepHistoryDialogProps = {
  /** The chats the store holds now: what the next save would leave out. */
  count: number;
  opener?: Element | null;
  onExport: () => void;
  onCancel: () => void;
  onConfirm: () => void;
};

export function KeepHistoryDialog({ count, opener, onExport, onCancel, onConfirm }: KeepHistoryDialogProps) {
  const detail =
    count === 1
      ? t("El chat guardado se borrará de este equipo: lo verás hasta que cierres KAVRO y después no volverá. Expórtalo antes si quieres conservarlo.")
      : `${count} ${t("chats guardados se borrarán de este equipo: los verás hasta que cierres KAVRO y después no volverán. Expórtalos antes si quieres conservarlos.")}`;
  return (
    <DiscardDialog
      className="keep-history-dialog"
      action={t("Dejar de guardar el historial")}
      title={t("¿Dejar de guardar el historial en este equipo?")}
      detail={detail}
      opener={opener}
      extra={
        <button type="button" onClick={onExport}>
          {t("Exportar primero")}
        </button>
      }
      onCancel={onCancel}
      onConfirm={onConfirm}
    />
  );
}

/** The check box's change: turning the history on goes at once; turning it off while chats are
 * saved asks first, and only a confirmation reaches the back end. */
export function useKeepHistoryChoice(onError: (error: unknown) => void): { onRetain: (keep: boolean) => void; dialog: ReactNode } {
  const [asking, setAsking] = useState<{ count: number; opener?: Element | null } | null>(null);
  const manage = useChatStore((state) => state.manage);
  const onRetain = (keep: boolean) => {
    const data = useChatStore.getState().data;
    const count = data?.conversations?.length ?? 0;
    if (keep || count === 0 || data?.retain === false) void manage("retain", "", String(keep)).catch(onError);
    else setAsking({ count, opener: layerOpener(focusedElement()) });
  };
  const dialog = asking && (
    <KeepHistoryDialog
      count={asking.count}
      opener={asking.opener}
      onExport={() => void exportEverything().catch(onError)}
      onCancel={() => setAsking(null)}
      onConfirm={() => {
        setAsking(null);
        void manage("retain", "", "false", true).catch(onError);
      }}
    />
  );
  return { onRetain, dialog };
}
