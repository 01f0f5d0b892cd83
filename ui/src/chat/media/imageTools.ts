// The image editor's tools, in the order its toolbar shows them: the pointer's tools, the
// annotation colour, the whole-picture changes with the width a resize goes to, and undo; and the
// choices of its open menu. Texts are catalogue keys; a glyph is shown as it stands. A `title` is
// the button's tooltip, a `label` its accessible name where its face does not give one.
import { textKey } from "../../i18n";
import type { ImageAction, Tool } from "./useImageEditor";

export type ToolFace = { text: string } | { glyph: string } | { icon: "magnifier" };

export type ToolbarEntry =
  /** A tool the pointer holds on the canvas, pressed while it is the one in hand. */
  | { kind: "tool"; tool: Tool; face: ToolFace; title: string; label?: string }
  /** A change of the whole picture; `needsUndo` when it has nothing to do without an undo step. */
  | { kind: "change"; change: "rotate" | "resize" | "light" | "restore"; face: ToolFace; title?: string; label?: string; needsUndo?: boolean }
  /** The annotation colour. */
  | { kind: "colour"; label: string }
  /** The width a resize goes to. */
  | { kind: "width"; label: string };

export const TOOLBAR: readonly ToolbarEntry[] = [
  { kind: "tool", tool: "view", face: { icon: "magnifier" }, title: textKey("Ver imagen"), label: textKey("Ver imagen") },
  { kind: "tool", tool: "draw", face: { text: textKey("Anotar") }, title: textKey("Anotar"), label: textKey("Anotar") },
  { kind: "colour", label: textKey("Color de anotación") },
  { kind: "tool", tool: "erase", face: { text: textKey("Borrador") }, title: textKey("Borrador") },
  { kind: "tool", tool: "crop", face: { text: textKey("Recortar") }, title: textKey("Recortar") },
  { kind: "change", change: "rotate", face: { glyph: "↻" }, title: textKey("Girar 90 grados"), label: textKey("Girar 90 grados") },
  { kind: "width", label: textKey("Ancho") },
  { kind: "change", change: "resize", face: { text: textKey("Redimensionar") } },
  { kind: "change", change: "light", face: { text: textKey("Mejorar luz") } },
  { kind: "change", change: "restore", face: { text: textKey("Deshacer") }, needsUndo: true },
];

/** The open menu's choices; `needsSource` when the choice acts on the original file. */
export const OPEN_CHOICES: readonly { action: ImageAction; text: string; needsSource: boolean }[] = [
  { action: "open", text: textKey("Aplicación predeterminada · original"), needsSource: true },
  { action: "reveal", text: textKey("Mostrar original en la carpeta"), needsSource: true },
  { action: "save", text: textKey("Guardar como…"), needsSource: false },
];
