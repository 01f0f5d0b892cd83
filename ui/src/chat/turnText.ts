// An answer the back-end wrote itself (a partial delivery, a stopped research's document, a fixed
// reply) as a person reads it: whole when the catalogue knows it, else line by line when it opens
// with one of the back-end's own lines. The model's own answers and the lines the catalogue does
// not know (a document's text, a file name) show as written.
import { currentLocale, translateText } from "../i18n";
import { translatePhrase } from "../phrases";
import { DOCUMENT_HEADINGS } from "../activity/researchTexts";

// A line's Markdown mark (a heading, a list item, a quote) and its text.
const MARKED_LINE = /^(\s*(?:#{1,6} |[-*] |> )?)(.*)$/s;

/** The line in the interface's language when the catalogue knows its text, its mark kept. */
function ownLine(line: string): string | undefined {
  const [, mark, text] = MARKED_LINE.exec(line) ?? ["", "", line];
  if (!text.trim()) return undefined;
  const rendered = translatePhrase(text);
  return rendered !== text ? mark + rendered : undefined;
}

export function turnText(text: string): string {
  if (currentLocale() === "es") return text;
  const whole = translateText(text);
  if (whole !== text) return whole;
  const lines = text.split("\n");
  const opening = lines.find((line) => line.trim() !== "");
  if (opening === undefined || ownLine(opening) === undefined) return text;
  return lines.map((line) => ownLine(line) ?? line).join("\n");
}

const HEADING = /^(#{1,6} )(.+)$/;

/** A document's title as shown: a title the back-end gives its own documents in the interface's
 * language; any other title (a file's name, the model's heading) as given. */
export function documentTitle(title: string): string {
  return DOCUMENT_HEADINGS.has(title) ? translateText(title) : title;
}

/** A document the back-end wrote as the panel shows it: the headings it writes itself (a partial
 * document's title, the pages consulted, the findings kept) in the interface's language; the text
 * of the document as written. */
export function documentHeadings(text: string): string {
  if (currentLocale() === "es") return text;
  return text
    .split("\n")
    .map((line) => {
      const [, mark, heading] = HEADING.exec(line) ?? [];
      return mark ? mark + documentTitle(heading) : line;
    })
    .join("\n");
}
