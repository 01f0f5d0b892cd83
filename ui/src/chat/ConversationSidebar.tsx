// The navigation area: the icon rail and the list of chats.
import { BRAND_TEXT, HORIZONTAL_LOGO } from "../brand";
import { errorText } from "../bridge";
import { translateText as t } from "../i18n";
import { newChat, useChatStore, useRunRegistry } from "../stores/chat";
import { useWorkspaceStore } from "../stores/workspace";

function startChat() {
  newChat().catch((error) => useChatStore.setState({ error: errorText(error) }));
}

export function ConversationSidebar() {
  const data = useChatStore((state) => state.data);
  const runs = useRunRegistry((state) => state.runs);
  const elsewhere = useRunRegistry((state) => state.elsewhere);
  const conversations = [...(data?.conversations ?? [])].reverse();
  const select = (id: string) => {
    useChatStore
      .getState()
      .manage("select", id)
      .catch((error) => useChatStore.setState({ error: errorText(error) }));
    useWorkspaceStore.getState().update({ view: "chat" });
  };
  return (
    <nav className="sidebar" aria-label={t("Chats")}>
      <div className="rail">
        <button type="button" className="rail-button active" title={t("Nuevo chat")} aria-label={t("Nuevo chat")} onClick={startChat}>
          +
        </button>
      </div>
      <div className="chat-list">
        <img className="sidebar-brand" src={HORIZONTAL_LOGO} alt={BRAND_TEXT} />
        <button type="button" className="new-chat" onClick={startChat}>
          <span aria-hidden="true">＋</span> {t("Nuevo chat")}
        </button>
        <p className="chat-list-heading">{t("Chats")}</p>
        {conversations.map((conversation) => {
          const working = conversation.id in runs || elsewhere.includes(conversation.id);
          return (
            <button
              type="button"
              key={conversation.id}
              className={`chat-item${conversation.id === data?.selected ? " current" : ""}${working ? " working" : ""}`}
              onClick={() => select(conversation.id)}
            >
              {conversation.name || t("Nueva conversación")}
            </button>
          );
        })}
      </div>
    </nav>
  );
}
