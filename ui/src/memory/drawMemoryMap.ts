// One frame of the memory map on its canvas: the background and stars, the rays to remembered
// memories, the links, the nodes farthest first, and the core. Returns each node's screen place.
import { displayKind, kindColour, project, seededRandom, type Memory, type MemoryCamera, type MemoryGraph, type Point } from "./memoryRules";

export type Star = { x: number; y: number; r: number };
export const STAR_COUNT = 140;

export function makeStars(): Star[] {
  return Array.from({ length: STAR_COUNT }, (_, i) => {
    const draw = seededRandom(`star${i}`);
    return { x: draw(), y: draw(), r: draw() * 1.2 + 0.2 };
  });
}

type FrameInput = {
  graph: MemoryGraph;
  memories: Memory[];
  selected: number | null;
  questions: boolean;
  neural: boolean;
  camera: MemoryCamera;
  stars: Star[];
};

const ORIGIN: Point = { x: 0, y: 0, z: 0 };

export function drawMemoryFrame(canvas: HTMLCanvasElement, g: CanvasRenderingContext2D, input: FrameInput): Array<{ x: number; y: number }> {
  const { graph, memories, selected, questions, neural, camera, stars } = input;
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  if (canvas.width !== Math.round(w * ratio) || canvas.height !== Math.round(h * ratio)) {
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
  }
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.globalCompositeOperation = "source-over";
  g.globalAlpha = 1;
  const background = g.createRadialGradient(w / 2, h / 2, 0, w / 2, h / 2, 0.7 * Math.max(w, h));
  background.addColorStop(0, "#0d1730");
  background.addColorStop(1, "#050811");
  g.fillStyle = background;
  g.fillRect(0, 0, w, h);
  g.fillStyle = "#ffffff";
  g.globalAlpha = 0.18;
  for (const star of stars) {
    g.beginPath();
    g.arc(star.x * w, star.y * h, star.r, 0, 2 * Math.PI);
    g.fill();
  }

  const places = graph.positions.map((point) => project(point, camera, w, h));
  const core = project(ORIGIN, camera, w, h);
  g.globalCompositeOperation = "lighter";
  const linkedToSelected = new Set<number>();
  if (selected !== null) {
    for (const { a, b } of graph.links) {
      if (a === selected) linkedToSelected.add(b);
      if (b === selected) linkedToSelected.add(a);
    }
  }
  const dimmed = (index: number) =>
    (questions && memories[index].kind !== "question") || (selected !== null && index !== selected && !linkedToSelected.has(index));
  const line = (from: { x: number; y: number }, to: { x: number; y: number }, colour: string, width: number, alpha: number) => {
    g.globalAlpha = alpha;
    g.strokeStyle = colour;
    g.lineWidth = width;
    g.beginPath();
    g.moveTo(from.x, from.y);
    g.lineTo(to.x, to.y);
    g.stroke();
  };

  for (const index of graph.remembered) line(core, places[index], "#8fc4ff", 0.5, dimmed(index) ? 0.015 : 0.05);
  for (const { a, b, weight } of graph.links) {
    if (selected !== null && (a === selected || b === selected)) line(places[a], places[b], "#ffffff", 1.2, 0.55);
    else line(places[a], places[b], kindColour(displayKind(memories[a])), 0.6, dimmed(a) && dimmed(b) ? 0.03 : 0.13 * Math.min(1.6, weight));
  }

  const order = places.map((_, index) => index).sort((x, y) => places[y].depth - places[x].depth);
  for (const index of order) {
    const place = places[index];
    const colour = kindColour(displayKind(memories[index]));
    const a = Math.max(0.25, Math.min(1, 1.1 * place.f - 0.05));
    const o = dimmed(index) ? 0.18 : 1;
    const at = graph.positions[index];
    if (neural) {
      for (const [from, to] of graph.shapes[index]) {
        const start = project({ x: at.x + from.x, y: at.y + from.y, z: at.z + from.z }, camera, w, h);
        const end = project({ x: at.x + to.x, y: at.y + to.y, z: at.z + to.z }, camera, w, h);
        line(start, end, colour, 0.7, 0.55 * a * o);
      }
    }
    const rho = (neural ? 3 : 4) + Math.min(4, 0.6 * graph.degree[index]);
    const radius = rho * place.f * place.S * 3.2 + 2;
    const glow = g.createRadialGradient(place.x, place.y, 0, place.x, place.y, radius);
    glow.addColorStop(0, "#ffffff");
    glow.addColorStop(0.25, colour);
    glow.addColorStop(1, "transparent");
    g.globalAlpha = a * o * (index === selected ? 1 : 0.85);
    g.fillStyle = glow;
    g.beginPath();
    g.arc(place.x, place.y, radius, 0, 2 * Math.PI);
    g.fill();
  }

  const coreRadius = 60 * core.S + 8;
  const light = g.createRadialGradient(core.x, core.y, 0, core.x, core.y, coreRadius);
  light.addColorStop(0, "#fff8e8");
  light.addColorStop(0.2, "#ffe0a066");
  light.addColorStop(1, "transparent");
  g.globalAlpha = memories.length > 0 ? 0.9 : 0.4;
  g.fillStyle = light;
  g.beginPath();
  g.arc(core.x, core.y, coreRadius, 0, 2 * Math.PI);
  g.fill();
  g.globalAlpha = 1;
  g.globalCompositeOperation = "source-over";
  return places.map((place) => ({ x: place.x, y: place.y }));
}
