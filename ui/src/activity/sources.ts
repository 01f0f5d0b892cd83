// The web sources of a conversation and of one answer: pages read, search references and the
// files the person selected.
import type { Operation } from "./lines";
import { list } from "../lists";

/** The model service's redirect host for grounded search links, whose host says nothing. */
export const GROUNDING_REDIRECT_HOST = "vertexaisearch.cloud.google.com";
/** The public favicon service. */
export const FAVICON_ORIGIN = "https://www.google.com";

export type SourceEntry = { id: string; url: string; title: string; read: boolean; attachment?: string; mime?: string };
export type SourceCircle = { url: string; title: string; domain: string };

type Fields = Record<string, unknown>;
const fields = (value: unknown): Fields => (value && typeof value === "object" && !Array.isArray(value) ? (value as Fields) : {});
const text = (value: unknown): string => (typeof value === "string" ? value : "");

const DOMAIN_LIKE = /^[A-Za-z0-9_.-]*\.[A-Za-z]{2,}$/;

export function displayDomain(url: string, title = ""): string {
  let host: string;
  try {
    host = new URL(url).hostname;
  } catch {
    return "";
  }
  if (host === GROUNDING_REDIRECT_HOST) return DOMAIN_LIKE.test(title) ? title.toLowerCase() : "";
  return host.replace(/^www\./, "");
}

const SECOND_LEVEL = ["com", "co", "org", "net", "edu", "gob", "gov", "ac"];

export function registrableDomain(domain: string): string {
  const labels = domain.toLowerCase().split(".");
  const count = labels.length > 2 && SECOND_LEVEL.includes(labels[labels.length - 2]) && labels[labels.length - 1].length === 2 ? 3 : 2;
  return labels.slice(-count).join(".");
}

export function faviconAddress(domain: string): string {
  return `${FAVICON_ORIGIN}/s2/favicons?sz=64&domain=${encodeURIComponent(domain)}`;
}

function webEntries(grounding: unknown): Fields[] {
  return list(grounding).flatMap((entry) => list(fields(entry).groundingChunks).map((chunk) => fields(fields(chunk).web)));
}

/** The circles under one answer: its pages read first, then its search references, one per site. */
export function messageSources(grounding: unknown, webReads: unknown[]): SourceCircle[] {
  const byDomain = new Map<string, SourceCircle>();
  const add = (circle: SourceCircle) => {
    const key = registrableDomain(circle.domain);
    if (!byDomain.has(key)) byDomain.set(key, circle);
  };
  let reads = 0;
  for (const read of webReads) {
    const result = fields(read);
    const url = text(result.url);
    const domain = url ? displayDomain(url, text(result.title)) : "";
    if (!domain) continue;
    reads += 1;
    add({ url, title: text(result.title) || domain, domain });
  }
  for (const web of webEntries(grounding)) {
    const uri = text(web.uri);
    if (!uri.startsWith("https:")) continue;
    const domain = text(web.domain) || displayDomain(uri, text(web.title));
    if (!domain) continue;
    add({ url: uri, title: text(web.title) || domain, domain });
  }
  return [...byDomain.values()].slice(0, reads > 0 ? Math.max(reads, 8) : 8);
}

function acceptedUrl(address: string): URL | null {
  try {
    const url = new URL(address);
    if (url.protocol !== "https:" || url.username || url.password) return null;
    url.hash = "";
    return url;
  } catch {
    return null;
  }
}

/**
 * The conversation's sources: search references, pages read (marked read) and attachments. A page
 * read from a search's link that led elsewhere (the service's redirect) is that reference: it is
 * listed once, as read, under the address it was read at.
 */
export function collectSources(messages: unknown[], operations: Operation[], attachments: unknown[]): SourceEntry[] {
  const byUrl = new Map<string, SourceEntry>();
  const add = (address: string, title: string, read: boolean) => {
    const url = acceptedUrl(address);
    if (!url) return;
    const key = url.href;
    const held = byUrl.get(key);
    if (held) {
      held.title = title || held.title;
      held.read = held.read || read;
      return;
    }
    byUrl.set(key, { id: key, url: key, title: title || url.hostname, read });
  };
  for (const message of messages) for (const web of webEntries(fields(message).grounding)) add(text(web.uri), text(web.title), false);
  for (const operation of operations) {
    if (operation.status !== "COMPLETED" || operation.proposal?.capability !== "web_read") continue;
    const result = fields(operation.result);
    const page = acceptedUrl(text(result.url));
    add(text(result.url), text(result.title), true);
    const asked = acceptedUrl(operation.proposal?.query ?? "");
    if (page && asked && asked.href !== page.href && !byUrl.get(asked.href)?.read) byUrl.delete(asked.href);
  }
  const entries = [...byUrl.values()];
  for (const attachment of attachments) {
    const record = fields(attachment);
    const id = text(record.id);
    if (!id) continue;
    entries.push({ id: `attachment:${id}`, url: "", title: text(record.name), read: false, attachment: id, mime: text(record.mime) });
  }
  return entries;
}

export function sourceKindText(source: SourceEntry): string {
  if (source.attachment) return "Archivo seleccionado";
  return source.read ? "Página leída" : "Referencia de búsqueda";
}
