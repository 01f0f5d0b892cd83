// The files of the tabs that the side panel shows, watched on disk by the back-end while they are
// shown: a change is told to the page, which reads the tab's file again to see whether it still
// holds what the tab shows.
import { useEffect, useRef } from "react";
import { invokeCommand, subscribeFileChanges } from "../bridge";
import { checkFileTab } from "../chat/openResult";
import { chatTabs, useResourceTabs, type ResourceTab } from "./resourceTabs";

/** The path of the chat folder's file that a tab shows as it reads it; none for any other tab. */
export function watchedPath(tab: ResourceTab | undefined): string | undefined {
  if (!tab || tab.kind !== "file" || !tab.path || tab.reportIndex !== undefined || tab.liveDocument) return undefined;
  return tab.path;
}

/** A watched file changed: every open tab of it reads its file again, and a failed read counts as a change. */
export function fileChanged(payload: unknown): void {
  if (!payload || typeof payload !== "object") return;
  const { chat, path } = payload as Record<string, unknown>;
  if (typeof chat !== "string" || typeof path !== "string") return;
  for (const tab of chatTabs(useResourceTabs.getState().tabs, chat)) {
    if (watchedPath(tab) === path) void checkFileTab(tab.id, { failedReadIsChange: true });
  }
}

function watch(chat: string, paths: string[]): void {
  invokeCommand("agent_preview_watch", { id: chat, paths }).catch(() => undefined);
}

/**
 * Keeps the back-end watching the files of `shown` (the tabs of `chat` in view) and nothing else
 * of this window: a new list replaces the last, and the panel's going ends them.
 */
export function useShownFileWatch(chat: string | undefined, shown: Array<ResourceTab | undefined>): void {
  const paths = [...new Set(shown.map(watchedPath).filter((path): path is string => !!path))].sort();
  const key = chat && paths.length > 0 ? JSON.stringify([chat, paths]) : "";
  const sent = useRef({ key: "", chat: "" });
  useEffect(() => {
    if (key === sent.current.key) return;
    if (key) {
      const [id, list] = JSON.parse(key) as [string, string[]];
      watch(id, list);
      sent.current = { key, chat: id };
    } else {
      watch(sent.current.chat, []);
      sent.current = { key: "", chat: "" };
    }
  }, [key]);
  useEffect(
    () => () => {
      if (sent.current.key) watch(sent.current.chat, []);
      sent.current = { key: "", chat: "" };
    },
    [],
  );
  useEffect(() => subscribeFileChanges(fileChanged), []);
}
