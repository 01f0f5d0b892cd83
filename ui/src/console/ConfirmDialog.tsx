// Asks before a local record is deleted. The focus stays among its buttons while it is open and
// goes back where it was when it closes.
import { useEffect, useId, useRef, type KeyboardEvent } from "react";
import { namespaceLookup } from "../i18n";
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

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    cancel.current?.focus();
    return () => before?.focus?.();
  }, []);

  const close = () => patchPage({ confirmation: undefined });
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      close();
    } else if (event.key === "Tab") {
      const buttons = [...(dialog.current?.querySelectorAll("button") ?? [])];
      const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
      const next = event.shiftKey ? (at <= 0 ? buttons.length - 1 : at - 1) : at === buttons.length - 1 ? 0 : at + 1;
      event.preventDefault();
      buttons[next]?.focus();
    }
  };

  return (
    <div className="modal-backdrop console-confirm">
      <div ref={dialog} role="alertdialog" aria-modal="true" aria-labelledby={heading} className="console-dialog" onKeyDown={onKeyDown}>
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
