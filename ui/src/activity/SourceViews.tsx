// The sources of one answer as a strip of site icons, and the conversation's sources card.
import { useState, type MouseEvent } from "react";
import { translateText as t } from "../i18n";
import { displayDomain, faviconAddress, sourceKindText, type SourceCircle, type SourceEntry } from "./sources";

function Favicon({ domain, className }: { domain: string; className?: string }) {
  const [failed, setFailed] = useState(false);
  if (failed || !domain) {
    return (
      <span className={`favicon-letter ${className ?? ""}`} aria-hidden="true">
        {domain ? domain[0].toUpperCase() : "·"}
      </span>
    );
  }
  return <img className={className} src={faviconAddress(domain)} alt="" referrerPolicy="no-referrer" onError={() => setFailed(true)} />;
}

export function SourceCircles({ sources, onOpen }: { sources: SourceCircle[]; onOpen: (url: string) => void }) {
  if (sources.length === 0) return null;
  return (
    <nav className="source-circles" aria-label={t("Fuentes")}>
      {sources.map((source) => (
        <a
          key={source.url}
          className="source-circle"
          href={source.url}
          title={source.title === source.domain ? source.domain : `${source.title} · ${source.domain}`}
          onClick={(event: MouseEvent) => {
            event.preventDefault();
            onOpen(source.url);
          }}
        >
          <Favicon domain={source.domain} />
        </a>
      ))}
    </nav>
  );
}

const SUGGESTION_POLICY = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; script-src 'none'; form-action 'none'";

function suggestionDocument(html: string): string {
  return `<!doctype html><meta name="color-scheme" content="dark"><meta http-equiv="Content-Security-Policy" content="${SUGGESTION_POLICY}">${html}`;
}

const SHOWN = 3;

export function SourcesCard({
  sources,
  searchEntries = [],
  onOpen,
  onAll,
}: {
  sources: SourceEntry[];
  searchEntries?: string[];
  onOpen: (source: SourceEntry) => void;
  onAll: () => void;
}) {
  return (
    <details className="rail-card sources-card" open={sources.length > 0}>
      <summary>
        {t("Fuentes")} {sources.length}
      </summary>
      {sources.length === 0 && <p className="rail-empty">{t("Las fuentes de esta conversación aparecerán aquí.")}</p>}
      {sources.slice(0, SHOWN).map((source) => {
        const domain = source.url ? displayDomain(source.url, source.title) : "";
        return (
          <button type="button" key={source.id} className="source-entry" title={source.url || source.title} onClick={() => onOpen(source)}>
            {domain ? <Favicon domain={domain} className="source-icon" /> : <span className="source-icon" aria-hidden="true">▤</span>}
            <span className="source-text">
              <span className="source-title">{source.title}</span>
              <small>{t(sourceKindText(source))}</small>
            </span>
          </button>
        );
      })}
      {sources.length > SHOWN && (
        <button type="button" className="rail-more" onClick={onAll}>
          {t("Ver todas")}
        </button>
      )}
      {searchEntries.length > 0 && (
        <details className="google-suggestions">
          <summary>
            {t("Sugerencias de Google")} {searchEntries.length}
          </summary>
          {searchEntries.map((html, index) => (
            <iframe
              key={index}
              className="google-search-attribution"
              sandbox="allow-popups allow-popups-to-escape-sandbox"
              srcDoc={suggestionDocument(html)}
              title={t("Sugerencias de Google")}
            />
          ))}
        </details>
      )}
    </details>
  );
}
