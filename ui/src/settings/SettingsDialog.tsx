// The settings dialog: searchable sections of preferences, the selected chat's state as the
// back-end reports it, fixed notes on the system's limits and the diagnostic summary. Mounted for
// the window's whole life, so the appearance applies and the start-up animation plays at start.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { invokeCommand } from "../bridge";
import { offerDownload } from "../download";
import { translateText as t, type Locale } from "../i18n";
import { useModalLayer } from "../modalLayer";
import { useChatStore } from "../stores/chat";
import type { AgentSnapshot, ContextFigures } from "../stores/chatData";
import { useLocaleStore } from "../stores/locale";
import { useWorkspaceStore } from "../stores/workspace";
import { SkillsPanel } from "../panelViews/SkillsPanel";
import type { AppearancePrefs } from "./appearance";
import {
  DIAGNOSTIC_FILE,
  SECTIONS,
  capabilityObserved,
  diagnosticSummary,
  formatFigure,
  matchingSections,
  sectionAfterSearch,
  type SectionKey,
} from "./settingsRules";
import { settingsText, type SettingsTextKey } from "./settingsTexts";
import { useAppearance, useIntro } from "./useAppearance";
import "./settings.css";

type ChatState = { agent?: AgentSnapshot; context?: ContextFigures; attachments?: number; loading: boolean; failed: boolean };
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

type SectionParts = {
  text: (key: SettingsTextKey) => string;
  locale: string;
  prefs: AppearancePrefs;
  change: (patch: Partial<AppearancePrefs>) => void;
  reduced: boolean;
  playIntro: () => void;
  state: ChatState;
  chat?: string;
  data: ReturnType<typeof useChatStore.getState>["data"];
  goTo: (view: string) => void;
  setLocale: (locale: Locale) => void;
  flows: number;
};

function InfoCard({ parts, title, detail, caps = [], status = "integrated" }: { parts: SectionParts; title: SettingsTextKey; detail: SettingsTextKey; caps?: readonly string[]; status?: SettingsTextKey }) {
  const observed = capabilityObserved(parts.state.agent, caps);
  return (
    <article className="settings-card">
      <div className="settings-card-head">
        <h4>{parts.text(title)}</h4>
        <span className={`settings-chip${observed ? " observed" : ""}`}>{parts.text(observed ? "observed" : status)}</span>
      </div>
      <p>{parts.text(detail)}</p>
    </article>
  );
}

function Figure({ parts, label, value }: { parts: SectionParts; label: SettingsTextKey; value: unknown }) {
  return (
    <div className="settings-figure">
      <span>{parts.text(label)}</span>
      <strong>{formatFigure(value, parts.locale)}</strong>
    </div>
  );
}

function Action({ label, onClick, disabled }: { label: string; onClick: () => void; disabled?: boolean }) {
  return (
    <button type="button" className="settings-action" disabled={disabled} onClick={onClick}>
      {label}
    </button>
  );
}

const GoToChat = ({ parts }: { parts: SectionParts }) => <Action label={`${parts.text("openChat")} ↗`} onClick={() => parts.goTo("chat")} />;

function Choice<V extends string>({ parts, label, value, options, onChange, sample }: { parts: SectionParts; label: SettingsTextKey; value: V; options: readonly V[]; onChange: (value: V) => void; sample: (value: V) => ReactNode }) {
  return (
    <div className="settings-choice">
      <h4>{parts.text(label)}</h4>
      <div className="settings-choice-row">
        {options.map((option) => (
          <button key={option} type="button" aria-pressed={value === option} className={`choice-${option}`} onClick={() => onChange(option)}>
            {sample(option)}
            <span>{parts.text(option as SettingsTextKey)}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

function Switch({ label, detail, checked, onChange }: { label: string; detail: string; checked: boolean; onChange: (value: boolean) => void }) {
  return (
    <label className="settings-switch">
      <span>
        <strong>{label}</strong>
        <small>{detail}</small>
      </span>
      <input type="checkbox" role="switch" checked={checked} onChange={(event) => onChange(event.target.checked)} />
    </label>
  );
}

function MotionBlock({ parts }: { parts: SectionParts }) {
  return (
    <>
      <Switch label={parts.text("motion")} detail={parts.text("motionDetail")} checked={parts.prefs.reduced} onChange={(reduced) => parts.change({ reduced })} />
      <p className="settings-note">{parts.text("systemMotion")}</p>
      <Switch label={parts.text("startup")} detail={parts.text("startupDetail")} checked={parts.prefs.intro} onChange={(intro) => parts.change({ intro })} />
      <Action label={`${parts.text("playIntro")} ↗`} disabled={parts.reduced} onClick={parts.playIntro} />
    </>
  );
}

function SummaryCards({ parts }: { parts: SectionParts }) {
  const connected = parts.data?.consent === true;
  return (
    <div className="settings-summaries">
      <article className="settings-card">
        <h4>{parts.text("account")}</h4>
        <p>
          {connected && <span className="online-dot" aria-hidden="true" />} {parts.text(connected ? "connected" : "disconnected")}
        </p>
      </article>
      <article className="settings-card">
        <h4>{parts.text("memory")}</h4>
        <p>{parts.text(parts.data?.retain === true ? "retained" : "sessionOnly")}</p>
      </article>
    </div>
  );
}

const CODE_SAMPLE = "const result = 42;";
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function SectionContent({ section, parts, setSection, onExport }: { section: SectionKey; parts: SectionParts; setSection: (key: SectionKey) => void; onExport: () => void }) {
  const { agent, context } = parts.state;
  const linux = <InfoCard parts={parts} title="linuxTitle" detail="linuxDetail" caps={["isolated_command"]} status="notConfirmed" />;
  const search = <InfoCard parts={parts} title="searchTitle" detail="searchDetail" caps={["web_read"]} />;
  const artifacts = (
    <InfoCard parts={parts} title="artifactTitle" detail="artifactDetail" caps={["export_docx", "export_pdf", "export_xlsx", "export_pptx", "export_chart", "report"]} />
  );
  const intake = <InfoCard parts={parts} title="intakeTitle" detail="intakeDetail" />;
  const activity = <InfoCard parts={parts} title="activity" detail="activityDetail" />;
  const plugin = <InfoCard parts={parts} title="pluginTitle" detail="pluginDetail" status="partial" />;
  const go = <GoToChat parts={parts} />;
  switch (section) {
    case "general":
      return (
        <>
          <label className="settings-row">
            <span>
              <strong>{parts.text("language")}</strong>
              <small>{parts.text("saved")}</small>
            </span>
            <select value={parts.locale} onChange={(event) => parts.setLocale(event.target.value as Locale)}>
              <option value="es">{parts.text("spanish")}</option>
              <option value="en">{parts.text("english")}</option>
              <option value="pt-BR">{parts.text("portuguese")}</option>
            </select>
          </label>
          <SummaryCards parts={parts} />
          <hr />
          {activity}
          {go}
        </>
      );
    case "appearance":
      return (
        <>
          <Choice parts={parts} label="theme" value={parts.prefs.theme} options={["dark", "light", "system"] as const} onChange={(theme) => parts.change({ theme })} sample={(value) => <span className={`mini-window mini-${value}`} aria-hidden="true" />} />
          <Choice parts={parts} label="font" value={parts.prefs.font} options={["sans", "mono"] as const} onChange={(font) => parts.change({ font })} sample={(value) => <span className={`font-sample font-${value}`} aria-hidden="true">Aa</span>} />
          <Choice parts={parts} label="accent" value={parts.prefs.accent} options={["cyan", "blue"] as const} onChange={(accent) => parts.change({ accent })} sample={(value) => <span className={`swatch swatch-${value}`} aria-hidden="true" />} />
          <Choice parts={parts} label="codeStyle" value={parts.prefs.code} options={["graphite", "contrast"] as const} onChange={(code) => parts.change({ code })} sample={(value) => <code className={`code-sample code-${value}`} aria-hidden="true">{CODE_SAMPLE}</code>} />
          <div className="settings-preview">
            <h4>{parts.text("preview")}</h4>
            <p>{parts.text("previewMessage")}</p>
            <pre>
              <code>{CODE_SAMPLE}</code>
            </pre>
          </div>
          <MotionBlock parts={parts} />
        </>
      );
    case "account":
      return <SummaryCards parts={parts} />;
    case "models":
      return (
        <>
          <h4>{t("Automático")}</h4>
          <p>
            {t(
              "KAVRO selecciona la capacidad y la profundidad del análisis según el objetivo, el contexto y los adjuntos. Las consultas directas evitan deliberación innecesaria; las investigaciones y misiones complejas reciben mayor capacidad.",
            )}
          </p>
          <p>
            {t(
              "Consulta la elección, su motivo público y el uso observado en los datos del procesamiento de cada respuesta. La selección no concede permisos ni garantiza el menor precio absoluto.",
            )}
          </p>
          {go}
        </>
      );
    case "capabilities":
      return (
        <>
          <InfoCard parts={parts} title="filesTitle" detail="filesDetail" caps={["read_file", "inspect_project", "write_file"]} />
          {artifacts}
          {linux}
          {search}
          {go}
        </>
      );
    case "memory":
      return (
        <>
          <div className="settings-figures">
            <Figure parts={parts} label="activeTokens" value={context?.active_tokens} />
            <Figure parts={parts} label="originals" value={context?.original_messages} />
            <Figure parts={parts} label="summarized" value={context?.compacted_messages} />
          </div>
          <p className="settings-note">{parts.text("contextPolicy")}</p>
          {activity}
          {go}
        </>
      );
    case "permissions": {
      const mode = agent?.mode === "FullControl" ? "full" : agent?.mode === "Automatic" ? "automatic" : "ask";
      return (
        <>
          <div className="settings-state">
            <span>{parts.text("currentChat")}</span>
            <strong>{parts.text(mode)}</strong>
            <small>{parts.text("permissionDefault")}</small>
          </div>
          <article className="settings-card">
            <h4>{parts.text("folder")}</h4>
            <p className="settings-folder">{typeof agent?.root === "string" && agent.root ? agent.root : parts.text("noFolder")}</p>
            <p>{parts.text("permissionDetail")}</p>
          </article>
          {go}
        </>
      );
    }
    case "coding":
      return (
        <>
          <InfoCard parts={parts} title="changesTitle" detail="changesDetail" caps={["write_file"]} />
          {linux}
          {go}
        </>
      );
    case "research":
      return (
        <>
          {search}
          <InfoCard parts={parts} title="deepTitle" detail="deepDetail" status="partial" />
          {go}
        </>
      );
    case "documents":
      return (
        <>
          {intake}
          <InfoCard parts={parts} title="documents" detail="officeDetail" status="partial" />
          {artifacts}
          {go}
        </>
      );
    case "images":
      return (
        <>
          <InfoCard parts={parts} title="imageTitle" detail="imageDetail" />
          {intake}
          {go}
        </>
      );
    case "audio":
      return (
        <>
          <InfoCard parts={parts} title="audioTitle" detail="audioDetail" caps={["audio_analysis"]} />
          <InfoCard parts={parts} title="voiceTitle" detail="voiceDetail" status="partial" />
          {go}
        </>
      );
    case "video":
      return (
        <>
          <InfoCard parts={parts} title="videoTitle" detail="videoDetail" caps={["video_probe_temporal"]} status="partial" />
          {intake}
          {go}
        </>
      );
    case "automations":
      return (
        <>
          <div className="settings-figures">
            <Figure parts={parts} label="flows" value={parts.flows} />
            <Figure parts={parts} label="missions" value={agent ? list(agent.missions).length : undefined} />
          </div>
          <InfoCard parts={parts} title="automations" detail="flowDetail" />
          <InfoCard parts={parts} title="schedulerTitle" detail="schedulerDetail" status="unavailable" />
          <Action label={`${parts.text("openFlows")} ↗`} onClick={() => parts.goTo("flows")} />
        </>
      );
    case "connectors":
      return (
        <>
          <InfoCard parts={parts} title="connectorTitle" detail="connectorDetail" status={parts.data?.consent === true ? "connected" : "disconnected"} />
          {plugin}
          <Action label={`${parts.text("account")} ↗`} onClick={() => setSection("account")} />
        </>
      );
    case "plugins":
      return (
        <>
          <SkillsPanel onOpenChat={() => parts.goTo("chat")} />
          {plugin}
          <InfoCard parts={parts} title="permissions" detail="permissionDetail" />
          {go}
        </>
      );
    case "usage":
      return (
        <>
          <div className="settings-figures">
            <Figure parts={parts} label="activeTokens" value={context?.active_tokens} />
            <Figure parts={parts} label="totalTokens" value={context?.accumulated} />
            <Figure parts={parts} label="events" value={agent ? list(agent.events).length : undefined} />
            <Figure parts={parts} label="missions" value={agent ? list(agent.missions).length : undefined} />
            <Figure parts={parts} label="attachments" value={parts.state.attachments} />
          </div>
          {activity}
          {go}
        </>
      );
    case "accessibility":
      return (
        <>
          <MotionBlock parts={parts} />
          <InfoCard parts={parts} title="keyboardTitle" detail="keyboardDetail" />
          <Action label={`${parts.text("font")} ↗`} onClick={() => setSection("appearance")} />
        </>
      );
    case "advanced":
      return (
        <>
          <div className="settings-identity">
            <strong>KAVRO by TARNOSK</strong>
            <span>KAVRO</span>
          </div>
          <article className="settings-card">
            <h4>{parts.text("exportDiagnostics")}</h4>
            <p>{parts.text("diagnosticsDetail")}</p>
            <button type="button" className="settings-action" onClick={onExport}>
              {parts.text("exportDiagnostics")} ↓
            </button>
          </article>
          {linux}
          {plugin}
        </>
      );
  }
}
