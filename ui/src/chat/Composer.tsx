// What the person writes: the shown chat's text box (kept per chat), the files attached to it and
// their intake, dictation, send and stop, and the controls under the box.
import { useEffect, useImperativeHandle, useRef, useState, type KeyboardEvent, type Ref, type RefObject } from "react";
import { canTakeFocus, focusedElement } from "../focusReturn";
import { invokeCommand } from "../bridge";
import { translateText as t } from "../i18n";
import type { AgentMode } from "../commandRecords";
import type { IntakeFileProgress } from "../contract/backend";
import { composerText, keepComposerText, useChatStore } from "../stores/chat";
import { useChatSideData, type IntakeProgress } from "../stores/chatData";
import { sendDictation, sendMessage, sendRefused, stopChat } from "./send";
import { useClipboardPastes } from "./clipboardPaste";
import { authoriseFolder, intakeMegabytes, pickFiles, removeAttachment } from "./composerIntake";
import { FileDropZone } from "./FileDropZone";
import { ComposerControls } from "./ChatChrome";
import { useBoxHeight } from "./composerBoxHeight";
import { connectionText } from "./ConnectionCard";
import { ImageThumbnail, formatByteSize } from "./ChatFiles";
import type { RunAction } from "./chatActions";
import { useClosableMenu } from "../navigation/closableMenu";
import { useFloating } from "../floatingMenu";
import { DictationControl } from "./voice/DictationControl";
import { playNarration, rememberNarrationText, stopNarration, warmNarrationAudio } from "./voice/narration";
import { openEdit } from "./messageEdit";
import { lastOwnMessage } from "./versions";

const ATTACH_TITLE =
  "Hasta 500 MB por archivo; los archivos grandes se procesan localmente al enviar cuando existe un procesador compatible.";

/** What the view asks of the composer: a text put in the box (a suggestion of the empty chat). */
export type ComposerHandle = { setDraft: (text: string) => void };

type ComposerProps = {
  ref?: Ref<ComposerHandle>;
  chat?: string;
  /** A turn runs in the shown chat; `blocked` adds a change under way. */
  turnPending: boolean;
  blocked: boolean;
  /** Operations of the shown chat wait for the person's decision: the turn that proposed them can be stopped. */
  cardsWaiting: boolean;
  busy: boolean;
  setBusy: (busy: boolean) => void;
  runAction: RunAction;
  /** The person sent a message. */
  onSend: () => void;
  contextFigure: string;
  contextOpen: boolean;
  onContext: () => void;
  mode: string;
  onMode: (mode: AgentMode) => void;
};

/** The progress of a file being read or analysed, which the status alone tells apart; none otherwise. */
function fileProgress(progress: IntakeProgress): IntakeFileProgress | undefined {
  switch (progress.status) {
    case "HASHING":
    case "VERIFYING_REFERENCE":
    case "ANALYZING_LOCAL":
      return progress;
    default:
      return undefined;
  }
}

/** The bar that shows a local file's intake, with its cancel button. */
function IntakeStrip({ chat }: { chat?: string }) {
  const file = fileProgress(useChatSideData((state) => state.progress));
  if (!file) return null;
  return (
    <div className="intake-strip" role="status">
      <span>
        {t("Preparando archivo local")}: {file.name} · {intakeMegabytes(file.bytes_read, file.total_bytes)}
      </span>
      <progress
        max={file.total_bytes > 0 ? file.total_bytes : 1}
        value={file.bytes_read ?? 0}
        aria-label={t("Progreso de ingesta")}
      />
      <button type="button" onClick={() => chat && void invokeCommand("intake_cancel", { id: chat }).catch(() => undefined)}>
        {t("Cancelar")}
      </button>
    </div>
  );
}

/** The remove button of attachment `id` in the chips' list (ids compared one by one: an id may hold any character). */
const removeButton = (list: HTMLElement | null, id: string) =>
  Array.from(list?.querySelectorAll<HTMLElement>("[data-attachment]") ?? [])
    .find((chip) => chip.dataset.attachment === id)
    ?.querySelector<HTMLButtonElement>(":is(.remove-image, .attachment-remove)") ?? null;

type ChipsProps = { chat?: string; blocked: boolean; runAction: RunAction; attachButton: RefObject<HTMLButtonElement | null> };

/** The files attached to the next message, each with its remove button. After a removal the focus
 * goes to the next attachment's remove button, else the previous one's, else the attach button
 * (once they take presses again), unless the person has put it somewhere else meanwhile. */
function AttachmentChips({ chat, blocked, runAction, attachButton }: ChipsProps) {
  const attachments = useChatSideData((state) => state.attachments);
  const list = useRef<HTMLUListElement>(null);
  const removing = useRef<{ removed: string; next?: string } | null>(null);
  useEffect(() => {
    const wanted = removing.current;
    if (!wanted || blocked) return;
    removing.current = null;
    const active = focusedElement();
    if (active && !list.current?.contains(active)) return;
    // A removal that failed leaves the focus on the attachment's own button.
    const id = attachments.some((attachment) => attachment.id === wanted.removed) ? wanted.removed : wanted.next;
    const target = id ? removeButton(list.current, id) : null;
    if (canTakeFocus(target)) target.focus();
    else if (canTakeFocus(attachButton.current)) attachButton.current.focus();
  }, [attachments, blocked, attachButton]);
  if (attachments.length === 0) return null;
  const remove = (index: number) => {
    const id = attachments[index].id;
    if (!chat || !id) return;
    removing.current = { removed: id, next: attachments[index + 1]?.id ?? attachments[index - 1]?.id };
    void runAction(() => removeAttachment(chat, id));
  };
  return (
    <ul ref={list} className="attachment-chips" aria-label={t("Adjuntos")}>
      {attachments.map((attachment, index) =>
        chat && attachment.id && typeof attachment.preview === "string" && attachment.preview ? (
          <li key={attachment.id} className="attachment-image" data-attachment={attachment.id}>
            <ImageThumbnail
              chat={chat}
              attachment={attachment.id}
              name={attachment.name}
              preview={attachment.preview}
              onRemove={blocked ? undefined : () => remove(index)}
            />
            <span className="attachment-name" title={attachment.name}>
              {attachment.name}
            </span>
          </li>
        ) : (
          <li key={attachment.id ?? index} className="attachment-chip" data-attachment={attachment.id}>
            <span className="attachment-name">{attachment.name}</span> <small>{formatByteSize(typeof attachment.bytes === "number" ? attachment.bytes : Number.NaN)}</small>
            <button
              type="button"
              className="attachment-remove"
              title={t("Quitar archivo")}
              aria-label={t("Quitar archivo")}
              disabled={blocked}
              onClick={() => remove(index)}
            >
              ×
            </button>
          </li>
        ),
      )}
    </ul>
  );
}

export function Composer({
  ref,
  chat,
  turnPending,
  blocked,
  cardsWaiting,
  busy,
  setBusy,
  runAction,
  onSend,
  contextFigure,
  contextOpen,
  onContext,
  mode,
  onMode,
}: ComposerProps) {
  const consent = useChatStore((state) => state.data?.consent);
  // A procedure under way refuses messages: "Enviar" is dimmed meanwhile, beside its "Detener".
  const refused = useChatStore(sendRefused);
  const [draft, setDraftState] = useState("");
  const { open: attachMenu, setOpen: setAttachMenu, props: attachMenuProps } = useClosableMenu<HTMLDivElement>();
  const [listening, setListening] = useState(false);
  const [commit, setCommit] = useState(0);

  const setDraft = (text: string) => {
    setDraftState(text);
    if (chat) keepComposerText(chat, text);
  };
  useImperativeHandle(ref, () => ({ setDraft }));
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const box = useRef<HTMLTextAreaElement>(null);
  const attachButton = useRef<HTMLButtonElement>(null);
  // The attach menu opens above its button, or where it fits, over everything else.
  const attachPanel = useRef<HTMLDivElement>(null);
  useFloating(attachPanel, attachMenu, () => attachButton.current, { side: "above" });
  const placeholder = t(turnPending ? "Escribe otro mensaje; KAVRO lo toma en cuenta sin detenerse…" : "Escribe lo que necesitas…");
  useBoxHeight(box, draft, turnPending ? placeholder : "");
  useClipboardPastes(box, blocked, runAction);
  // The shown chat's text; the attach menu closes as another chat is shown.
  useEffect(() => {
    setDraftState(chat ? composerText(chat) : "");
    setAttachMenu(false);
  }, [chat]);

  useEffect(() => {
    const onDraft = (event: Event) => setDraft(String((event as CustomEvent).detail ?? ""));
    window.addEventListener("kavro-draft", onDraft);
    return () => window.removeEventListener("kavro-draft", onDraft);
  });

  const blank = !draft.trim();
  const restoreDraft = (back: string) => setDraft(draftRef.current.trim() ? `${draftRef.current}\n\n${back}` : back);
  const send = () => {
    if (refused) return;
    if (listening) {
      warmNarrationAudio();
      setCommit((count) => count + 1);
      return;
    }
    if (blank) return;
    stopNarration();
    onSend();
    void sendMessage(draft, undefined, { restoreDraft, clearDraft: () => setDraft("") });
  };
  /** Up in an empty box, no turn running: the person's last message opens for editing. */
  const editLast = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (draft !== "" || !chat || turnPending || busy || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || event.nativeEvent.isComposing) return false;
    const messages = useChatStore.getState().data?.conversations?.find((conversation) => conversation.id === chat)?.messages ?? [];
    const index = lastOwnMessage(messages);
    if (index === undefined) return false;
    event.preventDefault();
    openEdit(chat, index, messages[index]);
    return true;
  };
  const onRecorded = async (_name: string, bytes: Uint8Array) => {
    const target = chat;
    let reply: number | undefined;
    stopNarration();
    await sendDictation(target, bytes, {
      setBusy,
      setDraft,
      restoreDraft,
      clearDraft: () => setDraft(""),
      onVoiceReply: (index) => {
        reply = index;
        if (target) void playNarration(target, index, "");
      },
    });
    if (target && reply !== undefined) {
      const message = useChatStore.getState().data?.conversations?.find((entry) => entry.id === target)?.messages?.[reply];
      if (typeof message?.content === "string") rememberNarrationText(target, reply, message.content);
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "ArrowUp" && editLast(event)) return;
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing || event.repeat) return;
    event.preventDefault();
    // As the Send button, which a change under way does not hold back either.
    send();
  };


  return (
    <>
      <FileDropZone blocked={blocked} runAction={runAction} />
      <IntakeStrip chat={chat} />
      <AttachmentChips chat={chat} blocked={blocked} runAction={runAction} attachButton={attachButton} />
      <form
        className="composer"
        onSubmit={(event) => {
          event.preventDefault();
          send();
        }}
      >
        <div className="attach" {...attachMenuProps} data-tour="attach">
          <button
            ref={attachButton}
            type="button"
            className="attach-button"
            aria-label={t("Adjuntar archivos")}
            title={t(ATTACH_TITLE)}
            disabled={blocked}
            aria-expanded={attachMenu}
            onClick={() => setAttachMenu(!attachMenu)}
          >
            ＋
          </button>
          {attachMenu && (
            <div ref={attachPanel} className="attach-menu" role="menu">
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  setAttachMenu(false);
                  void runAction(() => pickFiles(null));
                }}
              >
                {t("Añadir archivos")}
              </button>
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  setAttachMenu(false);
                  void runAction(() => authoriseFolder());
                }}
              >
                {t("Autorizar carpeta")}
              </button>
            </div>
          )}
        </div>
        <textarea
          ref={box}
          aria-label={connectionText("r6_38")}
          data-tour="composer"
          value={draft}
          maxLength={16000}
          placeholder={placeholder}
          className={turnPending ? "steering" : undefined}
          // While a change is under way the box takes no typing but keeps the focus: a paste or a
          // removal that makes the view busy leaves the person where they were typing.
          readOnly={busy}
          aria-disabled={busy || undefined}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={onKeyDown}
          rows={1}
        />
        <DictationControl
          conversationId={chat}
          disabled={blocked}
          commit={commit}
          onRecorded={onRecorded}
          onListening={(isListening) => {
            if (isListening && !listening) stopNarration();
            setListening(isListening);
          }}
        />
        {(blocked || cardsWaiting) && (
          <button
            type="button"
            className="composer-submit composer-stop"
            onClick={() => {
              stopNarration();
              stopChat(chat);
              // The button goes with the turn and its waiting cards: the person goes on in the message box.
              box.current?.focus();
            }}
          >
            {t("Detener")}
          </button>
        )}
        {(!blocked || !blank || listening) && (
          <button type="submit" className="primary composer-submit send" disabled={refused || (!listening && (blank || consent === false))}>
            {t("Enviar ↑")}
          </button>
        )}
      </form>
      <ComposerControls
        draft={draft}
        contextFigure={contextFigure}
        contextOpen={contextOpen}
        onContext={onContext}
        mode={mode}
        modeDisabled={!chat || blocked}
        onMode={onMode}
      />
    </>
  );
}
