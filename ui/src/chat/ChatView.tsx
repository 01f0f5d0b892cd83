// The chat column: the messages of the shown chat and the composer.
import { useState, type ReactNode } from "react";
import { translateText as t } from "../i18n";

export function ChatView({ renderMarkdown: _render }: { renderMarkdown: (text: string) => ReactNode }) {
  const [draft, setDraft] = useState("");
  return (
    <section className="chat-workspace">
      <div className="chat-column">
        <div className="messages">
          <div className="welcome">
            <h2>{t("¿En qué trabajamos hoy?")}</h2>
          </div>
        </div>
        <form className="composer" onSubmit={(event) => event.preventDefault()}>
          <textarea
            value={draft}
            placeholder={t("Escribe un mensaje…")}
            onChange={(event) => setDraft(event.target.value)}
            rows={2}
          />
          <button type="submit" className="send" disabled={!draft.trim()}>
            {t("Enviar")}
          </button>
        </form>
      </div>
    </section>
  );
}
