// Reads a C++ source of the back-end and finds the texts it writes: its string literals (adjacent
// ones joined, as the compiler joins them), leaving out those only compared or looked up (the names
// handed to member lookups and the pieces that suffix and substring tests look for).
export type Written = { text: string; line: number };

const NOT_WRITTEN = new Set(["find_member", "member", "member_path", "find", "starts_with", "ends_with", "ends_with_ignoring_ascii_case", "number_after"]);
// A counted noun is written after its count: "3 líneas".
const COUNTED = new Set(["format_count_with_noun"]);

export function writtenTexts(source: string): Written[] {
  const found: Written[] = [];
  const calls: string[] = [];
  let line = 1;
  let lastWord = "";
  let pending: Written | null = null;
  const settle = () => {
    if (pending && /\p{L}/u.test(pending.text.replace(/\{[^{}]*\}/g, ""))) found.push(pending);
    pending = null;
  };
  for (let at = 0; at < source.length; at += 1) {
    const c = source[at];
    if (c === "\n") {
      line += 1;
      continue;
    }
    if (/\s/.test(c)) continue;
    if (source.startsWith("//", at) || (c === "#" && (at === 0 || source[at - 1] === "\n"))) {
      at = source.indexOf("\n", at) - 1;
      if (at < 0) break;
      continue;
    }
    if (source.startsWith("/*", at)) {
      const end = source.indexOf("*/", at);
      line += source.slice(at, end).split("\n").length - 1;
      at = end + 1;
      continue;
    }
    // a digit separator ("4'000") opens no character literal
    if (c === "'" && /\d/.test(source[at - 1] ?? "")) continue;
    if (c === "'") {
      at = source.indexOf("'", at + (source[at + 1] === "\\" ? 3 : 2));
      continue;
    }
    if (c === '"') {
      let text = "";
      let end = at + 1;
      for (; source[end] !== '"'; end += 1) {
        if (source[end] === "\\") {
          end += 1;
          text += ({ n: "\n", t: "\t" } as Record<string, string>)[source[end]] ?? source[end];
        } else text += source[end];
      }
      const call = calls[calls.length - 1] ?? "";
      if (!NOT_WRITTEN.has(call)) {
        if (pending) pending.text += text;
        else pending = { text: COUNTED.has(call) ? `{} ${text}` : text, line };
      }
      at = end;
      continue;
    }
    settle();
    if (/[\w:]/.test(c)) {
      let end = at;
      while (end < source.length && /[\w:]/.test(source[end])) end += 1;
      lastWord = source.slice(at, end).split("::").pop() ?? "";
      at = end - 1;
      continue;
    }
    if (c === "(") calls.push(lastWord);
    else if (c === ")") calls.pop();
    lastWord = "";
  }
  settle();
  return found;
}
