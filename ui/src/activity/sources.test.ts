import { describe, expect, it } from "vitest";
import type { Operation } from "./lines";
import { collectSources, displayDomain, GROUNDING_REDIRECT_HOST, messageSources, registrableDomain } from "./sources";

describe("domains", () => {
  it.each([
    ["https://www.bbc.co.uk/news", "", "bbc.co.uk"],
    [`https://${GROUNDING_REDIRECT_HOST}/grounding-api-redirect/x`, "Elpais.com", "elpais.com"],
    [`https://${GROUNDING_REDIRECT_HOST}/grounding-api-redirect/x`, "El País", ""],
    ["no es una dirección", "", ""],
  ])("displayDomain(%s, %s) is %s", (url, title, expected) => {
    expect(displayDomain(url, title)).toBe(expected);
  });

  it.each([
    ["news.bbc.co.uk", "bbc.co.uk"],
    ["www.gob.mx", "www.gob.mx"],
    ["a.b.example.com", "example.com"],
    ["Docs.Example.ORG", "example.org"],
    ["shop.example.com.ar", "example.com.ar"],
  ])("registrableDomain(%s) is %s", (domain, expected) => {
    expect(registrableDomain(domain)).toBe(expected);
  });
});

describe("messageSources", () => {
  const read = (n: number) => ({ url: `https://site${n}.example/p`, title: `Página ${n}` });
  const chunk = (uri: string, extra = {}) => ({ groundingChunks: [{ web: { uri, ...extra } }] });

  it("shows one circle per site, pages read first, up to the number of reads when above eight", () => {
    const reads = Array.from({ length: 12 }, (_, n) => read(n));
    expect(messageSources([chunk("https://other.example/x")], reads)).toHaveLength(12);
    const grounding = Array.from({ length: 12 }, (_, n) => chunk(`https://g${n}.example/`));
    expect(messageSources(grounding, [])).toHaveLength(8);
    const mixed = messageSources([chunk("https://site1.example/otra"), chunk("http://plain.example/")], [read(1), { url: "no", title: "x" }]);
    expect(mixed).toEqual([{ url: "https://site1.example/p", title: "Página 1", domain: "site1.example" }]);
  });

  it("takes a grounding entry's own domain and falls back to it for the title", () => {
    expect(messageSources([chunk(`https://${GROUNDING_REDIRECT_HOST}/r/1`, { domain: "elpais.com" })], [])).toEqual([
      { url: `https://${GROUNDING_REDIRECT_HOST}/r/1`, title: "elpais.com", domain: "elpais.com" },
    ]);
  });
});

describe("collectSources", () => {
  it("keeps one entry per address without its fragment, read once read, with the newest title", () => {
    const messages = [
      { grounding: [{ groundingChunks: [{ web: { uri: "https://a.example/p#uno", title: "A" } }, { web: { uri: "https://user:pw@a.example/p" } }] }] },
      { grounding: [{ groundingChunks: [{ web: { uri: "http://a.example/p" } }, { web: { uri: "https://b.example/" } }] }] },
    ];
    const operations: Operation[] = [
      { id: "o1", status: "COMPLETED", proposal: { capability: "web_read" }, result: { url: "https://a.example/p#dos", title: "A nueva" } },
      { id: "o2", status: "FAILED", proposal: { capability: "web_read" }, result: { url: "https://c.example/" } },
    ];
    const attachments = [{ id: "f1", name: "datos.csv", mime: "text/csv" }, { name: "sin id" }];
    expect(collectSources(messages, operations, attachments)).toEqual([
      { id: "https://a.example/p", url: "https://a.example/p", title: "A nueva", read: true },
      { id: "https://b.example/", url: "https://b.example/", title: "b.example", read: false },
      { id: "attachment:f1", url: "", title: "datos.csv", read: false, attachment: "f1", mime: "text/csv" },
    ]);
  });

  it("lists a page read through a search's redirect link once, as read, at the address it was read at", () => {
    const link = `https://${GROUNDING_REDIRECT_HOST}/grounding-api-redirect/c`;
    const messages = [{ grounding: [{ groundingChunks: [{ web: { uri: link, title: "Goteo" } }, { web: { uri: "https://d.example/" } }] }] }];
    const read = (id: string, query: string, url: string, status: Operation["status"] = "COMPLETED"): Operation => ({
      id,
      status,
      proposal: { capability: "web_read", query },
      result: { url, title: "Goteo en huertos" },
    });
    // A read of the link that failed, and one of an address read at itself, change nothing of the kind.
    expect(collectSources(messages, [read("o1", link, "https://c.example/z")], [])).toEqual([
      { id: "https://d.example/", url: "https://d.example/", title: "d.example", read: false },
      { id: "https://c.example/z", url: "https://c.example/z", title: "Goteo en huertos", read: true },
    ]);
    expect(collectSources(messages, [read("o1", link, "https://c.example/z", "FAILED"), read("o2", "https://d.example/", "https://d.example/")], [])).toEqual([
      { id: link, url: link, title: "Goteo", read: false },
      { id: "https://d.example/", url: "https://d.example/", title: "Goteo en huertos", read: true },
    ]);
  });
});
