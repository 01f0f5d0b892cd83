// A fenced code block with its copy button: shown on hover and on keyboard focus, it copies the
// block's text without its fences and says so for a moment.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { translateText as t } from "../i18n";
import { clipboard } from "../clipboard";

/** How long "Copiado" stays on the button. */
export const CODE_COPIED_MS = 1800;

/** The text a copy takes: the code as shown, without the line end the fence leaves after it. */
export const copiedCode = (text: string) => text.replace(/\r?\n$/, "");

export function CodeBlock({ text, children }: { text: string; children: ReactNode }) {
  const [state, setState] = useState<"idle" | "copied" | "failed">("idle");
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = () => {
    const shown = (next: "copied" | "failed") => {
      setState(next);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setState("idle"), CODE_COPIED_MS);
    };
    clipboard.write(copiedCode(text)).then(
      () => shown("copied"),
      () => shown("failed"),
    );
  };
  const label = state === "copied" ? t("Copiado") : state === "failed" ? t("No se pudo copiar") : t("Copiar código");
  return (
    <div className="code-block">
      <pre>{children}</pre>
      <button type="button" className={`code-copy${state === "idle" ? "" : " shown"}`} aria-label={label} title={label} onClick={copy}>
        {state === "idle" ? (
          <svg viewBox="0 0 24 24" width={15} height={15} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.5} strokeLinecap="round" strokeLinejoin="round">
            <rect x={8} y={8} width={12} height={12} rx={2} />
            <path d="M16 8V4H4v12h4" />
          </svg>
        ) : (
          <span role="status">{label}</span>
        )}
      </button>
    </div>
  );
}
