// The line under the heading while the chat's authorised folder is no longer on disk: it says so,
// names the folder, and offers to choose it again.
import { useLayoutEffect, useRef } from "react";
import { focusComposer } from "../focusReturn";
import { translateText as t } from "../i18n";

type Props = {
  folder: string;
  /** Once the chat has started only the same folder can be authorised again. */
  started: boolean;
  disabled: boolean;
  onChoose: () => void;
};

export function FolderGoneNotice({ folder, started, disabled, onChoose }: Props) {
  const notice = useRef<HTMLDivElement>(null);
  const chosen = useRef(false);
  // Gone once the folder is chosen again from here: the focus that its button held, or lost to the
  // page while the choice was made, goes on to the message box.
  useLayoutEffect(() => {
    const box = notice.current;
    return () => {
      const active = document.activeElement;
      if (box?.contains(active) || (chosen.current && (!active || active === document.body))) focusComposer();
    };
  }, []);
  return (
    <div className="folder-gone" role="alert" ref={notice}>
      <p>
        {t("La carpeta autorizada ya no existe.")} <code>{folder}</code>
      </p>
      <button
        type="button"
        disabled={disabled}
        onClick={() => {
          chosen.current = true;
          onChoose();
        }}
      >
        ▱ {t(started ? "Volver a autorizar la misma carpeta" : "Elige la carpeta de trabajo")}
      </button>
    </div>
  );
}
