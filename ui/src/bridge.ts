// The command bridge: every call to the back-end goes through here, with the interface language
// added last. Outside the shell nothing is called and every call rejects with NATIVE_APP_REQUIRED.
import { currentLocale } from "./i18n";

export type ChannelReference = { $channel: string };
type Unlisten = () => Promise<void>;

export interface ShellBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  channel(onmessage: (message: unknown) => void): ChannelReference;
  listen(event: string, handler: (event: { event: string; payload: unknown }) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __KAVRO_IPC__?: ShellBridge;
    __KAVRO_CHAT__?: string;
    __KAVRO_COMPUTER_BAR__?: boolean;
  }
}

export const NATIVE_APP_REQUIRED = "NATIVE_APP_REQUIRED";

/** Read once: a page opened outside the shell stays outside it. */
const shell: ShellBridge | undefined = typeof window !== "undefined" ? window.__KAVRO_IPC__ : undefined;

export function insideShell(): boolean {
  return shell !== undefined;
}

export function invokeCommand<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!shell) return Promise.reject(new Error(NATIVE_APP_REQUIRED));
  const sent: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) if (key !== "locale") sent[key] = value;
  sent.locale = currentLocale();
  return shell.invoke(command, sent) as Promise<T>;
}

let tail: Promise<unknown> = Promise.resolve();

/** Queued behind every earlier serialised call of this window; a failure rejects only its caller. */
export function invokeSerialized<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const call = tail.then(() => invokeCommand<T>(command, args));
  tail = call.catch(() => undefined);
  return call;
}

/** A fresh channel for one call; the handler is set before the call is made. */
export function createChannel(onmessage: (message: unknown) => void): ChannelReference | null {
  return shell ? shell.channel(onmessage) : null;
}

function subscribe(event: string, handler: (payload: unknown) => void): () => void {
  if (!shell) return () => {};
  let cancelled = false;
  let unlisten: Unlisten | null = null;
  shell
    .listen(event, (message) => handler(message.payload))
    .then((remove) => {
      if (cancelled) void remove().catch(() => undefined);
      else unlisten = remove;
    })
    .catch(() => undefined);
  return () => {
    if (cancelled) return;
    cancelled = true;
    if (unlisten) void unlisten().catch(() => undefined);
  };
}

export function subscribeComputerEvents(handler: (payload: unknown) => void): () => void {
  return subscribe("kavro-computer", handler);
}

export function subscribeBrowserEvents(handler: (payload: unknown) => void): () => void {
  return subscribe("kavro-browser", handler);
}

/** The text form of a command's error value. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return typeof error === "string" ? error : JSON.stringify(error);
}
