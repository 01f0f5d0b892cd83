// Which provider other than the cloud connection the window can reach, said in one place: the
// older chat ("Herramientas y conversaciones anteriores R5") reaches a provider only when one was
// connected when KAVRO started (`--activate-groq`) and the workspace's privacy and spending policy
// is already stored; no window connects a provider or approves a policy. The connection card says
// it when the cloud cannot be reached, the older chat where it would send.
import { translateText as t } from "../i18n";
import { connectedProviders, isPolicyApproved, useGatewayConsole } from "./gatewayConsole";
import { useWorkspaceStore } from "../stores/workspace";

export const NO_PROVIDER = "No hay ningún otro proveedor configurado: el chat anterior (debajo) solo usa uno conectado al iniciar KAVRO con";
export const NO_PROVIDER_SWITCH = "--activate-groq";
export const NO_PROVIDER_POLICY = "y cuando la política de privacidad y gasto de este espacio ya está guardada.";
export const PROVIDER_READY = "Puedes usar {names} desde el chat anterior («Herramientas y conversaciones anteriores R5», debajo del chat).";
export const PROVIDER_NO_POLICY =
  "{names} está conectado, pero el chat anterior no lo usará hasta que la política de privacidad y gasto de este espacio esté guardada.";

/** The providers the older chat can send to now, and those connected but held back by a missing policy. */
export function useOtherProviders(): { ready: string[]; held: string[] } {
  const snapshot = useGatewayConsole((state) => state.snapshot);
  const workspace = useWorkspaceStore((state) => state.activeWorkspace);
  const names = connectedProviders(snapshot).map((provider) => provider.name ?? provider.provider);
  if (names.length === 0) return { ready: [], held: [] };
  return isPolicyApproved(workspace, snapshot) ? { ready: names, held: [] } : { ready: [], held: names };
}

/** What the person can use besides the cloud connection, or plainly that nothing is set up. */
export function OtherProvider({ alert = false }: { alert?: boolean }) {
  const { ready, held } = useOtherProviders();
  const role = alert ? "alert" : undefined;
  if (ready.length > 0) {
    return (
      <p className="other-provider" role={role}>
        {t(PROVIDER_READY).replace("{names}", ready.join(" · "))}
      </p>
    );
  }
  if (held.length > 0) {
    return (
      <p className="other-provider" role={role}>
        {t(PROVIDER_NO_POLICY).replace("{names}", held.join(" · "))}
      </p>
    );
  }
  return (
    <p className="other-provider" role={role}>
      {t(NO_PROVIDER)} <code>{NO_PROVIDER_SWITCH}</code> {t(NO_PROVIDER_POLICY)}
    </p>
  );
}
