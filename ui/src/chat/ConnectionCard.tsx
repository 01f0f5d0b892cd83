// The cloud connection card: accept the connection, keep the history locally, export it. The
// chat view shows it until the connection is accepted, and once more right after, saying that the
// connection is ready. Before the connection, it says how to sign in
// (the account and cloud project this build uses, the command that signs in with it, where the
// credentials are looked for), shows a failed attempt's reason in the card itself, and then what
// else the window can reach.
import { addNamespace, namespaceLookup, translateText as t } from "../i18n";
import { backEndText } from "../backEndWords";
import { OtherProvider } from "../console/otherProvider";

const CONNECTION_TEXTS = {
  es: {
    r6_3: "Google Cloud · Vertex AI",
    r6_6: "Aceptar y conectar Google Cloud",
    r6_7: "Conexión aceptada. Enviar autoriza cada consulta de texto.",
    r6_8: "Desconectar Google Cloud",
    r6_9: "Guardar historial local automáticamente",
    r6_38: "Mensaje",
    r6_41: "Herramientas y conversaciones anteriores R5",
  },
  en: {
    r6_3: "Google Cloud · Vertex AI",
    r6_6: "Accept and connect Google Cloud",
    r6_7: "Connection accepted. Send authorizes each text request.",
    r6_8: "Disconnect Google Cloud",
    r6_9: "Save local history automatically",
    r6_38: "Message",
    r6_41: "Previous R5 tools and conversations",
  },
  "pt-BR": {
    r6_3: "Google Cloud · Vertex AI",
    r6_6: "Aceitar e conectar Google Cloud",
    r6_7: "Conexão aceita. Enviar autoriza cada solicitação de texto.",
    r6_8: "Desconectar Google Cloud",
    r6_9: "Salvar histórico local automaticamente",
    r6_38: "Mensagem",
    r6_41: "Ferramentas e conversas anteriores R5",
  },
};

/** Adds the connection texts to the catalogue, overwriting equal keys. */
export function loadConnectionTexts(): void {
  addNamespace("r6", CONNECTION_TEXTS);
}

export function connectionText(key: keyof (typeof CONNECTION_TEXTS)["es"]): string {
  const text = namespaceLookup("r6")(key);
  return text === key ? CONNECTION_TEXTS.es[key] : text;
}

/** The one sign-in step that gives this computer the credentials the connection needs. */
const SIGN_IN_COMMAND = "gcloud auth application-default login";
const BUILD_IDENTITY = "Esta versión de KAVRO usa la cuenta {account} y el proyecto {project} de Google Cloud.";
const SIGN_IN_HINT = "Antes de conectar, inicia sesión una vez con la cuenta {account} (proyecto {project}) en una terminal:";
const WHERE_TITLE = "Dónde busca KAVRO tu inicio de sesión";
const WHERE_STEPS = [
  "Al ejecutar la orden, elige {account} en el navegador: KAVRO rechaza las credenciales de cualquier otra cuenta.",
  "KAVRO lee el archivo que indica GOOGLE_APPLICATION_CREDENTIALS si está definida; si no, application_default_credentials.json en CLOUDSDK_CONFIG o en ~/.config/gcloud.",
  "Las claves de cuentas de servicio no se aceptan. La cuenta y el proyecto se fijan al compilar KAVRO (KAVRO_CLOUD_ACCOUNT y KAVRO_CLOUD_PROJECT).",
];
const READY_TEXT = "La conexión está lista. Ya puedes escribir tu mensaje.";
/** The refusal of a message sent before the connection was accepted. */
export const CONSENT_MISSING = "Acepta primero la conexión con Google Cloud.";

/** A sentence of the card with the build's account and project in it, each shown as written. */
function withIdentity(text: string, account: string, project: string) {
  return t(text)
    .split(/(\{account\}|\{project\})/)
    .map((piece, index) =>
      piece === "{account}" ? <strong key={index}>{account}</strong> : piece === "{project}" ? <strong key={index}>{project}</strong> : piece,
    );
}

type ConnectionCardProps = {
  consent: boolean;
  /** Accepted just now: the card says the connection is ready. */
  ready?: boolean;
  /** The reason the last attempt to connect failed, or empty. */
  failure?: string;
  /** The account and the cloud project this build uses. */
  account: string;
  project: string;
  retain: boolean;
  pending: boolean;
  onConnect: () => void;
  onDisconnect: () => void;
  onRetain: (keep: boolean) => void;
  onExport: () => void;
};

export function ConnectionCard({ consent, ready = false, failure = "", account, project, retain, pending, onConnect, onDisconnect, onRetain, onExport }: ConnectionCardProps) {
  const reason = failure && backEndText(failure);
  // A failure that already names the sign-in step says what the hint would: the hint gives way.
  const hint = !failure.includes(SIGN_IN_COMMAND);
  return (
    <section className="connection-card" aria-label={connectionText("r6_3")}>
      {/* The history's controls share the heading's line: the card leaves the chat its room. */}
      <div className="connection-head">
        <h3>{connectionText("r6_3")}</h3>
        <label className="connection-retain">
          <input type="checkbox" checked={retain} disabled={pending} onChange={(event) => onRetain(event.target.checked)} />
          {connectionText("r6_9")}
        </label>
        <button type="button" onClick={onExport}>
          {t("Exportar historial")}
        </button>
      </div>
      <p>{t("Conexión privada con Google Cloud. Solo se envían los archivos elegidos al pulsar Enviar.")}</p>
      {consent ? (
        <>
          <p>{connectionText("r6_7")}</p>
          {ready && (
            <p className="connection-ready" role="status">
              {t(READY_TEXT)}
            </p>
          )}
          <div className="connection-actions">
            <button type="button" disabled={pending} onClick={onDisconnect}>
              {connectionText("r6_8")}
            </button>
          </div>
        </>
      ) : (
        <>
          {hint ? (
            <p className="connection-identity connection-sign-in">
              {withIdentity(SIGN_IN_HINT, account, project)} <code>{SIGN_IN_COMMAND}</code>
            </p>
          ) : (
            <p className="connection-identity">{withIdentity(BUILD_IDENTITY, account, project)}</p>
          )}
          <div className="connection-actions">
            <button type="button" className="primary" onClick={onConnect}>
              {connectionText("r6_6")}
            </button>
            <details className="connection-where">
              <summary>{t(WHERE_TITLE)}</summary>
              <ul>
                {WHERE_STEPS.map((step) => (
                  <li key={step}>{withIdentity(step, account, project)}</li>
                ))}
              </ul>
            </details>
            {reason && (
              <p className="connection-failure" role="alert">
                {reason}
              </p>
            )}
          </div>
          {/* The cloud cannot be reached: what else the window can use, or that nothing is set up. */}
          {reason && <OtherProvider />}
        </>
      )}
    </section>
  );
}
