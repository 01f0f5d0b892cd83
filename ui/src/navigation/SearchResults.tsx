// Below the chat list's sections while a search is shown: "En los mensajes", the messages that hold
// the words in runs of one chat each (its name once, marked when archived), each with its date and
// the stretch of its text around the words, which are marked; "Mostrar más" asks for the next page.
// When neither a chat's name nor a message holds the words, one line says so.
import { Fragment, useLayoutEffect, useRef } from "react";
import { shownChatName } from "../chat/derive";
import { dateText } from "../formats";
import { translateText as t } from "../i18n";
import type { FoundMessage } from "../searchCalls";
import { byChat, type ShownSearch } from "./chatSearch";
import { openFoundMessage } from "./openFound";
import { foundResultKey } from "./searchKeys";

function FoundRow({ found, tabIndex }: { found: FoundMessage; tabIndex?: number }) {
  return (
    <button type="button" className="found-message" data-result={foundResultKey(found)} tabIndex={tabIndex} onClick={() => openFoundMessage(found)}>
      {found.time !== null && Number.isFinite(found.time) && (
        <time className="found-date" dateTime={new Date(found.time).toISOString()}>
          {dateText(found.time)}
        </time>
      )}
      <span className="found-snippet">
        {found.snippet.map((stretch, at) => (stretch.marked ? <mark key={at}>{stretch.text}</mark> : <Fragment key={at}>{stretch.text}</Fragment>))}
      </span>
    </button>
  );
}

type Props = {
  shown: ShownSearch;
  /** The next page is asked for. */
  fetching: boolean;
  onMore: () => void;
  tabIndexOf: (key: string) => number | undefined;
};

export function FoundMessages({ shown, fetching, onMore, tabIndexOf }: Props) {
  const section = useRef<HTMLElement>(null);
  const more = useRef<HTMLButtonElement>(null);
  // The first message of the page "Mostrar más" asked for: it takes the focus the button had as it comes.
  const firstOfPage = useRef<number | null>(null);
  const count = shown.messages.length;
  useLayoutEffect(() => {
    const at = firstOfPage.current;
    if (at === null || count <= at) return;
    firstOfPage.current = null;
    const active = document.activeElement;
    if (active && active !== document.body && active !== more.current) return;
    const key = foundResultKey(shown.messages[at]);
    Array.from(section.current?.querySelectorAll<HTMLElement>("[data-result]") ?? [])
      .find((node) => node.dataset.result === key)
      ?.focus();
  }, [count]);

  if (count === 0) return null;
  return (
    <section ref={section} className="found-messages" aria-label={t("En los mensajes")}>
      <h3 className="found-heading">{t("En los mensajes")}</h3>
      {byChat(shown.messages).map((run) => {
        const name = shownChatName(run[0].name);
        return (
          <div key={foundResultKey(run[0])} className="found-chat" role="group" aria-label={name}>
            <div className="found-chat-name">
              <span>{name}</span>
              {run[0].archived && <span className="found-archived">{t("Archivado")}</span>}
            </div>
            {run.map((found) => (
              <FoundRow key={foundResultKey(found)} found={found} tabIndex={tabIndexOf(foundResultKey(found))} />
            ))}
          </div>
        );
      })}
      {shown.more && (
        <button
          ref={more}
          type="button"
          className="found-more"
          aria-busy={fetching}
          onClick={() => {
            firstOfPage.current = count;
            onMore();
          }}
        >
          {t("Mostrar más")}
        </button>
      )}
    </section>
  );
}

/** The line of a search that found nothing: no chat's name and no message holds the words. */
export function NothingFound() {
  return (
    <p className="search-empty" role="status">
      {t("Ningún chat ni mensaje contiene estas palabras.")}
    </p>
  );
}
