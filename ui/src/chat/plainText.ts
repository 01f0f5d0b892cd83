// A message's Markdown as the plain text a tooltip shows: the marks of headings, emphasis, code,
// links, lists, quotes, tables and formulas taken away, white space run together.

const BLOCK_MARKS: Array<[RegExp, string]> = [
  [/^\s{0,3}(```|~~~).*$/gm, ""], // code fences
  [/^ {0,3}#{1,6}[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/gm, "$1"], // headings, closing marks too
  [/^ {0,3}#{1,6}[ \t]*$/gm, ""],
  [/^\s{0,3}>\s?/gm, ""], // quotes
  [/^\s*([-*+]|\d{1,9}[.)])\s+(\[[ xX]\]\s+)?/gm, ""], // list items and task boxes
  [/^\s*\|?\s*:?-{2,}:?\s*(\|\s*:?-{2,}:?\s*)*\|?\s*$/gm, ""], // table separator rows
  [/^\s{0,3}([-*_])(\s*\1){2,}\s*$/gm, ""], // rules
];

const INLINE_MARKS: Array<[RegExp, string]> = [
  [/!\[([^\]]*)\]\([^)]*\)/g, "$1"], // images: their text
  [/\[([^\]]+)\]\([^)]*\)/g, "$1"], // links: their label
  [/\[([^\]]+)\]\[[^\]]*\]/g, "$1"],
  [/<\/?[A-Za-z][^>]*>/g, ""], // tags
  [/(`+)(?!`)([\s\S]*?[^`])\1(?!`)/g, "$2"], // code
  [/(\*\*|__)(?=\S)([\s\S]*?\S)\1/g, "$2"], // strong
  [/(?<![A-Za-z0-9])(\*|_)(?=\S)([\s\S]*?\S)\1(?![A-Za-z0-9])/g, "$2"], // emphasis
  [/~~(?=\S)([\s\S]*?\S)~~/g, "$1"], // struck out
  [/\$\$?([^$]+)\$\$?/g, "$1"], // formulas: their source
  [/\s*\|\s*/g, " "], // table cells
];

/** The plain text of `markdown`, cut to its first `limit` characters. */
export function markdownPlainText(markdown: string, limit = Infinity): string {
  let text = markdown;
  for (const [mark, by] of BLOCK_MARKS) text = text.replace(mark, by);
  for (const [mark, by] of INLINE_MARKS) text = text.replace(mark, by);
  const plain = text.replace(/\s+/g, " ").trim();
  const characters = Array.from(plain);
  return characters.length > limit ? characters.slice(0, limit).join("") : plain;
}
