// The memory map's rules: display kinds, the seeded generator, the links between memories, the
// force layout, the node shapes, the camera's projection and the Markdown copy. The same
// memories always give the same links, places and shapes.
import type { Memory } from "../contract/records";

export type { Memory } from "../contract/records";

export type MemoryMapResult = { memories: Memory[]; pending?: number; failed?: number; exchanges?: number };

export const DISPLAY_KINDS = [
  { id: "decision", label: "Decisión", colour: "#f29b52" },
  { id: "fact", label: "Hecho", colour: "#9fd4ff" },
  { id: "preference", label: "Preferencia", colour: "#6fe0b2" },
  { id: "question", label: "Pregunta", colour: "#b79bff" },
  { id: "doubtful", label: "Memoria dudosa", colour: "#e7d27a" },
  { id: "unused", label: "No se usa", colour: "#5f6b80" },
] as const;

export type DisplayKind = (typeof DISPLAY_KINDS)[number]["id"];

export function displayKind(memory: Pick<Memory, "kind" | "superseded" | "confidence">): DisplayKind {
  if (memory.superseded) return "unused";
  if (memory.confidence < 0.6) return "doubtful";
  return (DISPLAY_KINDS.find((kind) => kind.id === memory.kind)?.id ?? "fact") as DisplayKind;
}

export function kindColour(kind: DisplayKind): string {
  return DISPLAY_KINDS.find((entry) => entry.id === kind)!.colour;
}

export function openQuestions(memories: Memory[]): Memory[] {
  return memories.filter((memory) => memory.kind === "question" && !memory.superseded);
}

export function maturityLabel(count: number): string {
  if (count === 0) return "Sin memorias aún";
  if (count < 25) return "Empezando";
  if (count < 300) return "Tomando forma";
  return "Madura";
}

/** FNV-1a over the seed's UTF-16 units, then xorshift draws in 0..0.99999. */
export function seededRandom(seed: string): () => number {
  let h = 2166136261 >>> 0;
  for (let i = 0; i < seed.length; i += 1) {
    h = (h ^ seed.charCodeAt(i)) >>> 0;
    h = Math.imul(h, 16777619) >>> 0;
  }
  return () => {
    h = (h ^ (h << 13)) >>> 0;
    h = (h ^ (h >>> 17)) >>> 0;
    h = (h ^ (h << 5)) >>> 0;
    return (h % 100000) / 100000;
  };
}

export type MemoryLink = { a: number; b: number; weight: number };
export const MAX_LINKS = 6;
export const MAX_TOPIC_SHARE = 40;

export function normaliseTopic(topic: string): string {
  return topic.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase().trim();
}

export function buildMemoryLinks(memories: Array<Pick<Memory, "topics" | "chat">>): MemoryLink[] {
  const holders = new Map<string, number[]>();
  memories.forEach((memory, index) => {
    for (const topic of new Set((memory.topics ?? []).map(normaliseTopic).filter(Boolean))) {
      const list = holders.get(topic) ?? [];
      list.push(index);
      holders.set(topic, list);
    }
  });
  const weights = new Map<string, MemoryLink>();
  const add = (a: number, b: number, weight: number) => {
    const key = `${a},${b}`;
    const held = weights.get(key);
    if (held) held.weight += weight;
    else weights.set(key, { a, b, weight });
  };
  for (const list of holders.values()) {
    if (list.length > MAX_TOPIC_SHARE) continue;
    for (let i = 0; i < list.length; i += 1) for (let j = i + 1; j < list.length; j += 1) add(list[i], list[j], 1);
  }
  for (let i = 0; i + 1 < memories.length; i += 1) if (memories[i].chat === memories[i + 1].chat) add(i, i + 1, 0.5);
  const sorted = [...weights.values()].sort((x, y) => y.weight - x.weight);
  const degree = new Array<number>(memories.length).fill(0);
  const kept: MemoryLink[] = [];
  for (const link of sorted) {
    if (degree[link.a] >= MAX_LINKS || degree[link.b] >= MAX_LINKS) continue;
    kept.push(link);
    degree[link.a] += 1;
    degree[link.b] += 1;
  }
  return kept;
}

export type Point = { x: number; y: number; z: number };
export const LAYOUT_RADIUS = 320;

export function layoutIterations(count: number): number {
  return Math.max(30, Math.min(220, Math.floor(20_000_000 / (count * count))));
}

export function layoutMemories(memories: Array<Pick<Memory, "id">>, links: MemoryLink[], R = LAYOUT_RADIUS): Point[] {
  const points = memories.map((memory) => {
    const draw = seededRandom(memory.id);
    const u = 2 * draw() - 1;
    const theta = 2 * Math.PI * draw();
    const s = Math.sqrt(1 - u * u);
    const r = R * (0.35 + 0.65 * Math.cbrt(draw()));
    return { x: r * s * Math.cos(theta), y: r * u, z: r * s * Math.sin(theta) };
  });
  const n = points.length;
  if (n < 2) return points.map(() => ({ x: 0, y: 0, z: 0 }));
  const T = layoutIterations(n);
  const k = (1.6 * R) / Math.cbrt(n);
  const fx = new Float64Array(n);
  const fy = new Float64Array(n);
  const fz = new Float64Array(n);
  for (let t = 0; t < T; t += 1) {
    const cooling = 1 - t / T;
    fx.fill(0);
    fy.fill(0);
    fz.fill(0);
    for (let i = 0; i < n; i += 1) {
      const p = points[i];
      for (let j = i + 1; j < n; j += 1) {
        const q = points[j];
        const dx = p.x - q.x;
        const dy = p.y - q.y;
        const dz = p.z - q.z;
        const square = Math.max(25, dx * dx + dy * dy + dz * dz);
        const f = ((k * k) / square / Math.sqrt(square)) * k * 0.05;
        fx[i] += dx * f;
        fy[i] += dy * f;
        fz[i] += dz * f;
        fx[j] -= dx * f;
        fy[j] -= dy * f;
        fz[j] -= dz * f;
      }
    }
    for (const { a, b, weight } of links) {
      const dx = points[a].x - points[b].x;
      const dy = points[a].y - points[b].y;
      const dz = points[a].z - points[b].z;
      const L = Math.max(1, Math.sqrt(dx * dx + dy * dy + dz * dz));
      const s = ((L - k) / L) * 0.08 * Math.min(2, weight);
      fx[a] -= dx * s;
      fy[a] -= dy * s;
      fz[a] -= dz * s;
      fx[b] += dx * s;
      fy[b] += dy * s;
      fz[b] += dz * s;
    }
    for (let i = 0; i < n; i += 1) {
      const p = points[i];
      const D = Math.sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      const g = D > R ? ((D - R) / D) * 0.2 : 0.03;
      const clamp = (v: number) => Math.max(-24, Math.min(24, v));
      p.x += clamp(fx[i] - p.x * g) * cooling;
      p.y += clamp(fy[i] - p.y * g) * cooling;
      p.z += clamp(fz[i] - p.z * g) * cooling;
    }
  }
  return points;
}

export type Segment = [Point, Point];

export function memoryShape(id: string, size: number): Segment[] {
  const draw = seededRandom(`${id}#n`);
  const origin = { x: 0, y: 0, z: 0 };
  const branches = 5 + Math.floor(draw() * 5);
  const segments: Segment[] = [];
  for (let b = 0; b < branches; b += 1) {
    const u = 2 * draw() - 1;
    const theta = 2 * Math.PI * draw();
    const s = Math.sqrt(1 - u * u);
    const o = { x: s * Math.cos(theta), y: u, z: s * Math.sin(theta) };
    const length = size * (0.7 + draw() * 0.9);
    const tip = { x: o.x * length, y: o.y * length, z: o.z * length };
    segments.push([origin, tip]);
    for (let twig = 0; twig < 2; twig += 1) {
      const e = { x: o.x + (draw() - 0.5) * 1.4, y: o.y + (draw() - 0.5) * 1.4, z: o.z + (draw() - 0.5) * 1.4 };
      const m = Math.sqrt(e.x * e.x + e.y * e.y + e.z * e.z) || 1;
      const start = { x: tip.x * (0.45 + draw() * 0.4), y: tip.y * (0.45 + draw() * 0.4), z: tip.z * (0.45 + draw() * 0.4) };
      const end = {
        x: start.x + (e.x / m) * size * (0.3 + draw() * 0.4),
        y: start.y + (e.y / m) * size * (0.3 + draw() * 0.4),
        z: start.z + (e.z / m) * size * (0.3 + draw() * 0.4),
      };
      segments.push([start, end]);
    }
  }
  return segments;
}

export type MemoryCamera = { yaw: number; pitch: number; zoom: number; panX: number; panY: number };
export const HOME_CAMERA: MemoryCamera = { yaw: 0.6, pitch: -0.25, zoom: 1, panX: 0, panY: 0 };

export type Projected = { x: number; y: number; depth: number; f: number; S: number };

export function project(p: Point, camera: MemoryCamera, w: number, h: number): Projected {
  const x1 = p.x * Math.cos(camera.yaw) - p.z * Math.sin(camera.yaw);
  const z1 = p.x * Math.sin(camera.yaw) + p.z * Math.cos(camera.yaw);
  const y2 = p.y * Math.cos(camera.pitch) - z1 * Math.sin(camera.pitch);
  const depth = p.y * Math.sin(camera.pitch) + z1 * Math.cos(camera.pitch);
  const f = 1100 / (1100 + depth);
  const S = (Math.min(w, h) / 900) * camera.zoom;
  return { x: w / 2 + camera.panX + x1 * f * S, y: h / 2 + camera.panY + y2 * f * S, depth, f, S };
}

export function clampZoom(zoom: number): number {
  return Math.max(0.35, Math.min(4, zoom));
}

/** The memories grouped by display kind in table order, with their Spanish labels. */
export function memoriesMarkdown(memories: Memory[]): string {
  const blocks: string[] = [];
  for (const kind of DISPLAY_KINDS) {
    const mine = memories.filter((memory) => displayKind(memory) === kind.id);
    if (mine.length === 0) continue;
    blocks.push([`## ${kind.label} (${mine.length})`, ...mine.map((memory) => `- ${memory.text} — «${memory.chat_name}»`)].join("\n"));
  }
  return blocks.join("\n\n");
}

/** The derived graph of one result, computed once per result. */
export type MemoryGraph = { links: MemoryLink[]; positions: Point[]; remembered: Set<number>; degree: number[]; shapes: Segment[][] };

export function memoryGraph(memories: Memory[]): MemoryGraph {
  const links = buildMemoryLinks(memories);
  const degree = new Array<number>(memories.length).fill(0);
  const remembered = new Set<number>();
  for (const { a, b } of links) {
    degree[a] += 1;
    degree[b] += 1;
    if (memories[a].chat !== memories[b].chat) {
      remembered.add(a);
      remembered.add(b);
    }
  }
  return {
    links,
    positions: layoutMemories(memories, links),
    remembered,
    degree,
    shapes: memories.map((memory, index) => memoryShape(memory.id, 22 + 3 * degree[index])),
  };
}

/** A stored result read defensively: memories with the fields the view draws. */
export function readMemoryResult(value: unknown): MemoryMapResult {
  const record = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
  const memories = (Array.isArray(record.memories) ? record.memories : [])
    .filter((memory): memory is Record<string, unknown> => !!memory && typeof memory === "object")
    .map((memory) => ({
      id: String(memory.id ?? ""),
      text: String(memory.text ?? ""),
      kind: String(memory.kind ?? ""),
      topics: Array.isArray(memory.topics) ? memory.topics.filter((topic): topic is string => typeof topic === "string") : [],
      confidence: typeof memory.confidence === "number" ? memory.confidence : 1,
      superseded: memory.superseded === true,
      chat: String(memory.chat ?? ""),
      chat_name: String(memory.chat_name ?? ""),
      time: typeof memory.time === "number" ? memory.time : 0,
    }));
  const count = (field: unknown) => (typeof field === "number" ? field : undefined);
  return { memories, pending: count(record.pending), failed: count(record.failed), exchanges: count(record.exchanges) };
}
