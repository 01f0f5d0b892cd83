// A native procedure run of the window: one at a time, shown through the chat store's pending
// flag and stage, with the store refreshed afterwards.
import { useChatStore } from "../stores/chat";

export const PROCEDURE_BUSY = "Ya hay una misión en ejecución.";
export const PROCEDURE_STAGE = "Ejecutando el procedimiento y comprobando sus resultados…";

export async function runNativeProcedure<T>(work: () => Promise<T>): Promise<T> {
  if (useChatStore.getState().pending) throw PROCEDURE_BUSY;
  useChatStore.setState({ pending: true, stage: PROCEDURE_STAGE });
  try {
    return await work();
  } finally {
    useChatStore.setState({ pending: false, stage: "" });
    await useChatStore.getState().refresh();
  }
}
