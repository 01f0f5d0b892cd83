import { describe, expect, it } from "vitest";
import {
  buildMemoryLinks,
  displayKind,
  layoutIterations,
  layoutMemories,
  memoriesMarkdown,
  memoryShape,
  openQuestions,
  seededRandom,
  type Memory,
} from "./memoryRules";

const memory = (id: string, fields: Partial<Memory> = {}): Memory => ({
  id,
  text: `texto ${id}`,
  kind: "fact",
  topics: [],
  confidence: 0.9,
  superseded: false,
  chat: `chat-${id}`,
  chat_name: `Chat ${id}`,
  time: 0,
  ...fields,
});

describe("seededRandom", () => {
  it("repeats its sequence for a seed and differs between seeds", () => {
    const a = seededRandom("m1");
    const b = seededRandom("m1");
    const first = [a(), a(), a()];
    expect([b(), b(), b()]).toEqual(first);
    expect(first.every((value) => value >= 0 && value < 1)).toBe(true);
    const other = seededRandom("m2");
    expect([other(), other(), other()]).not.toEqual(first);
  });

  it("starts from the FNV offset basis for the empty text", () => {
    // The first xorshift step of 2166136261, by hand.
    let h = 2166136261;
    h = (h ^ (h << 13)) >>> 0;
    h = (h ^ (h >>> 17)) >>> 0;
    h = (h ^ (h << 5)) >>> 0;
    expect(seededRandom("")()).toBe((h % 100000) / 100000);
  });
});

describe("buildMemoryLinks", () => {
  it.each([
    [40, true],
    [41, false],
  ])("a topic shared by %d memories links them: %s", (count, linked) => {
    const memories = Array.from({ length: count }, (_, i) => memory(`m${i}`, { topics: ["común"] }));
    const links = buildMemoryLinks(memories);
    expect(links.length > 0).toBe(linked);
    const degree = new Map<number, number>();
    for (const { a, b } of links) {
      degree.set(a, (degree.get(a) ?? 0) + 1);
      degree.set(b, (degree.get(b) ?? 0) + 1);
    }
    expect(Math.max(0, ...degree.values())).toBeLessThanOrEqual(6);
  });

  it("joins accented and plain topics, links neighbours of one chat, and never gives a seventh link", () => {
    const links = buildMemoryLinks([
      memory("a", { topics: ["Árbol"], chat: "x" }),
      memory("b", { topics: ["arbol "], chat: "y" }),
      memory("c", { chat: "y" }),
    ]);
    expect(links).toEqual([
      { a: 0, b: 1, weight: 1 },
      { a: 1, b: 2, weight: 0.5 },
    ]);
    // The hub shares two topics with eight others: its six heaviest pairs stay, the rest go.
    const hub = memory("hub", { topics: ["t1", "t2"], chat: "h" });
    const others = Array.from({ length: 8 }, (_, i) => memory(`o${i}`, { topics: i < 6 ? ["t1", "t2"] : ["t1"], chat: `c${i}` }));
    const kept = buildMemoryLinks([hub, ...others]).filter((link) => link.a === 0);
    expect(kept.map((link) => link.b)).toEqual([1, 2, 3, 4, 5, 6]);
  });
});

describe("layout and shapes", () => {
  it("puts a single memory at the centre and places the same memories the same way", () => {
    expect(layoutMemories([memory("solo")], [])).toEqual([{ x: 0, y: 0, z: 0 }]);
    const memories = [memory("a", { topics: ["t"] }), memory("b", { topics: ["t"] }), memory("c")];
    const links = buildMemoryLinks(memories);
    expect(layoutMemories(memories, links)).toEqual(layoutMemories(memories, links));
    expect(memoryShape("a", 25)).toEqual(memoryShape("a", 25));
    expect(memoryShape("a", 25).length % 3).toBe(0);
  });

  it.each([
    [2, 220],
    [301, 220],
    [302, 219],
    [803, 31],
    [804, 30],
  ])("%d memories iterate %d times", (count, iterations) => {
    expect(layoutIterations(count)).toBe(iterations);
  });
});

it("shows kinds by confidence and supersession, counts open questions and copies by kind", () => {
  const memories = [
    memory("d", { kind: "decision", confidence: 0.59, text: "Usar Postgres", chat_name: "Base" }),
    memory("q", { kind: "question", superseded: true, text: "¿Qué nube?", chat_name: "Nube" }),
    memory("q2", { kind: "question", text: "¿Cuándo?", chat_name: "Plan" }),
    memory("f", { kind: "fact", text: "Son 3 equipos", chat_name: "Plan" }),
  ];
  expect(memories.map(displayKind)).toEqual(["doubtful", "unused", "question", "fact"]);
  expect(openQuestions(memories).map((m) => m.id)).toEqual(["q2"]);
  expect(memoriesMarkdown(memories)).toBe(
    "## Hecho (1)\n- Son 3 equipos — «Plan»\n\n## Pregunta (1)\n- ¿Cuándo? — «Plan»\n\n## Memoria dudosa (1)\n- Usar Postgres — «Base»\n\n## No se usa (1)\n- ¿Qué nube? — «Nube»",
  );
});
