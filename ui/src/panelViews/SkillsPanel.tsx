// The official plug-ins tab: the reusable skills, the two built-in procedures run by hand on the
// conversation's folder, and the local Git inspection.
import { useEffect, useRef, useState } from "react";
import { createChannel, invokeCommand } from "../bridge";
import { failureText } from "../failure";
import type { MissionStatus, SkillOrigin } from "../contract/backend";
import { translateText as t } from "../i18n";
import { backEndText } from "../backEndWords";
import { useChatStore } from "../stores/chat";
import { runNativeProcedure } from "../chat/agentControls";
import { list } from "../lists";
import { focusedElement } from "../focusReturn";
import { layerOpener } from "../modalLayer";
import { DiscardDialog } from "../navigation/DiscardDialog";
import "./panelViews.css";

export const PROCEDURES = [
  { id: "project.review.local.v1", label: "Revisión local de proyecto", output: "review-report.md" },
  { id: "project.verify.local.v1", label: "Verificar proyecto con pruebas reales", output: "verification-report.md" },
] as const;
export const PROFILES = [
  ["python_pytest", "Python · pytest"],
  ["python_test", "Python · unittest"],
  ["node_test", "Node.js · node:test"],
] as const;
export const MISSING_PROCEDURE = "La skill incorporada no está disponible en este ejecutable.";

type ProcedureId = (typeof PROCEDURES)[number]["id"];
type Skill = { id: string; description: string; when_to_use: string; origin: SkillOrigin };
type CatalogueEntry = { id: string; version?: unknown; manifest_sha256?: unknown; procedure_sha256?: unknown; bundle_sha256?: unknown };


/** The arguments a procedure is run with. */
export function procedureArgs(procedure: ProcedureId, profile: string): Record<string, string> {
  return procedure === "project.verify.local.v1"
    ? { profile, output: "verification-report.md" }
    : { path: "", output: "review-report.md" };
}

function readSkills(value: unknown): Skill[] {
  const skills = Array.isArray(value) ? value : list((value as { skills?: unknown } | null)?.skills);
  return skills
    .filter((skill): skill is Record<string, unknown> => !!skill && typeof skill === "object")
    .map((skill) => ({
      id: String(skill.id ?? ""),
      description: String(skill.description ?? ""),
      when_to_use: String(skill.when_to_use ?? ""),
      origin: String(skill.origin ?? "") as SkillOrigin,
    }));
}

/** A built-in skill's texts are the program's own, shown in the interface's language; a skill KAVRO created keeps its words. */
const skillText = (skill: Skill, text: string) => (skill.origin === "INCORPORATED" ? backEndText(text) : text);

function ReusableSkills() {
  const [skills, setSkills] = useState<Skill[]>([]);
  const [deleting, setDeleting] = useState<{ id: string; opener?: Element | null } | null>(null);
  const mounted = useRef(true);
  const load = () =>
    invokeCommand("skills_user_list")
      .then((value) => mounted.current && setSkills(readSkills(value)))
      .catch(() => undefined);
  useEffect(() => {
    mounted.current = true;
    void load();
    return () => {
      mounted.current = false;
    };
  }, []);
  return (
    <section className="reusable-skills">
      <h4>{t("Skills reutilizables")}</h4>
      <p className="panel-note">
        {t("KAVRO las usa solo cuando aplican. Pídele en el chat que cree una, o la creará cuando un procedimiento valga la pena repetirlo.")}
      </p>
      <ul className="schedule-list">
        {skills.map((skill) => (
          <li key={skill.id} className="schedule-task">
            <strong>{skillText(skill, skill.id)}</strong>
            <span>{skillText(skill, skill.description)}</span>
            <span>
              {t("Se usa para:")} {skillText(skill, skill.when_to_use)}
            </span>
            {skill.origin === "CREATED_BY_KAVRO" ? (
              <button type="button" onClick={() => setDeleting({ id: skill.id, opener: layerOpener(focusedElement()) })}>
                {t("Eliminar")}
              </button>
            ) : (
              <small>{t("Incorporada")}</small>
            )}
          </li>
        ))}
      </ul>
      {deleting && (
        <DiscardDialog
          className="skill-delete-dialog"
          action={t("Eliminar")}
          title={t("¿Eliminar esta skill?")}
          detail={`«${deleting.id}» ${t("se eliminará de este equipo y KAVRO dejará de usarla.")}`}
          opener={deleting.opener}
          onCancel={() => setDeleting(null)}
          onConfirm={() => {
            setDeleting(null);
            void invokeCommand("skills_user_delete", { id: deleting.id })
              .then(load)
              .catch(() => undefined);
          }}
        />
      )}
    </section>
  );
}

export function SkillsPanel({ onOpenChat }: { onOpenChat: () => void }) {
  const chat = useChatStore((state) => state.data?.selected);
  const pending = useChatStore((state) => state.pending);
  const [entries, setEntries] = useState<CatalogueEntry[]>([]);
  const [procedure, setProcedure] = useState<ProcedureId>("project.review.local.v1");
  const [profile, setProfile] = useState("python_pytest");
  const [loading, setLoading] = useState(true);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState("");
  const [status, setStatus] = useState("");
  const mounted = useRef(true);
  const inFlight = useRef(false);

  useEffect(() => {
    mounted.current = true;
    invokeCommand("agent_skill_catalog")
      .then((value) => {
        const skills = list((value as { skills?: unknown } | null)?.skills) as CatalogueEntry[];
        if (!skills.some((entry) => entry?.id === "project.review.local.v1")) throw MISSING_PROCEDURE;
        if (mounted.current) setEntries(skills.filter((entry) => PROCEDURES.some((known) => known.id === entry.id)));
      })
      .catch((failure) => mounted.current && setError(failureText(failure)))
      .finally(() => mounted.current && setLoading(false));
    return () => {
      mounted.current = false;
    };
  }, []);

  const chosen = PROCEDURES.find((known) => known.id === procedure)!;
  const entry = entries.find((candidate) => candidate.id === procedure);
  const run = async () => {
    const origin = useChatStore.getState().data?.selected;
    if (!origin || !entry || useChatStore.getState().pending || inFlight.current) return;
    inFlight.current = true;
    setRunning(true);
    setError("");
    setStatus("");
    try {
      const reply = await runNativeProcedure(origin, () =>
        invokeCommand("agent_skill_run", { id: origin, skill: procedure, args: procedureArgs(procedure, profile) }),
      );
      if (!mounted.current) return;
      const result = (reply ?? {}) as { status?: MissionStatus; error?: unknown };
      if (result.status === "WAITING_APPROVAL" || result.status === "COMPLETED") {
        if (useChatStore.getState().data?.selected === origin) onOpenChat();
        else setStatus(t("El resultado está registrado en el proceso de la conversación de origen."));
      } else {
        setStatus(t("La skill terminó con comprobaciones pendientes. Consulta el proceso del chat."));
        if (typeof result.error === "string" && result.error) setError(result.error);
      }
    } catch (failure) {
      if (mounted.current) setError(failureText(failure));
    } finally {
      inFlight.current = false;
      if (mounted.current) setRunning(false);
    }
  };

  return (
    <div className="skills-panel">
      <ReusableSkills />
      <section className="procedure-card" aria-busy={loading || running}>
        <h4>
          {t(chosen.label)} <span className="settings-chip">{t("Skill incorporada")}</span>
        </h4>
        <label>
          {t("Procedimiento incorporado")}
          <select
            value={procedure}
            disabled={loading || running || pending}
            onChange={(event) => {
              setProcedure(event.target.value as ProcedureId);
              setStatus("");
              setError("");
            }}
          >
            {entries.map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {t(PROCEDURES.find((known) => known.id === candidate.id)!.label)}
              </option>
            ))}
          </select>
        </label>
        {procedure === "project.verify.local.v1" ? (
          <>
            <p className="panel-note">
              {t("Inspecciona el proyecto, ejecuta pruebas en Linux aislado y guarda sus resultados reales. Una suite vacía o fallida no completa la misión.")}
            </p>
            <label>
              {t("Perfil de pruebas")}
              <select value={profile} disabled={running || pending} onChange={(event) => setProfile(event.target.value)}>
                {PROFILES.map(([id, label]) => (
                  <option key={id} value={id}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
          </>
        ) : (
          <p className="panel-note">
            {t(
              "Inspecciona contenido real de la carpeta autorizada y guarda un informe Markdown. Es una revisión determinista acotada; no es una auditoría semántica completa, no corrige código ni ejecuta pruebas.",
            )}
          </p>
        )}
        <p className="panel-note">{t("Necesita una carpeta vigente en este chat. La escritura del informe respeta tus permisos; la skill no concede acceso nuevo.")}</p>
        <p className="panel-note">
          {t("Archivo de salida:")} <code>{chosen.output}</code>
        </p>
        {loading && <p className="panel-note">{t("Consultando la skill incorporada…")}</p>}
        {entry && (
          <details>
            <summary>{t("Detalles de la skill")}</summary>
            <dl className="skill-details">
              <dt>{t("Identificador")}</dt>
              <dd>{entry.id}</dd>
              <dt>{t("Versión")}</dt>
              <dd>{String(entry.version ?? "")}</dd>
              <dt>{t("Hash del manifiesto")}</dt>
              <dd>{String(entry.manifest_sha256 ?? "")}</dd>
              <dt>{t("Hash del procedimiento")}</dt>
              <dd>{String(entry.procedure_sha256 ?? "")}</dd>
              <dt>{t("Hash del paquete")}</dt>
              <dd>{String(entry.bundle_sha256 ?? "")}</dd>
            </dl>
            <p className="panel-note">{t("Adaptador local sobre el Mission Runtime existente. No instala código externo ni utiliza MCP.")}</p>
          </details>
        )}
        {!chat && <p className="panel-note">{t("Abre una conversación y selecciona su carpeta antes de ejecutar esta skill.")}</p>}
        {running && <p className="panel-note">{t("Inspeccionando la carpeta y preparando el informe con el runtime nativo…")}</p>}
        {status && <p role="status">{status}</p>}
        {error && (
          <p className="alert" role="alert">
            {backEndText(error)}
          </p>
        )}
        <div className="panel-actions">
          <button type="button" disabled={loading || running || pending || !chat || !entry} onClick={() => void run()}>
            {t("Ejecutar procedimiento")}
          </button>
          <button type="button" disabled={running || pending} onClick={onOpenChat}>
            {t("Abrir conversación")}
          </button>
        </div>
      </section>
    </div>
  );
}

/** The whole plug-ins tab: its heading and notes around the skills panel, and the Git inspection. */
export function PluginsTab({ chat, onOpenChat }: { chat: string; onOpenChat: () => void }) {
  const [notice, setNotice] = useState("");
  const inspect = () =>
    invokeCommand("agent_run", {
      id: chat,
      proposal: { capability: "git_inspect", path: "", query: "", text: "" },
      onEvent: createChannel(() => undefined),
    }).catch((failure) => setNotice(failureText(failure)));
  return (
    <section className="schedule-panel plugins-tab">
      <h3>{t("Complementos oficiales")}</h3>
      <p className="panel-note">{t("Solo componentes incorporados y verificados en este ejecutable.")}</p>
      <SkillsPanel onOpenChat={onOpenChat} />
      <p className="panel-note">{t("MCP de estadísticas: proveedor incorporado, sin red, dentro de Linux aislado.")}</p>
      <p className="panel-note">{t("Git: lectura local del proyecto autorizado; no inicia sesión ni publica cambios.")}</p>
      <button type="button" onClick={() => void inspect()}>
        {t("Inspeccionar Git local")}
      </button>
      {notice && (
        <p className="alert" role="alert">
          {notice}
        </p>
      )}
    </section>
  );
}
