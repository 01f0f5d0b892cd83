// The older views' messages at the top of the main column: the error with its way out, a notice,
// and the pending line. The error belongs to the view it was said in: another view shown clears it.
import { useEffect, useRef } from "react";
import { backEndDetail } from "../backEndWords";
import { namespaceLookup } from "../i18n";
import { useLocaleStore } from "../stores/locale";
import { useWorkspaceStore } from "../stores/workspace";
import { patchPage, useConsolePage } from "./consolePage";
import { errorMessageKey } from "./errorKeys";

export function MessageArea() {
  useLocaleStore((state) => state.locale);
  const error = useConsolePage((state) => state.error);
  const notice = useConsolePage((state) => state.notice);
  const busy = useConsolePage((state) => state.busy);
  const update = useWorkspaceStore((state) => state.update);
  const view = useWorkspaceStore((state) => state.view);
  const saidIn = useRef(view);
  useEffect(() => {
    if (saidIn.current === view) return;
    saidIn.current = view;
    patchPage({ error: "" });
  }, [view]);
  const product = namespaceLookup("product");
  const key = error ? errorMessageKey(error) : undefined;

  const act = () => {
    if (key === "errFiles") {
      patchPage({ error: "", chatOpen: true, attachOpen: true });
      update({ view: "chat" });
    } else {
      patchPage({ error: "" });
      update({ view: "settings" });
    }
  };

  return (
    <>
      {key && (
        <div className="console-alert alert" role="alert">
          <p>{product(key)}</p>
          <details>
            <summary>{product("technicalDetails")}</summary>
            {/* A code is told by its sentence in the interface's language when it has one. */}
            <pre>{backEndDetail(error)}</pre>
          </details>
          <div className="console-alert-actions">
            <button type="button" onClick={act}>
              {product(key === "errFiles" ? "folder" : "settings")}
            </button>
            <button type="button" aria-label={product("close")} onClick={() => patchPage({ error: "" })}>
              ×
            </button>
          </div>
        </div>
      )}
      {notice && (
        <p className="console-notice" role="status">
          {notice}
        </p>
      )}
      {busy && (
        <p className="console-pending" role="status">
          {product("pending")}…
        </p>
      )}
    </>
  );
}
