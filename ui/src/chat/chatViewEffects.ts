// What the chat view does beside drawing: the store and the shown chat's side data loaded and
// polled, the local voices, the chats running elsewhere, the workspace's events, and the open
// subagent tabs kept up to date.
import { useEffect } from "react";
import { translateText as t } from "../i18n";
import { pollRunning, useChatStore } from "../stores/chat";
import { CHAT_DATA_POLL_MS, loadChatData, resetChatData } from "../stores/chatData";
import type { SubagentEntry } from "../activity/subagents";
import { useResourceTabs } from "../panel/resourceTabs";
import { openChatResult } from "./chatActions";
import { refreshLocalVoices, resetNarration, stopNarration } from "./voice/narration";

const RUNNING_POLL_MS = 2500;

/** The side data of the shown chat, polled while it is shown; narration belongs to the chat that was shown. */
export function useShownChatData(chat: string | undefined): void {
  useEffect(() => {
    resetChatData(chat);
    if (!chat) return;
    const tick = () => void loadChatData(chat).catch(() => undefined);
    tick();
    const timer = setInterval(tick, CHAT_DATA_POLL_MS);
    return () => {
      clearInterval(timer);
      stopNarration();
      resetNarration();
    };
  }, [chat]);
}

/** The store as the view appears, the local voices, and the chats running elsewhere, polled. */
export function useChatViewSetup(): void {
  useEffect(() => {
    void useChatStore.getState().load();
  }, []);
  useEffect(() => {
    refreshLocalVoices();
    const synth = typeof window !== "undefined" && "speechSynthesis" in window ? window.speechSynthesis : undefined;
    synth?.addEventListener?.("voiceschanged", refreshLocalVoices);
    return () => {
      synth?.removeEventListener?.("voiceschanged", refreshLocalVoices);
      stopNarration();
      resetNarration();
    };
  }, []);
  useEffect(() => {
    let live = true;
    const tick = () => live && void pollRunning();
    tick();
    const timer = setInterval(tick, RUNNING_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
}

/** The workspace's actions and the links opened elsewhere in the page, for the shown chat. */
export function useWorkspaceEvents(chat: string | undefined): void {
  useEffect(() => {
    const onWorkspaceAction = (event: Event) => {
      if (!chat) return;
      const detail = (event as CustomEvent).detail;
      const put = useResourceTabs.getState().put;
      if (detail === "plugins") put({ id: `plugins-${chat}`, chat, title: t("Complementos oficiales"), kind: "plugins" });
      else if (detail === "schedule") put({ id: `schedule-${chat}`, chat, title: t("Programar tarea"), kind: "schedule" });
      else if (detail === "browser") put({ id: crypto.randomUUID(), chat, title: t("Navegador"), kind: "browser", url: "" });
    };
    const onOpenResource = (event: Event) => openChatResult(chat, { href: String((event as CustomEvent).detail ?? "") });
    window.addEventListener("kavro-workspace-action", onWorkspaceAction);
    window.addEventListener("kavro-open-resource", onOpenResource);
    return () => {
      window.removeEventListener("kavro-workspace-action", onWorkspaceAction);
      window.removeEventListener("kavro-open-resource", onOpenResource);
    };
  });
}

/** Open subagent tabs follow the latest record of their agent. */
export function useSubagentTabs(chat: string | undefined, agents: SubagentEntry[], events: unknown): void {
  const lastAgentEvent = JSON.stringify((Array.isArray(events) ? events : []).at(-1) ?? null);
  useEffect(() => {
    if (!chat) return;
    const store = useResourceTabs.getState();
    for (const agent of agents) {
      const id = `subagent-${chat}-${agent.id}`;
      if (store.tabs.some((tab) => tab.id === id)) store.update(id, { subagent: agent });
    }
  }, [chat, lastAgentEvent]);
}
