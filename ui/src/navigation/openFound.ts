// Opening a message the chat list's search found: its chat is selected as a row's press selects it,
// and the chat view brings the message into view with the words marked, the list taking the focus.
// A message of a version set aside is shown first: its versions are chosen, one after the other.
import { clearFound, showFound, useFoundMarks, type FoundMark } from "../chat/foundMarks";
import type { FoundMessage } from "../searchCalls";
import { useChatStore } from "../stores/chat";
import { useWorkspaceStore } from "../stores/workspace";
import { showError } from "./DesktopMenuBar";

async function chooseVersions(found: FoundMessage): Promise<void> {
  for (const choice of found.versions ?? []) await useChatStore.getState().chooseVersion(found.chat, choice.at, choice.version);
}

export function openFoundMessage(found: FoundMessage): void {
  let mark: FoundMark | undefined;
  chooseVersions(found)
    .then(() => {
      mark = showFound(found.chat, found.index, found.marks, { focus: true });
      return useChatStore.getState().manage("select", found.chat, "");
    })
    .catch((error: unknown) => {
      // The chat was not selected: the request would wait for it (unless another one came since).
      if (mark && useFoundMarks.getState().mark === mark) clearFound();
      showError(error);
    });
  useWorkspaceStore.getState().update({ view: "chat" });
}
