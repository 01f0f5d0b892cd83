// The memory map: the back-end's memories drawn as a slowly turning constellation that the person
// can turn, move and zoom, read memory by memory, and copy as Markdown.
import { useEffect, useMemo, useRef, useState, type PointerEvent, type WheelEvent } from "react";
import { invokeCommand } from "../bridge";
import { failureText } from "../failure";
import { translateText as t } from "../i18n";
import { useModalLayer } from "../modalLayer";
import { dateText } from "../formats";
import { setMemoryMapOpen, useMemoryMapOpen } from "../navigation/memoryMapOpen";
import {
  DISPLAY_KINDS,
  HOME_CAMERA,
  clampZoom,
  displayKind,
  kindColour,
  maturityLabel,
  memoriesMarkdown,
  memoryGraph,
  openQuestions,
  readMemoryResult,
  type MemoryCamera,
  type MemoryMapResult,
} from "./memoryRules";
import { drawMemoryFrame, makeStars } from "./drawMemoryMap";
import "./memory.css";

const COPIED_MS = 1600;
const IDLE_BEFORE_TURNING_MS = 4000;

/** Kept while the window lives: the result, camera, modes and selection. */
const held = {
  result: undefined as MemoryMapResult | undefined,
  camera: { ...HOME_CAMERA } as MemoryCamera,
  selected: null as number | null,
  questions: false,
  neural: true,
};

function readingStatus(pending: number): string {
  return `${t("Leyendo")} ${pending} ${t(pending === 1 ? "chat nuevo…" : "chats nuevos…")}`;
}

/** Loads the map, and reads the pending chats into it; answers after `live()` turns false are dropped. */
export async function loadMemoryMap(live: () => boolean, show: (result: MemoryMapResult) => void, status: (text: string) => void) {
  status(t("Abriendo tu memoria…"));
  try {
    const first = readMemoryResult(await invokeCommand("vertex_memory_map", { refresh: false }));
    if (!live()) return;
    show(first);
    if (!first.pending) {
      status("");
      return;
    }
    status(readingStatus(first.pending));
    const read = readMemoryResult(await invokeCommand("vertex_memory_map", { refresh: true }));
    if (!live()) return;
    show(read);
    status(read.failed ? t("Algunos chats no se pudieron leer; se reintentará al volver a abrir.") : "");
  } catch (error) {
    if (live()) status(failureText(error));
  }
}

export function MemoryMap() {
  const open = useMemoryMapOpen((state) => state.open);
  return open ? <MemoryMapLayer /> : null;
}

function MemoryMapLayer() {
  const [result, setResult] = useState(held.result);
  const [status, setStatus] = useState("");
  const [selected, setSelectedState] = useState(held.selected);
  const [questions, setQuestionsState] = useState(held.questions);
  const [neural, setNeuralState] = useState(held.neural);
  const [copied, setCopied] = useState(false);
  const layer = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const pointers = useRef(new Map<number, { x: number; y: number }>());
  const moved = useRef(0);
  const lastInteraction = useRef(Date.now());
  const screen = useRef<Array<{ x: number; y: number }>>([]);

  const setSelected = (value: number | null) => setSelectedState((held.selected = value));
  const setQuestions = (value: boolean) => setQuestionsState((held.questions = value));
  const setNeural = (value: boolean) => setNeuralState((held.neural = value));
  const close = () => setMemoryMapOpen(false);

  const memories = result?.memories ?? [];
  const graph = useMemo(() => memoryGraph(memories), [result]);
  const questionList = openQuestions(memories);

  // The focus goes into the layer as it opens, stays among its controls, and goes back to what
  // opened it as it closes (also after a press on the canvas left it on the page's body).
  useModalLayer(layer, { onEscape: close, initialFocus: layer });

  useEffect(() => {
    let live = true;
    void loadMemoryMap(
      () => live,
      (next) => setResult((held.result = next)),
      setStatus,
    );
    return () => {
      live = false;
    };
  }, []);

  // The drawing loop, from opening to closing.
  const view = useRef({ graph, memories, selected, questions, neural });
  view.current = { graph, memories, selected, questions, neural };
  useEffect(() => {
    const node = canvas.current;
    const context = node?.getContext?.("2d");
    if (!node || !context) return;
    const stars = makeStars();
    const reduced = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;
    let frame = requestAnimationFrame(function draw() {
      if (Date.now() - lastInteraction.current > IDLE_BEFORE_TURNING_MS && !reduced?.matches) held.camera.yaw += 0.0012;
      screen.current = drawMemoryFrame(node, context, { ...view.current, camera: held.camera, stars });
      frame = requestAnimationFrame(draw);
    });
    return () => cancelAnimationFrame(frame);
  }, []);

  const onPointerDown = (event: PointerEvent<HTMLCanvasElement>) => {
    event.currentTarget.setPointerCapture?.(event.pointerId);
    pointers.current.set(event.pointerId, { x: event.clientX, y: event.clientY });
    moved.current = 0;
    lastInteraction.current = Date.now();
  };
  const onPointerMove = (event: PointerEvent<HTMLCanvasElement>) => {
    const before = pointers.current.get(event.pointerId);
    if (!before) return;
    lastInteraction.current = Date.now();
    const camera = held.camera;
    if (pointers.current.size >= 2) {
      const [first, second] = [...pointers.current.entries()].map(([id, point]) => (id === event.pointerId ? { x: event.clientX, y: event.clientY } : point));
      const [oldFirst, oldSecond] = [...pointers.current.values()];
      const old = Math.hypot(oldFirst.x - oldSecond.x, oldFirst.y - oldSecond.y);
      const now = Math.hypot(first.x - second.x, first.y - second.y);
      if (old > 0) camera.zoom = clampZoom((camera.zoom * now) / old);
      moved.current += 10;
    } else {
      const dx = event.clientX - before.x;
      const dy = event.clientY - before.y;
      moved.current += Math.abs(dx) + Math.abs(dy);
      if (event.shiftKey) {
        camera.panX += dx;
        camera.panY += dy;
      } else {
        camera.yaw += 0.006 * dx;
        camera.pitch = Math.max(-1.4, Math.min(1.4, camera.pitch + 0.006 * dy));
      }
    }
    pointers.current.set(event.pointerId, { x: event.clientX, y: event.clientY });
  };
  const onPointerUp = (event: PointerEvent<HTMLCanvasElement>) => {
    pointers.current.delete(event.pointerId);
    if (moved.current > 5) return;
    const box = event.currentTarget.getBoundingClientRect();
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    let nearest: number | null = null;
    let best = 16;
    screen.current.forEach((point, index) => {
      const distance = Math.hypot(point.x - x, point.y - y);
      if (distance < best) {
        best = distance;
        nearest = index;
      }
    });
    setSelected(nearest);
  };
  const onWheel = (event: WheelEvent<HTMLCanvasElement>) => {
    lastInteraction.current = Date.now();
    held.camera.zoom = clampZoom(held.camera.zoom * (event.deltaY < 0 ? 1.1 : 0.9));
  };
  const copy = () => {
    navigator.clipboard
      ?.writeText(memoriesMarkdown(memories))
      .then(() => {
        setCopied(true);
        setTimeout(() => setCopied(false), COPIED_MS);
      })
      .catch(() => undefined);
  };

  const chosen = selected !== null ? memories[selected] : undefined;
  const linked = selected === null ? [] : graph.links.filter((link) => link.a === selected || link.b === selected).map((link) => (link.a === selected ? link.b : link.a));
  return (
    <div ref={layer} className="memory-map" role="dialog" aria-modal="true" aria-label={t("Mapa de memoria")} tabIndex={-1}>
      <header className="memory-head">
        <div>
          <h2>{t("Mapa de memoria")}</h2>
          {result && (
            <p className="memory-summary">
              {t(maturityLabel(memories.length))} · {memories.length} {t("memorias")} · {graph.remembered.size} {t("recordadas")} · {graph.links.length}{" "}
              {t("enlaces")} · {t("sacadas de")} {result.exchanges ?? 0} {t("intercambios")}
              {status && ` · ${status}`}
            </p>
          )}
          {!result && status && <p className="memory-summary">{status}</p>}
          <ul className="memory-legend">
            {DISPLAY_KINDS.map((kind) => (
              <li key={kind.id}>
                <span style={{ color: kind.colour }}>✶</span> {t(kind.label)}
              </li>
            ))}
          </ul>
        </div>
        <div className="memory-actions">
          <button type="button" aria-pressed={questions} title={t("Preguntas que quedaron abiertas")} disabled={questionList.length === 0} onClick={() => {
            setQuestions(!questions);
            setSelected(null);
          }}>
            {t("Preguntar")} · {questionList.length}
          </button>
          <button type="button" aria-pressed={neural} onClick={() => setNeural(!neural)}>
            ✶ Neural
          </button>
          <button type="button" onClick={() => {
            held.camera = { ...HOME_CAMERA };
            setSelected(null);
            setQuestions(false);
          }}>
            {t("Centrar")}
          </button>
          <button type="button" aria-label={t("Copiar memorias")} title={t(copied ? "Copiado" : "Copiar memorias")} disabled={memories.length === 0} onClick={copy}>
            {copied ? "✓" : "⧉"}
          </button>
          <span className="memory-divider" />
          <button type="button" aria-label={t("Cerrar")} title={t("Cerrar")} onClick={close}>
            ✕
          </button>
        </div>
      </header>
      <canvas
        ref={canvas}
        className="memory-canvas"
        aria-label={t("Mapa de memoria")}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={(event) => pointers.current.delete(event.pointerId)}
        onWheel={onWheel}
      />
      {result && memories.length === 0 && !status && (
        <p className="memory-empty">{t("Aún no hay memorias. Se forman a partir de tus chats: decisiones, datos, preferencias y preguntas abiertas.")}</p>
      )}
      {questions && (
        <section className="memory-card">
          <h3>{t("Preguntas abiertas")}</h3>
          <ol>
            {questionList.map((memory) => (
              <li key={memory.id}>
                <button type="button" onClick={() => {
                  setSelected(memories.indexOf(memory));
                  setQuestions(false);
                }}>
                  {memory.text}
                </button>
                <small>{memory.chat_name}</small>
              </li>
            ))}
          </ol>
        </section>
      )}
      {chosen && selected !== null && (
        <section className="memory-card">
          <p>
            <span style={{ color: kindColour(displayKind(chosen)) }}>
              ✶ {t(DISPLAY_KINDS.find((kind) => kind.id === displayKind(chosen))!.label)}
            </span>
            {graph.remembered.has(selected) && ` · ${t("recordada en otros chats")}`}
          </p>
          <h3>{chosen.text}</h3>
          <dl>
            <dt>{t("De")}</dt>
            <dd>
              «{chosen.chat_name}»{chosen.time !== 0 && ` · ${dateText(chosen.time)}`}
            </dd>
            <dt>{t("Confianza")}</dt>
            <dd>{Math.round(100 * chosen.confidence)} %</dd>
            {chosen.topics.length > 0 && (
              <>
                <dt>{t("Temas")}</dt>
                <dd>{chosen.topics.join(" · ")}</dd>
              </>
            )}
          </dl>
          {linked.length > 0 && (
            <div className="memory-linked">
              <h4>{t("Enlazada con")}</h4>
              {linked.map((index) => (
                <button key={index} type="button" onClick={() => setSelected(index)}>
                  {memories[index].text}
                </button>
              ))}
            </div>
          )}
          <button type="button" onClick={() => setSelected(null)}>
            {t("Cerrar")}
          </button>
        </section>
      )}
      <footer className="memory-hints">
        <span>
          {t("Arrastrar")} {t("girar")}
        </span>
        <span>
          ⇧ + {t("Arrastrar")} {t("mover")}
        </span>
        <span>
          {t("Pellizcar o rueda")} {t("acercar")}
        </span>
        <span>
          {t("Clic")} {t("leer una memoria")}
        </span>
        <span>{t("Solo de tus chats activos. La memoria no concede permisos.")}</span>
      </footer>
    </div>
  );
}
