// The navigation area: the icon rail and the list of chats.
import { translateText as t } from "../i18n";

export function ConversationSidebar() {
  return (
    <nav className="sidebar" aria-label={t("Chats")}>
      <div className="rail">
        <button type="button" className="rail-button active" title={t("Nuevo chat")} aria-label={t("Nuevo chat")}>
          +
        </button>
      </div>
      <div className="chat-list">
        <p className="chat-list-heading">{t("Chats")}</p>
      </div>
    </nav>
  );
}
