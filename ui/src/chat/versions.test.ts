import { describe, expect, it } from "vitest";
import type { ChatMessage, Conversation } from "../contract/records";
import { failedAnswer, lastOwnMessage, turnStart, versionMarks } from "./versions";

const user = (content: string, attachments: string[] = []): ChatMessage => ({ role: "user", content, attachments: attachments.map((id) => ({ id, name: id })) });
const reply = (content: string, extra: Record<string, unknown> = {}): ChatMessage => ({ role: "assistant", content, ...extra });
const tail = (messages: ChatMessage[], version = 1) => ({ version, messages, forks: [] });

describe("where a fork's mark stands", () => {
  const path = [user("Hola", ["a1"]), reply("Paso uno"), reply("Respuesta"), user("Otra"), reply("Fin")];
  it.each([
    ["the same message: beside the answer, the last of the assistant's messages drawn as one", [user("Hola", ["a1"])], 2],
    ["another text: on the person's message", [user("Hola!", ["a1"])], 0],
    ["the same text with a file taken away: on the person's message", [user("Hola", [])], 0],
    ["one version edited among regenerated ones: on the person's message", [user("Hola", ["a1"]), user("Adiós", ["a1"])], 0],
  ])("%s", (_case, starts, place) => {
    const conversation: Conversation = {
      id: "c1",
      messages: path,
      versions: { forks: [{ at: 0, shown: 1, set_aside: starts.map((start, index) => tail([start, reply("Vieja")], index + 2)) }] },
    };
    expect([...versionMarks(conversation)]).toEqual([[place, { at: 0, shown: 1, count: 1 + starts.length }]]);
  });

  it("stands on the person's message when its answer is not there yet", () => {
    const conversation: Conversation = { id: "c1", messages: [user("Hola")], versions: { forks: [{ at: 0, shown: 2, set_aside: [tail([user("Hola"), reply("Vieja")])] }] } };
    expect([...versionMarks(conversation).keys()]).toEqual([0]);
  });

  it.each([
    ["no versions", undefined],
    ["forks that are not a list", { forks: "x" }],
    ["a fork at a fraction", { forks: [{ at: 0.5, shown: 1, set_aside: [tail([user("a")])] }] }],
    ["a shown version of zero", { forks: [{ at: 0, shown: 0, set_aside: [tail([user("a")])] }] }],
    ["a fork before the path", { forks: [{ at: -1, shown: 1, set_aside: [tail([user("a")])] }] }],
  ])("is none for %s", (_case, versions) => {
    expect(versionMarks({ id: "c1", messages: [user("Hola"), reply("Sí")], versions } as Conversation).size).toBe(0);
  });
});

describe("the person's message a turn starts from", () => {
  const messages = [user("Uno"), reply("R1"), user("Dos"), reply("Paso"), reply("R2")];
  it.each([
    [1, 0],
    [4, 2],
    [3, 2],
    [0, undefined],
  ])("for the answer %i is %s", (index, start) => expect(turnStart(messages, index)).toBe(start));
  it("is the last one for Up in an empty box", () => {
    expect(lastOwnMessage(messages)).toBe(2);
    expect(lastOwnMessage([reply("Bienvenida")])).toBeUndefined();
  });
});

describe("a failed answer", () => {
  it.each([
    ["a failure the back-end stored", reply("No pude terminar esto: HTTP 500\n\nLo que ya hice se conserva.", { error: "HTTP 500" }), true],
    ["a stopped answer", reply("Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.", { error: "Cancelado" }), false],
    ["an answer that only quotes the failure's words", reply("No pude terminar esto: ya lo ves"), false],
    ["the person's message", { role: "user", content: "No pude terminar esto: x", error: "x" } as ChatMessage, false],
  ])("%s", (_case, message, failed) => expect(failedAnswer(message)).toBe(failed));
});
