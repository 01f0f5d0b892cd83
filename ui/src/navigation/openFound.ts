// Opening a message the chat list's search found: its chat is selected as a row's press selects it,
// and the chat view brings the message into view with the words marked, the list taking the focus.
import { clearFound, showFound, useFoundMarks } from "../chat/foundMarks";
import type { FoundMessage } from "../searchCalls";
import { useChatStore } from "../stores/chat";
import { useWorkspaceStore } from "../stores/workspace";
import { showError } from "./DesktopMenuBar";

export function openFoundMessage(found: FoundMessage): void {
  const mark = showFound(found.chat, found.index, found.marks, { focus: true });
  useChatStore
    .getState()
    .manage("select", found.chat, "")
    .catch((error: unknown) => {
      // The chat was not selected: the request would wait for it (unless another one came since).
      if (useFoundMarks.getState().mark === mark) clearFound();
      showError(error);
    });
  useWorkspaceStore.getState().update({ view: "chat" });
}
