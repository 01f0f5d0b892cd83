// The turn running in the shown chat: the message just sent, the turn's process, its document, the
// streamed answer, media and plan, and its working status.
import { type ReactNode } from "react";
import { translateText as t } from "../i18n";
import { documentTitle } from "./turnText";
import { revealMemory, runStart, useChatStore, useRunRegistry, useStreamTextStore } from "../stores/chat";
import { useChatSideData } from "../stores/chatData";
import { ProcessPanel, WorkingStatus } from "../activity/ProcessPanel";
import { collectSubagents } from "../activity/subagents";
import { MissionPhases, PlanBox } from "../missions/PhaseList";
import { withReadResults, type PlanItem } from "../missions/phases";
import { StreamingReveal } from "../reveal/StreamingReveal";
import { prepareMarkdown } from "../markdown/MarkdownMessage";
import { ArtifactCard } from "../sidePanel/ResourcePanel";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import { list } from "../lists";
import { activeMissionId } from "./derive";
import { OperationCard } from "./AgentCards";
import type { AgentOperation } from "./agentControls";
import { MediaGallery, type MediaItem } from "./media/MediaGallery";

type Render = (text: string) => ReactNode;

/** The streamed text of a running turn; the only part of the list that redraws as pieces arrive. */
function StreamedAnswer({ chat, renderMarkdown }: { chat: string; renderMarkdown: Render }) {
  const streamed = useStreamTextStore((state) => state.texts[chat] ?? "");
  return <StreamingReveal text={streamed} render={renderMarkdown} prepare={prepareMarkdown} animate memory={revealMemory(chat)} />;
}

type RunningTurnProps = {
  chat?: string;
  renderMarkdown: Render;
  /** A turn runs in the chat, started in this window or not. */
  pending: boolean;
  /** Buttons refuse presses: a turn runs or a change is under way. */
  blocked: boolean;
  onOpenOperation: (operation: string) => void;
  onUndo: (operation: string) => void;
};

export function RunningTurn({ chat, renderMarkdown, pending, blocked, onOpenOperation, onUndo }: RunningTurnProps) {
  const nativeStage = useChatStore((state) => state.stage);
  const messages = useChatStore((state) => state.data?.conversations?.find((candidate) => candidate.id === chat)?.messages) ?? [];
  const run = useRunRegistry((state) => (chat ? state.runs[chat] : undefined));
  const agent = useChatSideData((state) => state.agent);
  const tabs = useResourceTabs();
  const operations = list<AgentOperation>(agent?.operations);
  const started = run?.started ?? (chat ? runStart(chat)?.started : undefined) ?? 0;
  const showOptimistic = !!run?.optimistic && !messages.some((message) => message.content === run.optimistic && message.status === "SENDING");
  const missions = withReadResults(list(agent?.missions), operations);
  const missionId = chat ? activeMissionId(missions, chat && runStart(chat) ? started : undefined, pending, messages[messages.length - 1]) : undefined;
  const agents = chat ? collectSubagents(agent?.events, chat) : [];
  const document = run?.document;
  const documentOpen = !!document && tabs.visible && tabs.selected === `document-${document.id}`;
  const operationCard = (operation: AgentOperation) => <OperationCard operation={operation} disabled={blocked} onOpen={onOpenOperation} onUndo={onUndo} />;
  return (
    <>
      {run && showOptimistic && (
        <article className="message user">
          <span className="message-label">{t("Tú")}</span>
          <div className="message-body">{run.optimistic}</div>
        </article>
      )}
      {pending && (
        <article className="message assistant pending-turn">
          <ProcessPanel
            events={run?.processEvents ?? []}
            operations={operations.filter((operation) => (operation.requested ?? 0) >= started)}
            agents={agents.filter((entry) => entry.started >= started)}
            started={started || undefined}
            active
            renderProse={renderMarkdown}
            renderOperation={operationCard}
          />
          {document && (
            <ArtifactCard
              title={documentTitle(document.title)}
              writing={document.writing}
              open={documentOpen}
              onToggle={() =>
                documentOpen ? useResourceTabs.setState({ visible: false }) : useResourceTabs.getState().select(`document-${document.id}`)
              }
            />
          )}
          {chat && <StreamedAnswer chat={chat} renderMarkdown={renderMarkdown} />}
          {chat && run && run.media.length > 0 && <MediaGallery chat={chat} items={run.media as MediaItem[]} />}
          {run?.plan && run.plan.length > 0 ? (
            <PlanBox items={run.plan as PlanItem[]} />
          ) : (
            missionId && <MissionPhases missions={missions} activeId={missionId} boxed />
          )}
          <WorkingStatus started={started || undefined} stage={run ? run.stage : nativeStage} tokens={run?.tokens} />
        </article>
      )}
    </>
  );
}
