// What a message imported from another assistant's export carries beside its text: the model that
// wrote the answer, its folded sections (thinking, a tool's call and result, an attachment's text,
// a file named without its bytes) and the images the export did not hold or that were not kept.
import { translateText as t } from "../i18n";
import type { ChatMessage } from "../stores/chat";

type Folded = { kind: string; title: string; text: string };

const KIND_LABELS: Record<string, string> = {
  thinking: "Razonamiento",
  tool_use: "Herramienta",
  tool_result: "Resultado de la herramienta",
  attachment: "Adjunto",
  file: "Adjunto",
};

function foldedOf(message: ChatMessage): Folded[] {
  if (!Array.isArray(message.folded)) return [];
  return message.folded.flatMap((item) => {
    if (!item || typeof item !== "object") return [];
    const { kind, title, text } = item as Record<string, unknown>;
    return typeof kind === "string" ? [{ kind, title: typeof title === "string" ? title : "", text: typeof text === "string" ? text : "" }] : [];
  });
}

/** The model an imported answer names (a turn of KAVRO's own, which carries its verification, names none here). */
export function importedModel(message: ChatMessage): string | undefined {
  return message.role === "assistant" && message.verification === undefined && typeof message.model === "string" && message.model
    ? message.model
    : undefined;
}

export function ImportedParts({ message }: { message: ChatMessage }) {
  const folded = foldedOf(message);
  const missing = typeof message.missing_images === "number" ? message.missing_images : 0;
  const refused = typeof message.refused_images === "number" ? message.refused_images : 0;
  if (folded.length === 0 && missing === 0 && refused === 0) return null;
  return (
    <div className="imported-parts">
      {missing > 0 && (
        <p className="imported-missing">
          {missing === 1 ? t("Esta imagen no venía en la exportación.") : t("{n} imágenes no venían en la exportación.").replace("{n}", String(missing))}
        </p>
      )}
      {refused > 0 && (
        <p className="imported-missing">
          {refused === 1
            ? t("Esta imagen de la exportación no se guardó: no es PNG, JPEG ni WEBP o supera 8 MB.")
            : t("{n} imágenes de la exportación no se guardaron: no son PNG, JPEG ni WEBP o superan 8 MB.").replace("{n}", String(refused))}
        </p>
      )}
      {folded.map((section, index) => {
        const label = t(KIND_LABELS[section.kind] ?? "Adjunto");
        return (
          <details key={index} className={`imported-folded ${section.kind}`}>
            <summary>{section.title ? `${label}: ${section.title}` : label}</summary>
            {section.text ? <pre>{section.text}</pre> : <p>{t("Archivo no incluido en la exportación")}</p>}
          </details>
        );
      })}
    </div>
  );
}
