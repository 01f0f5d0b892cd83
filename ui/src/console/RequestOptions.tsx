// The options of the next governed request: how the model is chosen, what kind of answer, the
// attached file, and what the gateway says about eligibility.
import { namespaceLookup, translateText as t } from "../i18n";
import { runConsoleAction, useConsolePage } from "./consolePage";
import { errorMessageKey } from "./errorKeys";
import { useGatewayConsole, type RequestKind, type RequestMode } from "./gatewayConsole";

/** Said in place of an eligibility that is not there (no active workspace, or a selection just changed). */
const NO_PREVIEW = "Sin vista previa de elegibilidad: se calcula para el espacio de trabajo activo.";

const MODES: RequestMode[] = ["automatic", "manual", "local"];
const KINDS: Array<[RequestKind, string]> = [
  ["SIMPLE_ANSWER", "simple"],
  ["BLUEPRINT", "blueprint"],
  ["FLOW", "flow"],
];

export function RequestOptions() {
  const product = namespaceLookup("product");
  const r3 = namespaceLookup("r3");
  const r4 = namespaceLookup("r4");
  const gateway = useGatewayConsole();
  const selected = useConsolePage((state) => state.selectedPath);
  const eligibility = gateway.snapshot?.eligibility;
  const refused = eligibility?.selection_error;
  const models = (gateway.snapshot?.models ?? []).filter((model) => model.connected === true);

  return (
    <section className="gateway-controls">
      <label>
        {r3("mode")}
        <select value={gateway.mode} onChange={(event) => gateway.set({ mode: event.target.value as RequestMode })}>
          {MODES.map((mode) => (
            <option key={mode} value={mode}>
              {r3(mode)}
            </option>
          ))}
        </select>
      </label>
      <label>
        {r3("model")}
        <select value={gateway.model} disabled={gateway.mode !== "manual"} onChange={(event) => gateway.set({ model: event.target.value })}>
          <option value="">—</option>
          {models.map(({ profile }) => {
            const value = `${profile?.provider ?? ""}/${profile?.model_id ?? ""}`;
            return (
              <option key={value} value={value}>
                {`${profile?.provider ?? ""} / ${profile?.model_id ?? ""}`}
              </option>
            );
          })}
        </select>
      </label>
      <label>
        {r3("kind")}
        <select value={gateway.kind} onChange={(event) => gateway.set({ kind: event.target.value as RequestKind })}>
          {KINDS.map(([kind, key]) => (
            <option key={kind} value={kind}>
              {r3(key)}
            </option>
          ))}
        </select>
      </label>
      <AttachChoice path={selected} />
      <div className="console-card">
        <h4>{product("technicalDetails")}</h4>
        <button
          type="button"
          disabled={!!gateway.active}
          onClick={() => void runConsoleAction(() => useGatewayConsole.getState().refresh(useGatewayConsole.getState().workspace))}
        >
          {product("refresh")}
        </button>
        <p>{refused ? product(errorMessageKey(refused)) : product("nativeConsent")}</p>
        <details>
          <summary>{product("details")}</summary>
          {eligibility ? <pre>{JSON.stringify(eligibility, null, 2)}</pre> : <p>{t(NO_PREVIEW)}</p>}
        </details>
      </div>
      <p className="console-hint">{r3("unverified")}</p>
      <p className="console-hint">{r4("oneCall")}</p>
      {gateway.decision && <pre className="route-decision">{JSON.stringify(gateway.decision, null, 2)}</pre>}
      {gateway.active && (
        <div className="console-stream" role="status">
          {gateway.stream || r3("pending")}
        </div>
      )}
    </section>
  );
}

/** The check box that includes the selected file in the request. */
export function AttachChoice({ path }: { path: string }) {
  const r3 = namespaceLookup("r3");
  const attach = useGatewayConsole((state) => state.attach);
  const set = useGatewayConsole((state) => state.set);
  return (
    <label className="attach-choice">
      <input type="checkbox" checked={attach} disabled={!path} onChange={(event) => set({ attach: event.target.checked })} />
      {`${r3("attach")} ${path}`}
    </label>
  );
}
