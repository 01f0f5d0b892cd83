// Chats whose final answer was revealed in full; a new send of the chat clears the mark.
export const revealedChats = new Set<string>();

export function allowFinalReveal(chat: string): void {
  revealedChats.delete(chat);
}
