// The settings dialog: searchable sections of preferences, the selected chat's state as the
// back-end reports it, fixed notes on the system's limits and the diagnostic summary. Mounted for
// the window's whole life, so the appearance applies and the start-up animation plays at start.
import { useEffect, useRef, useState } from "react";
import { invokeCommand } from "../bridge";
import { offerDownload } from "../download";
import { useModalLayer } from "../modalLayer";
import { useChatStore } from "../stores/chat";
import { useLocaleStore } from "../stores/locale";
import { useWorkspaceStore } from "../stores/workspace";
import type { ChatState, SectionParts, SectionProps } from "./sectionParts";
import { SECTION_VIEWS } from "./sections/sectionViews";
import { DIAGNOSTIC_FILE, SECTIONS, diagnosticSummary, matchingSections, sectionAfterSearch, type SectionKey } from "./settingsRules";
import { settingsText, type SettingsTextKey } from "./settingsTexts";
import { useAppearance, useIntro } from "./useAppearance";
import "./settings.css";

const EMPTY_STATE: ChatState = { loading: false, failed: false };

/** The chat state of the selected chat, loaded at each opening and on request; late answers dropped. */
function useChatState(open: boolean, chat: string | undefined) {
  const [state, setState] = useState<ChatState>(EMPTY_STATE);
  const generation = useRef(0);
  const load = async () => {
    const mine = ++generation.current;
    if (!chat) {
      setState(EMPTY_STATE);
      return;
    }
    setState((held) => ({ ...held, loading: true, failed: false }));
    const [agent, context, attachments] = await Promise.allSettled([
      invokeCommand("agent_snapshot", { id: chat }),
      invokeCommand("vertex_context", { id: chat }),
      invokeCommand("intake_snapshot", { id: chat }),
    ]);
    if (mine !== generation.current) return;
    setState({
      agent: agent.status === "fulfilled" && agent.value && typeof agent.value === "object" ? agent.value : undefined,
      context: context.status === "fulfilled" && context.value && typeof context.value === "object" ? context.value : undefined,
      attachments: attachments.status === "fulfilled" && Array.isArray(attachments.value) ? attachments.value.length : undefined,
      loading: false,
      failed: [agent, context, attachments].some((result) => result.status === "rejected"),
    });
  };
  useEffect(() => {
    if (open) void load();
    else generation.current += 1;
  }, [open, chat]);
  return { state, load };
}

export function SettingsDialog() {
  const open = useWorkspaceStore((state) => state.view === "settings");
  const flows = useWorkspaceStore((state) => state.flows.length);
  const locale = useLocaleStore((state) => state.locale);
  const setLocale = useLocaleStore((state) => state.setLocale);
  const data = useChatStore((state) => state.data);
  const chat = data?.selected && data.conversations?.some((conversation) => conversation.id === data.selected) ? data.selected : undefined;
  const { prefs, change, reduced, saved } = useAppearance();
  const intro = useIntro(prefs.intro, reduced);
  const [section, setSection] = useState<SectionKey>("general");
  const [query, setQuery] = useState("");
  const { state, load } = useChatState(open, chat);
  const dialog = useRef<HTMLDivElement>(null);
  const searchBox = useRef<HTMLInputElement>(null);

  const text = (key: SettingsTextKey) => settingsText(key, locale);
  const matches = matchingSections(query, locale);
  useEffect(() => setSection((current) => sectionAfterSearch(current, query, locale)), [query, locale]);

  const close = () => useWorkspaceStore.getState().update({ view: "chat" });
  const goTo = (view: string) => {
    close();
    useWorkspaceStore.getState().update({ view });
  };

  // Focus moves into the dialog, stays among its controls, and goes back to where it was when the dialog closes.
  useModalLayer(dialog, { active: open, onEscape: close, initialFocus: searchBox });

  const exportDiagnostics = () =>
    offerDownload(
      DIAGNOSTIC_FILE,
      diagnosticSummary({
        now: new Date(),
        preferences: prefs,
        locale,
        consent: data?.consent,
        retain: data?.retain,
        agent: state.agent,
        context: state.context,
        attachments: state.attachments,
        flows,
      }),
    );

  const parts: SectionParts = { text, locale, prefs, change, reduced, playIntro: intro.play, state, chat, data, goTo, setLocale, flows };

  return (
    <>
      {intro.shown && (
        <div
          key={intro.round}
          className="startup-layer"
          role="status"
          aria-label={text("startup")}
        >
          <div className="startup-mark" role="img" aria-label="KAVRO">
            <img src="/favicon.svg" alt="" />
            <span>KAVRO</span>
          </div>
          <p className="startup-signature">by TARNOSK</p>
          <button type="button" onClick={intro.hide}>
            {text("skip")}
          </button>
        </div>
      )}
      {open && (
        <div className="settings-backdrop" onMouseDown={(event) => event.target === event.currentTarget && close()}>
          <div
            ref={dialog}
            className="settings-dialog"
            role="dialog"
            aria-modal="true"
            aria-labelledby="settings-title"
          >
            <aside className="settings-side">
              <p className="settings-word">KAVRO</p>
              <h2 id="settings-title">{text("settings")}</h2>
              <button type="button" className="settings-close narrow" aria-label={text("close")} onClick={close}>
                ×
              </button>
              <label className="settings-search">
                <span aria-hidden="true">⌕</span>
                <input
                  ref={searchBox}
                  aria-label={text("search")}
                  placeholder={text("search")}
                  value={query}
                  onChange={(event) => setQuery(event.target.value)}
                />
              </label>
              <nav aria-label={text("navigation")}>
                {matches.length === 0 && <p className="settings-empty">{text("noMatches")}</p>}
                {SECTIONS.filter(([key]) => matches.includes(key)).map(([key, glyph]) => (
                  <button
                    key={key}
                    type="button"
                    aria-current={key === section ? "page" : undefined}
                    className={key === section ? "current" : undefined}
                    onClick={() => setSection(key)}
                  >
                    <span aria-hidden="true">{glyph}</span> {text(key)}
                  </button>
                ))}
              </nav>
              <p className="settings-signature">KAVRO by TARNOSK</p>
            </aside>
            <section className="settings-main">
              <div className="settings-top">
                <span>{text("personalize")}</span>
                <button type="button" className="settings-close" aria-label={text("close")} title={text("close")} onClick={close}>
                  ×
                </button>
              </div>
              <h3 className="settings-heading">{text(section)}</h3>
              <p className="settings-intro">{text(`${section}Intro` as SettingsTextKey)}</p>
              {state.failed && !state.loading && chat && (
                <p className="settings-notice" role="status">
                  {text("nativeUnavailable")}
                </p>
              )}
              <div className="settings-content">
                <SectionContent section={section} parts={parts} setSection={setSection} onExport={exportDiagnostics} />
              </div>
              <footer className="settings-footer">
                <span>
                  {saved && <span className="saved-dot" aria-hidden="true" />} {text(saved ? "saved" : "preferencesSessionOnly")}
                </span>
                {chat && (
                  <button type="button" disabled={state.loading} onClick={() => void load()}>
                    {text("refresh")} ↻
                  </button>
                )}
              </footer>
            </section>
          </div>
        </div>
      )}
    </>
  );
}

/** The current section's view, looked up by its key. */
function SectionContent({ section, ...props }: SectionProps & { section: SectionKey }) {
  const View = SECTION_VIEWS[section];
  return <View {...props} />;
}
