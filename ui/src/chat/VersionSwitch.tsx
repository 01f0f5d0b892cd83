// The mark "‹ 2/3 ›" beside a message whose turn has versions: its arrows show the version before
// or after, each with everything that followed it. The arrows stay in the tab order at the ends and
// while the list refuses presses (marked so, not disabled), so the focus stays on the arrow pressed
// as the view changes around it; ← and → on the mark do what its arrows do.
import type { KeyboardEvent } from "react";
import { translateText as t } from "../i18n";
import type { VersionMark } from "./versions";

type Props = {
  mark: VersionMark;
  /** The list refuses presses: a turn runs or a change is under way. */
  blocked: boolean;
  onChoose: (at: number, version: number) => void;
};

export const VERSION_OF = "Versión {n} de {m}";

/**
 * Keeps the focus on the arrow pressed while `choose` shows another version: when the mark moved
 * to another message (the answers of the versions are not as many messages), its same arrow there.
 */
export async function keepingArrowFocus(list: HTMLElement | null, at: number, choose: () => Promise<void>): Promise<void> {
  const pressed = document.activeElement;
  const arrow = pressed instanceof HTMLElement && pressed.closest(".version-switch") ? (pressed.classList.contains("version-next") ? ".version-next" : ".version-previous") : undefined;
  await choose();
  if (!arrow || (pressed instanceof HTMLElement && pressed.isConnected && document.activeElement === pressed)) return;
  list?.querySelector<HTMLButtonElement>(`.version-switch[data-at="${at}"] ${arrow}`)?.focus();
}

export function VersionSwitch({ mark, blocked, onChoose }: Props) {
  const { at, shown, count } = mark;
  const go = (step: -1 | 1) => {
    const version = shown + step;
    if (blocked || version < 1 || version > count) return;
    onChoose(at, version);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    event.preventDefault();
    const step = event.key === "ArrowLeft" ? -1 : 1;
    // The arrow of the direction pressed takes the focus, as a press of it would.
    event.currentTarget.querySelector<HTMLButtonElement>(step < 0 ? ".version-previous" : ".version-next")?.focus();
    go(step);
  };
  const name = t(VERSION_OF).replace("{n}", String(shown)).replace("{m}", String(count));
  return (
    <div className="version-switch" role="group" aria-label={name} data-at={at} onKeyDown={onKeyDown}>
      <button
        type="button"
        className="version-previous"
        aria-label={t("Versión anterior")}
        title={t("Versión anterior")}
        aria-disabled={blocked || shown <= 1 || undefined}
        onClick={() => go(-1)}
      >
        ‹
      </button>
      <span className="version-count" aria-hidden="true">
        {shown}/{count}
      </span>
      <button
        type="button"
        className="version-next"
        aria-label={t("Versión siguiente")}
        title={t("Versión siguiente")}
        aria-disabled={blocked || shown >= count || undefined}
        onClick={() => go(1)}
      >
        ›
      </button>
    </div>
  );
}
