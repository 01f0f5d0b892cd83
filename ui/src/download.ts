// A file offered to the person: a temporary object address clicked as a download and released a
// second later. The shell asks where to save it.
export const RELEASE_MS = 1000;

export function offerDownload(name: string, text: string, type = "application/json"): void {
  const address = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = address;
  link.download = name;
  link.rel = "noopener";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), RELEASE_MS);
}
