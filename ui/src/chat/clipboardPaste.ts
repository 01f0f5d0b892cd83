// What a paste into the composer brings that the page cannot read itself (an image's bytes, the
// files a file manager copied): the shell reads it from the clipboard when Ctrl+V finds no text
// there and reports it; the composer attaches it while it has the focus, as the attach menu would.
import { useEffect, useRef, type RefObject } from "react";
import { subscribePastes } from "../bridge";
import type { RunAction } from "./chatActions";
import { pasteImage, pasteTooLarge, pickFiles } from "./composerIntake";
import { DROP_REFUSED } from "./FileDropZone";
import { translateText as t } from "../i18n";
import { useChatStore } from "../stores/chat";

export type ClipboardPaste =
  | { type: "files"; paths: string[] }
  | { type: "image"; mime: "image/png" | "image/jpeg"; data: string }
  | { type: "too-large" };

/** The shell's report as the page uses it, or null when it is not one of its forms. */
export function readClipboardPaste(value: unknown): ClipboardPaste | null {
  if (typeof value !== "object" || value === null) return null;
  const report = value as Record<string, unknown>;
  if (report.type === "too-large") return { type: "too-large" };
  if (report.type === "files" && Array.isArray(report.paths)) {
    const paths = report.paths.filter((path): path is string => typeof path === "string" && path !== "");
    return paths.length > 0 ? { type: "files", paths } : null;
  }
  if (report.type !== "image" || typeof report.data !== "string" || report.data === "") return null;
  return report.mime === "image/png" || report.mime === "image/jpeg" ? { type: "image", mime: report.mime, data: report.data } : null;
}

/** Attaches what a paste brought, as the attach menu attaches files and the "+" button an image. */
export function attachPaste(paste: ClipboardPaste): Promise<void> {
  if (paste.type === "files") return pickFiles(paste.paths);
  if (paste.type === "image") return pasteImage(paste.mime, paste.data);
  pasteTooLarge();
  return Promise.resolve();
}

/**
 * From mount to unmount, what is pasted into `box` while it has the focus is attached; while the
 * chat takes no files (a turn or a change under way), the paste is refused with the drop's sentence.
 */
export function useClipboardPastes(box: RefObject<HTMLTextAreaElement | null>, blocked: boolean, runAction: RunAction): void {
  const latest = useRef({ blocked, runAction });
  latest.current = { blocked, runAction };
  useEffect(
    () =>
      subscribePastes((value) => {
        const paste = readClipboardPaste(value);
        if (!paste || box.current === null || document.activeElement !== box.current) return;
        if (latest.current.blocked) {
          useChatStore.setState({ error: t(DROP_REFUSED) });
          return;
        }
        void latest.current.runAction(() => attachPaste(paste));
      }),
    [box],
  );
}
