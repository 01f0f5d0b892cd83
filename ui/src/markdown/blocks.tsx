// Fenced blocks drawn instead of shown as code: `chart` (a bar or line chart as inline SVG) and
// `flow` (a row of numbered steps). A block whose JSON has not fully arrived shows a waiting note.
import { translateText as t } from "../i18n";
import { numberText } from "../formats";

export type ChartSpec = { title: string; kind: "line" | "bar"; labels: string[]; values: number[]; unit: string };
export type FlowSpec = { title: string; steps: Array<{ label: string; detail: string }> };

const asText = (value: unknown): string => (value ? String(value) : "");

function parseObject(source: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(source);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function parseChartSpec(source: string): ChartSpec | null {
  const object = parseObject(source);
  if (!object) return null;
  const { labels = [], values = [] } = object;
  if (!Array.isArray(labels) || !Array.isArray(values)) return null;
  const numbers = values.map((value) => Number(value));
  if (numbers.length === 0 || labels.length !== numbers.length || !numbers.every(Number.isFinite)) return null;
  return {
    title: asText(object.title),
    kind: object.kind === "line" ? "line" : "bar",
    labels: labels.map((label) => String(label)),
    values: numbers,
    unit: asText(object.unit),
  };
}

export function parseFlowSpec(source: string): FlowSpec | null {
  const object = parseObject(source);
  if (!object) return null;
  const { steps = [] } = object;
  if (!Array.isArray(steps) || steps.some((step) => step === null)) return null;
  const kept = steps
    .map((step) => {
      const record = typeof step === "object" ? (step as Record<string, unknown>) : {};
      return { label: asText(record.label), detail: asText(record.detail) };
    })
    .filter((step) => step.label !== "");
  return kept.length > 0 ? { title: asText(object.title), steps: kept } : null;
}

export function isIncompleteBlock(source: string): boolean {
  const trimmed = source.trim();
  return trimmed.startsWith("{") && !trimmed.endsWith("}");
}

export function formatChartValue(value: number): string {
  if (Math.abs(value) >= 1000) return numberText(value);
  return String(Math.round(value * 100) / 100);
}

function Pending({ text }: { text: string }) {
  return <div className="chart-pending">{t(text)}</div>;
}

function LineChart({ spec, lo, range }: { spec: ChartSpec; lo: number; range: number }) {
  const n = spec.values.length;
  const x = (i: number) => 34 + (i * 552) / Math.max(1, n - 1);
  const y = (v: number) => 206 - ((v - lo) / range) * 172;
  const points = spec.values.map((v, i) => `${x(i)},${y(v)}`).join(" ");
  return (
    <>
      <line className="chart-axis" x1={34} y1={y(lo)} x2={586} y2={y(lo)} />
      <polyline className="chart-line" points={points} fill="none" />
      {spec.values.map((v, i) => (
        <g key={i}>
          <circle className="chart-dot" cx={x(i)} cy={y(v)} r={3.5} />
          <text className="chart-value" x={x(i)} y={y(v) - 9} textAnchor="middle">
            {formatChartValue(v)}
          </text>
          <text className="chart-label" x={x(i)} y={228} textAnchor="middle">
            {spec.labels[i].slice(0, 14)}
          </text>
        </g>
      ))}
    </>
  );
}

function BarChart({ spec, lo, range }: { spec: ChartSpec; lo: number; range: number }) {
  const z = 150 + ((0 - lo) / range) * 400;
  return (
    <>
      {spec.values.map((v, i) => {
        const r = i * 34 + 4;
        const p = 150 + ((v - lo) / range) * 400;
        return (
          <g key={i}>
            <text className="chart-label" x={140} y={r + 17} textAnchor="end">
              {spec.labels[i].slice(0, 24)}
            </text>
            <rect className="chart-bar" x={Math.min(z, p)} y={r + 4} width={Math.max(1, Math.abs(p - z))} height={22} rx={3} />
            <text className="chart-value" x={Math.max(z, p) + 8} y={r + 17}>
              {formatChartValue(v)}
            </text>
          </g>
        );
      })}
    </>
  );
}

export function ChartBlock({ source }: { source: string }) {
  const spec = parseChartSpec(source);
  if (!spec) return isIncompleteBlock(source) ? <Pending text="Preparando la gráfica…" /> : <pre>{source}</pre>;
  const hi = Math.max(...spec.values, 0);
  const lo = Math.min(...spec.values, 0);
  const range = hi - lo || 1;
  const height = spec.kind === "line" ? 240 : spec.values.length * 34 + 8;
  return (
    <figure className="inline-chart">
      {spec.title && (
        <figcaption>
          {spec.title}
          {spec.unit && <small> · {spec.unit}</small>}
        </figcaption>
      )}
      <svg role="img" aria-label={spec.title || t("Gráfica")} viewBox={`0 0 620 ${height}`}>
        {spec.kind === "line" ? <LineChart spec={spec} lo={lo} range={range} /> : <BarChart spec={spec} lo={lo} range={range} />}
      </svg>
    </figure>
  );
}

export function FlowBlock({ source }: { source: string }) {
  const spec = parseFlowSpec(source);
  if (!spec) return isIncompleteBlock(source) ? <Pending text="Preparando el diagrama…" /> : <pre>{source}</pre>;
  return (
    <figure className="flow-diagram">
      {spec.title && <figcaption>{spec.title}</figcaption>}
      <ol>
        {spec.steps.map((step, index) => (
          <li key={index}>
            <small>{index + 1}</small>
            <strong>{step.label}</strong>
            {step.detail && <span>{step.detail}</span>}
          </li>
        ))}
      </ol>
    </figure>
  );
}
