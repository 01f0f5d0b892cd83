// The chat screen: the shown chat's heading, its messages with the running turn and the approvals
// at their end, and the composer, with the context rail and the side panel beside them.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import "./chatControls.css";
import { invokeCommand } from "../bridge";
import { backEndText } from "../backEndWords";
import { focusComposer } from "../focusReturn";
import type { ManageAction } from "../contract/backend";
import type { AgentMode } from "../commandRecords";
import { ensureChat, newChat, runStart, useChatStore, useRunRegistry } from "../stores/chat";
import { holdsMessages } from "../stores/chatRows";
import { translateText as t } from "../i18n";
import { useChatSideData } from "../stores/chatData";
import { answerQuestion } from "./send";
import { openRunChannel } from "./runChannel";
import { collectSubagents } from "../activity/subagents";
import { collectSources } from "../activity/sources";
import { withReadResults } from "../missions/phases";
import { ResourcePanel } from "../sidePanel/ResourcePanel";
import { list } from "../lists";
import { ContextRail } from "./ContextRail";
import { activeMissionId, chatTitle, contextButtonFigure, contextFigures, railPlan, searchSuggestions } from "./derive";
import { pickFiles } from "./composerIntake";
import { MessageList, type MessageJump, type MessageListActions } from "./MessageList";
import { ConversationHeading, folderTitle, NewChatBar, type ChatMenuActions } from "./ChatChrome";
import { PositionBar } from "./PositionBar";
import { FindBar, useFindRequest } from "./FindBar";
import { ApprovalCards, ModeConfirmCard } from "./AgentCards";
import { authorisedFolder, goneFolder } from "./authorisedFolder";
import { FolderGoneNotice } from "./FolderGoneNotice";
import { analyseReference, decideOperation, openReport, type AfterDecision, type AgentOperation, type Decision } from "./agentControls";
import { CONSENT_MISSING, ConnectionCard } from "./ConnectionCard";
import { ChatFilesPanel, type FileReference } from "./ChatFiles";
import { failureText } from "../failure";
import { openChatResult, openSource, setError, useRunAction } from "./chatActions";
import { Composer, type ComposerHandle } from "./Composer";
import { RunningTurn } from "./RunningTurn";
import { useOutputsOfEndedRun } from "./endedRun";
import { TrashedChat } from "./TrashedChat";
import { deleteChat } from "../navigation/chatTrash";
import { exportConversation, exportEverything } from "../navigation/ExportNotice";
import { useKeepHistoryChoice } from "./KeepHistoryDialog";
import { useRail } from "./railState";
import { backOutOfBar } from "./barBackOut";
import { useSteadyHandlers } from "./steadyHandlers";
import { useAskFirst } from "./KeepWritesDialog";
import { keepingArrowFocus } from "./VersionSwitch";
import { regenerate, sendEdit } from "./turnVersions";
import { leavesWrites, turnStart } from "./versions";
import { useChatViewSetup, useShownChatData, useSubagentTabs, useUndoneFileTabs, useWorkspaceEvents } from "./chatViewEffects";

/** The connection card's own state: accepted just now (until the first message), and why the last attempt failed. */
const NOT_CONNECTING = { ready: false, failure: "" };

type Render = (text: string) => ReactNode;

const textOf = (value: unknown) => (typeof value === "string" ? value : "");

export function ChatView({ renderMarkdown }: { renderMarkdown: Render }) {
  const chat = useChatStore((state) => state.data?.selected);
  const consent = useChatStore((state) => state.data?.consent);
  const retain = useChatStore((state) => state.data?.retain);
  const account = useChatStore((state) => textOf(state.data?.principal));
  const project = useChatStore((state) => textOf(state.data?.project));
  const conversation = useChatStore((state) => state.data?.conversations?.find((candidate) => candidate.id === chat));
  // A chat whose messages the window does not hold yet is read before it is drawn.
  const loading = useChatStore((state) => !!chat && !!conversation && !holdsMessages(state.data, chat));
  const metadata = useChatStore((state) => (chat ? state.data?.chat_metadata?.[chat] : undefined));
  const chatKind = typeof metadata?.kind === "string" ? metadata.kind : "chat";
  const error = useChatStore((state) => state.error);
  const nativePending = useChatStore((state) => state.pending);
  const run = useRunRegistry((state) => (chat ? state.runs[chat] : undefined));
  const side = useChatSideData();
  const [busy, runAction, setBusy, runStored] = useRunAction(chat);
  const [contextOpen, setContextOpen] = useState(false);
  const [pendingMode, setPendingMode] = useState<AgentMode | undefined>(undefined);
  const [connection, setConnection] = useState(NOT_CONNECTING);
  const composer = useRef<ComposerHandle>(null);
  const jump = useRef<MessageJump | null>(null);
  const jumpTo = useCallback((index: number) => jump.current?.(index), []);
  const [findRequest, closeFind] = useFindRequest(chat);
  const keepHistory = useKeepHistoryChoice(setError);

  useChatViewSetup();
  useShownChatData(chat);
  // A mode waiting for its confirmation belongs to the chat that was shown.
  useEffect(() => setPendingMode(undefined), [chat]);
  // The refusal that asked for the connection goes once it is accepted, here or anywhere else.
  useEffect(() => {
    if (consent === true && useChatStore.getState().error === CONSENT_MISSING) useChatStore.setState({ error: "" });
  }, [consent]);
  useWorkspaceEvents(chat);
  useEffect(() => {
    if (loading) useChatStore.getState().loadOpen();
  }, [chat, loading]);

  const turnPending = nativePending || !!run;
  const blocked = turnPending || busy;
  // The end of the run opens its outputs in the side panel, which moves the messages' controls:
  // they refuse presses until that has settled.
  const settling = useOutputsOfEndedRun(chat, blocked);

  const agents = chat ? collectSubagents(side.agent?.events, chat) : [];
  useSubagentTabs(chat, agents, side.agent?.events);
  useUndoneFileTabs(chat, side.chat === chat ? (side.agent?.operations as AgentOperation[] | undefined) : undefined);

  const messages = conversation?.messages ?? [];
  const column = useRef<HTMLDivElement>(null);
  const count = messages.length;
  const backOut = useCallback(() => backOutOfBar(column.current?.querySelector<HTMLElement>(".messages") ?? null, count, jump.current), [count]);
  const operations = list<AgentOperation>(side.agent?.operations);
  const shownOperations = side.chat === chat ? operations : [];
  const askFirst = useAskFirst();
  const started = run?.started ?? (chat ? runStart(chat)?.started : undefined);
  const missions = withReadResults(list(side.agent?.missions), operations);
  const activeMission = chat ? activeMissionId(missions, started, turnPending, messages[messages.length - 1]) : undefined;
  const plan = railPlan(turnPending, run?.plan, messages);
  const sources = collectSources(messages, operations, side.attachments);
  const { active } = contextFigures(side.context);
  const workspaceStarted = typeof metadata?.workspace_started === "boolean" ? metadata.workspace_started : loading || messages.length > 0;
  const root = authorisedFolder(side.agent);
  const gone = goneFolder(side.agent);
  const mode = side.agent?.mode ?? "Ask";
  const cardsWaiting = side.chat === chat && operations.some((operation) => operation.status === "PENDING");
  const rail = useRail(chat);
  const manage = (action: ManageAction, id: string, value: string) => useChatStore.getState().manage(action, id, value);
  const folder = () => void runAction(async () => invokeCommand("agent_scope", { id: await ensureChat() }));

  const chooseMode = (next: AgentMode) => {
    if (!chat) return;
    if (next === "Ask") void runAction(() => invokeCommand("agent_mode", { id: chat, mode: "Ask", confirmed: true }));
    else setPendingMode(next);
  };

  const actions = useSteadyHandlers<MessageListActions>({
    undo: (operation) => chat && void runAction(() => invokeCommand("agent_undo", { id: chat, operation })),
    openOperation: (operation) => openChatResult(chat, { operation }),
    openHref: (href) => openChatResult(chat, { href }),
    openReport: (index) => chat && void openReport(chat, index, messages[index]).catch(setError),
    vote: (index, vote) =>
      chat && void runStored(() => useChatStore.getState().change("feedback", chat, JSON.stringify({ index, vote }))),
    fork: (index) => chat && void runAction(() => manage("fork", chat, JSON.stringify({ index, new_id: crypto.randomUUID() }))),
    answer: (index, answer) => void runAction(() => answerQuestion(index, answer)),
    sendEdit: (edit) =>
      askFirst.ask(leavesWrites(messages, edit.index, shownOperations), () => {
        void sendEdit(edit);
        focusComposer();
      }),
    regenerate: (index) => {
      const at = turnStart(messages, index);
      if (chat && at !== undefined) askFirst.ask(leavesWrites(messages, at, shownOperations), () => void regenerate(chat, index));
    },
    chooseVersion: (at, version) =>
      chat &&
      void keepingArrowFocus(column.current, at, () => runAction(() => useChatStore.getState().chooseVersion(chat, at, version))),
    openAttachment: (attachment) =>
      void runAction(() =>
        openSource(chat, { id: attachment.id, url: "", title: attachment.name, read: false, attachment: attachment.id, mime: attachment.mime }),
      ),
  });
  // A decision keeps the view busy while it is recorded; the turn it resumes is then a run of the
  // card's chat, shown there only: another chat shown meanwhile is neither busy nor blocked by it.
  const decide = (target: string, operation: string, decision: Decision) => {
    let after: AfterDecision = {};
    void runAction(async () => {
      after = await decideOperation(target, operation, decision);
    }).then(() => after.resume?.());
  };
  const menu: ChatMenuActions = {
    pin: () => chat && void runAction(() => manage("pin", chat, metadata?.pinned === true ? "false" : "true")),
    rename: () => chat && window.dispatchEvent(new CustomEvent("kavro-rename-chat", { detail: chat })),
    exportChat: () => chat && void runAction(() => exportConversation(chat, false)),
    reauthorise: () => chat && void runAction(() => invokeCommand("agent_scope", { id: chat })),
    revoke: () => chat && void runAction(() => invokeCommand("agent_revoke", { id: chat })),
    newCodeChat: () => void newChat("code").then(() => focusComposer(), setError),
    openWindow: () => chat && void invokeCommand("window_open_chat", { id: chat }).catch(setError),
    openBrowser: () => window.dispatchEvent(new CustomEvent("kavro-workspace-action", { detail: "browser" })),
    schedule: () => window.dispatchEvent(new CustomEvent("kavro-workspace-action", { detail: "schedule" })),
    trash: () => chat && void deleteChat(chat),
  };

  // A chat moved to the Papelera, here or in another window, is shown no longer.
  if (chat && typeof metadata?.deleted_at === "number") return <TrashedChat chat={chat} />;

  return (
    <section
      className={`chat-workspace${rail.panelShowsChat ? " with-preview" : ""}${rail.panelShowsChat && rail.expanded ? " workspace-expanded" : ""}${rail.shown ? "" : " rail-hidden"}`}
    >
      <div ref={column} className="chat live-chat spatial-chat chat-column" aria-busy={blocked}>
        {(consent === false || connection.ready) && (
          <ConnectionCard
            consent={consent === true}
            ready={connection.ready}
            failure={connection.failure}
            account={account}
            project={project}
            retain={retain !== false}
            pending={turnPending}
            onConnect={() =>
              void invokeCommand("vertex_connect")
                .then(() => {
                  setConnection({ ready: true, failure: "" });
                  return useChatStore.getState().refresh();
                })
                .catch((error) => setConnection({ ready: false, failure: failureText(error) }))
            }
            onDisconnect={() => {
              setConnection(NOT_CONNECTING);
              void manage("disconnect", "", "").catch(setError);
            }}
            onRetain={keepHistory.onRetain}
            onExport={() => void exportEverything().catch(setError)}
          />
        )}
        {keepHistory.dialog}
        {askFirst.dialog}
        <ConversationHeading
          chat={chat}
          title={chatTitle(conversation, run?.optimistic)}
          railPressed={rail.pressed}
          onRail={rail.toggle}
          folder={gone ? folderTitle() : folderTitle(root, metadata?.workspace_root)}
          working={turnPending}
          folderDisabled={turnPending || busy || workspaceStarted}
          onFolder={folder}
          pinned={metadata?.pinned === true}
          busy={busy}
          pending={turnPending}
          menu={menu}
        />
        {gone && <FolderGoneNotice folder={gone} started={workspaceStarted} disabled={blocked} onChoose={menu.reauthorise} />}
        {chat && findRequest > 0 && <FindBar key={`find-${chat}`} chat={chat} request={findRequest} onClose={closeFind} />}
        {loading ? (
          <p className="chat-loading" role="status">
            {t("Cargando…")}
          </p>
        ) : (
          <MessageList
            chat={chat}
            renderMarkdown={renderMarkdown}
            kind={chatKind}
            onKind={(value) => void runAction(async () => manage("kind", await ensureChat(), value))}
            onSuggestion={(text) => composer.current?.setDraft(text)}
            busy={busy || settling}
            actions={actions}
            jump={jump}
            turn={
              <RunningTurn
                chat={chat}
                renderMarkdown={renderMarkdown}
                pending={turnPending}
                blocked={blocked}
                onOpenOperation={actions.openOperation}
                onUndo={actions.undo}
              />
            }
            approvals={(waiting, running, followed) => (
              <ApprovalCards
                operations={waiting}
                records={operations}
                running={running}
                followed={followed}
                disabled={busy}
                onDecide={(operation, decision) => chat && decide(chat, operation, decision)}
              />
            )}
          />
        )}
        {pendingMode && (
          <ModeConfirmCard
            mode={pendingMode}
            root={root}
            disabled={blocked}
            onConfirm={() => {
              const chosen = pendingMode;
              setPendingMode(undefined);
              if (chat) void runAction(() => invokeCommand("agent_mode", { id: chat, mode: chosen, confirmed: true }));
            }}
            onCancel={() => setPendingMode(undefined)}
          />
        )}
        {error && (
          <p className="alert" role="alert">
            {backEndText(error)}
          </p>
        )}
        {!turnPending && !workspaceStarted && <NewChatBar root={root} disabled={busy} onFolder={folder} />}
        <PositionBar key={chat} messages={messages} onJump={jumpTo} onBackOut={backOut} />
        <Composer
          ref={composer}
          chat={chat}
          turnPending={turnPending}
          blocked={blocked}
          cardsWaiting={cardsWaiting}
          busy={busy}
          setBusy={setBusy}
          runAction={runAction}
          onSend={() => setConnection(NOT_CONNECTING)}
          contextFigure={contextButtonFigure(active)}
          contextOpen={contextOpen}
          onContext={() => setContextOpen(!contextOpen)}
          mode={mode}
          onMode={chooseMode}
        />
      </div>
      {rail.shown && (
        <ContextRail
          chat={chat}
          activeMission={activeMission}
          plan={plan}
          agents={agents}
          sources={sources}
          suggestions={searchSuggestions(messages)}
          contextOpen={contextOpen}
          onContextToggle={setContextOpen}
          compactDisabled={turnPending || busy || !chat}
          onCompact={() => chat && void runAction(() => invokeCommand("vertex_compact", { id: chat, onEvent: openRunChannel(chat) }))}
          onOpenSource={(source) => void openSource(chat, source).catch(setError)}
          messages={messages}
          onOpenOutput={(operation) => openChatResult(chat, { operation })}
          onOpenReport={(index) => actions.openReport(index)}
          files={
            <ChatFilesPanel
              references={list<FileReference>(side.references)}
              busy={blocked}
              onAnalyze={(id) => chat && void runAction(() => analyseReference(chat, id))}
              onSelect={() => void runAction(() => pickFiles(null))}
            />
          }
        />
      )}
      <ResourcePanel chat={chat} renderMarkdown={renderMarkdown} />
    </section>
  );
}
