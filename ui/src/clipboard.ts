// The page's one way of writing text to the system clipboard, behind every copy button (a
// message's "Copiar", a code block's); tests give their own.
export const clipboard = {
  write: (text: string): Promise<void> => navigator.clipboard.writeText(text),
};
