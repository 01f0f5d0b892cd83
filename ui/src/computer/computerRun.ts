// The computer-use run as a window sees it: the "kavro-computer" events folded into one record.
import { textKey } from "../i18n";

export type ComputerLogEntry = { step: number; kind: "think" | "act"; text: string };
export type ComputerRunView = {
  run: number;
  goal: string;
  step: number;
  now: string;
  thumb: string;
  log: ComputerLogEntry[];
  confirm: string | null;
  end: { phase: string; text: string } | null;
};

export const LOG_LIMIT = 200;
export const END_LABELS: Record<string, string> = { done: textKey("Listo"), stopped: textKey("Detenido"), error: textKey("No pude terminar") };

export const EXAMPLE_GOALS = [
  textKey("Abre Kdenlive y arma un video con las fotos más recientes de la carpeta Imágenes"),
  textKey("Abre el gestor de archivos y ordena las descargas de esta semana en carpetas por tipo"),
  textKey("Abre LibreOffice Calc y crea una tabla de gastos del mes con totales por categoría"),
];

const text = (value: unknown) => (typeof value === "string" ? value : "");
const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function reduceComputerEvent(record: ComputerRunView | undefined, payload: unknown): ComputerRunView {
  const event = (payload && typeof payload === "object" ? payload : {}) as Record<string, unknown>;
  const run = number(event.run);
  const phase = text(event.phase);
  const base: ComputerRunView =
    record && record.run === run
      ? record
      : { run, goal: phase === "start" ? text(event.goal) : "", step: 0, now: textKey("Preparando…"), thumb: "", log: [], confirm: null, end: null };
  const append = (entry: ComputerLogEntry) => [...base.log, entry].slice(-LOG_LIMIT);
  switch (phase) {
    case "start":
      return { ...base, goal: text(event.goal), now: textKey("Miro tu pantalla…") };
    case "think":
      return { ...base, step: number(event.step), now: text(event.text), log: append({ step: number(event.step), kind: "think", text: text(event.text) }) };
    case "act":
      return {
        ...base,
        step: number(event.step),
        now: text(event.label),
        confirm: null,
        log: append({ step: number(event.step), kind: "act", text: text(event.label) }),
      };
    case "see":
      return text(event.thumb) ? { ...base, thumb: text(event.thumb) } : base;
    case "confirm":
      return { ...base, confirm: text(event.text), now: textKey("Espero tu confirmación") };
    default:
      return { ...base, confirm: null, end: { phase, text: text(event.text) }, now: text(event.text) };
  }
}
