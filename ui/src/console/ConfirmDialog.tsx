// Asks before a local record is deleted. The focus stays among its buttons while it is open and
// goes back where it was when it closes.
import { useId, useRef } from "react";
import { namespaceLookup } from "../i18n";
import { useModalLayer } from "../modalLayer";
import { patchPage, useConsolePage } from "./consolePage";

export function ConfirmDialog() {
  const confirmation = useConsolePage((state) => state.confirmation);
  return confirmation ? <OpenDialog run={confirmation.run} /> : null;
}

function OpenDialog({ run }: { run: () => void | Promise<void> }) {
  const product = namespaceLookup("product");
  const heading = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);

  const close = () => patchPage({ confirmation: undefined });
  useModalLayer(dialog, { onEscape: close, initialFocus: cancel });

  return (
    <div className="modal-backdrop console-confirm">
      <div ref={dialog} role="alertdialog" aria-modal="true" aria-labelledby={heading} className="console-dialog">
        <h2 id={heading}>{product("confirmDelete")}</h2>
        <p>{product("deleteWorkspaceDetail")}</p>
        <div className="console-row">
          <button ref={cancel} type="button" onClick={close}>
            {product("cancel")}
          </button>
          <button
            type="button"
            className="danger"
            onClick={() => {
              close();
              void run();
            }}
          >
            {product("confirm")}
          </button>
        </div>
      </div>
    </div>
  );
}
