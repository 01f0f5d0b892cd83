// What a window shows in place of a chat that went to the Papelera (from this window or another).
import { translateText as t } from "../i18n";
import { restoreChat } from "../navigation/chatTrash";

export function TrashedChat({ chat }: { chat: string }) {
  return (
    <section className="chat-workspace trashed-chat">
      <div className="trashed-chat-notice" role="status">
        <p>{t("Esta conversación se movió a la Papelera.")}</p>
        <button type="button" onClick={(event) => void restoreChat(chat, event.currentTarget)}>
          {t("Restaurar")}
        </button>
      </div>
    </section>
  );
}
