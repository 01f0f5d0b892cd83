// What the chat view does beside drawing: the store and the shown chat's side data loaded and
// polled, the local voices, the chats running elsewhere, the workspace's events, and the open
// subagent tabs kept up to date.
import { useEffect, useRef } from "react";
import { pollRunning, useChatStore } from "../stores/chat";
import { CHAT_DATA_POLL_MS, loadChatData, resetChatData } from "../stores/chatData";
import type { SubagentEntry } from "../activity/subagents";
import { panelTab, useResourceTabs } from "../sidePanel/resourceTabs";
import { openChatResult } from "./chatActions";
import type { AgentOperation } from "./agentControls";
import { rereadUndoneFile } from "./openResult";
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
      if (detail === "plugins" || detail === "schedule" || detail === "browser") useResourceTabs.getState().put(panelTab(detail, chat));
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

/**
 * Open file tabs follow an undo, made in this window or another: once a write of the shown chat is
 * seen undone, the tabs of its file are read again. Writes already undone when the chat's records
 * first arrive are passed over.
 */
export function useUndoneFileTabs(chat: string | undefined, operations: AgentOperation[] | undefined): void {
  const seen = useRef<{ chat?: string; undone: Set<string> } | undefined>(undefined);
  useEffect(() => {
    if (!chat || !operations) return;
    const undone = operations.filter((operation) => operation.status === "REVERTED");
    if (seen.current?.chat !== chat) {
      seen.current = { chat, undone: new Set(undone.map((operation) => operation.id)) };
      return;
    }
    for (const operation of undone) {
      if (seen.current.undone.has(operation.id)) continue;
      seen.current.undone.add(operation.id);
      void rereadUndoneFile(chat, operation);
    }
  }, [chat, operations]);
}
