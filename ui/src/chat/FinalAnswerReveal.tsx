// The final answer of a run that has ended, typed out from where its stream stopped. While it types,
// the list grows below the answer's process and its controls (a list following its bottom moves
// them up with each line): the view has not settled yet.
import { useLayoutEffect, type ReactNode } from "react";
import { create } from "zustand";
import { markFinalRevealed, revealMemory } from "../stores/chat";
import { StreamingReveal } from "../reveal/StreamingReveal";

/** The chats whose final answer is being typed out now. */
const useTyping = create<{ chats: Record<string, true> }>()(() => ({ chats: {} }));

function typing(chat: string, on: boolean): void {
  useTyping.setState((state) => {
    const chats = { ...state.chats };
    if (on) chats[chat] = true;
    else delete chats[chat];
    return { chats };
  });
}

/** Whether the final answer of `chat` is being typed out now. */
export const useFinalAnswerTyping = (chat: string | undefined): boolean => useTyping((state) => !!chat && state.chats[chat] === true);

/** Types `text` out; once it is whole, the chat's final answer counts as revealed (and is drawn
 * plain in its place). */
export function FinalAnswerReveal({ chat, text, render }: { chat: string; text: string; render: (text: string) => ReactNode }) {
  useLayoutEffect(() => {
    typing(chat, true);
    return () => typing(chat, false);
  }, [chat]);
  const done = () => {
    markFinalRevealed(chat);
    typing(chat, false);
  };
  return <StreamingReveal text={text} render={render} animate memory={revealMemory(chat)} onDone={done} />;
}
