// Which link targets stay live in rendered text: https, local files and relative references.
// The Markdown parser writes a backslash in a destination as %5C; a drive path keeps its own form.
export function filterAddress(raw: string): string {
  const address = /^[A-Za-z]:%5C/i.test(raw) ? raw.replace(/%5C/gi, "\\") : raw;
  if (address.startsWith("https://") || address.startsWith("file:///")) return address;
  if (/^[A-Za-z]:[\\/]/.test(address)) return address;
  if (!address.includes(":")) return address;
  return "";
}
