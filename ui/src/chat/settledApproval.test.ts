import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { setCatalogueLanguage } from "../i18n";
import { loadTexts } from "../texts";
import { buildTimeline, mergeTrace, type ProcessEvent } from "../activity/lines";
import type { AgentOperation } from "./agentControls";
import { APPROVAL_CONTENT, settledApprovalText } from "./settledApproval";
import { turnText } from "./turnText";

const op = (id: string, capability: string, path: string, status: string): AgentOperation =>
  ({ id, proposal: { capability, path }, status }) as AgentOperation;

beforeAll(() => loadTexts());
afterEach(() => setCatalogueLanguage("es"));

describe("a stopped answer that waited for decisions", () => {
  it.each([
    [
      "a stop after one write was allowed",
      [op("o1", "write_file", "um.txt", "COMPLETED"), op("o2", "write_file", "dos.txt", "REVOKED")],
      {
        es: "Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.\n\n- Archivo escrito: um.txt.\n- `write_file` sobre `dos.txt` no se realizó: se retiró el permiso.",
        en: "I stopped here, as you asked. What I did is kept; tell me «continue» if you want me to go on.\n\n- File written: um.txt.\n- Writing `dos.txt` was not carried out: the permission was withdrawn.",
        "pt-BR":
          "Parei aqui, como você pediu. O que já fiz está guardado; diga «continue» se quiser que eu siga.\n\n- Arquivo escrito: um.txt.\n- Não se realizou a escrita (`dos.txt`): a permissão foi retirada.",
      },
    ],
    [
      "a research's reads, one read, one refused and one withdrawn",
      [
        op("o1", "web_read", "https://a.example/x", "COMPLETED"),
        op("o2", "web_read", "https://b.example/y", "DENIED"),
        op("o3", "web_read", "https://c.example/z", "REVOKED"),
      ],
      {
        es: "Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.\n\n- Leí https://a.example/x.\n- No leí https://b.example/y: la rechazaste.\n- No leí https://c.example/z: se retiró el permiso.",
        en: "I stopped here, as you asked. What I did is kept; tell me «continue» if you want me to go on.\n\n- Read https://a.example/x.\n- I did not read https://b.example/y: you refused it.\n- I did not read https://c.example/z: the permission was withdrawn.",
        "pt-BR":
          "Parei aqui, como você pediu. O que já fiz está guardado; diga «continue» se quiser que eu siga.\n\n- Li https://a.example/x.\n- Não li https://b.example/y: você recusou.\n- Não li https://c.example/z: a permissão foi retirada.",
      },
    ],
  ])("tells %s in each language", (_what, operations, forms) => {
    const told = settledApprovalText(APPROVAL_CONTENT, operations);
    for (const locale of ["es", "en", "pt-BR"] as const) {
      setCatalogueLanguage(locale);
      expect(turnText(told ?? ""), locale).toBe(forms[locale]);
    }
  });

  it.each([
    ["a card still waiting", APPROVAL_CONTENT, [op("o1", "write_file", "a.md", "COMPLETED"), op("o2", "write_file", "b.md", "PENDING")]],
    ["an operation still running", APPROVAL_CONTENT, [op("o1", "write_file", "a.md", "RUNNING")]],
    ["no operation", APPROVAL_CONTENT, []],
    ["another answer", "Listo.", [op("o1", "write_file", "a.md", "REVOKED")]],
    // every card decided: the turn resumes and its next answer stands for these words
    ["nothing withdrawn", APPROVAL_CONTENT, [op("o1", "write_file", "a.md", "COMPLETED"), op("o2", "export_pdf", "a.pdf", "DENIED")]],
  ])("keeps the answer's own words with %s", (_what, content, operations) => {
    expect(settledApprovalText(content, operations)).toBeUndefined();
  });
});

describe("a finished turn's account", () => {
  const events: ProcessEvent[] = [
    { text: "Pedí tu autorización para escribir · um.txt. No se ejecuta hasta que respondas.", operation: "o1", status: "PENDING", timestamp: 1 },
    { text: "Pedí tu autorización para escribir · dos.txt. No se ejecuta hasta que respondas.", operation: "o2", status: "PENDING", timestamp: 2 },
  ];
  const prose = (operations: AgentOperation[], live: boolean) =>
    buildTimeline(mergeTrace(events, operations), operations, live).flatMap((item) => ("text" in item ? [item.text] : []));

  it("leaves out the request for a decision once the operation is decided", () => {
    expect(prose([op("o1", "write_file", "um.txt", "COMPLETED"), op("o2", "write_file", "dos.txt", "REVOKED")], false)).toEqual([]);
  });

  it("keeps it while the operation waits, and in a live panel", () => {
    const waiting = [op("o1", "write_file", "um.txt", "PENDING"), op("o2", "write_file", "dos.txt", "PENDING")];
    expect(prose(waiting, false)).toEqual([events[0].text]);
    expect(prose([op("o1", "write_file", "um.txt", "COMPLETED"), op("o2", "write_file", "dos.txt", "REVOKED")], true)).toEqual([events[0].text]);
  });
});
