// The image editor's pictures: loaded and decoded from an address, found already loaded on the
// page, and copied from the canvas before a change draws over it.
export const OPEN_FAILED = "No se pudo abrir la imagen.";

/**
 * The picture at `source`, loaded and decoded: its pixels are decoded away from the page's thread
 * (`decode`), so drawing it is a copy and the page stays free meanwhile.
 */
export function decodeImage(source: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      if (typeof image.decode !== "function") resolve(image);
      else image.decode().then(() => resolve(image), () => resolve(image));
    };
    image.onerror = () => reject(new Error(OPEN_FAILED));
    image.src = source;
  });
}

/**
 * The page's own picture at `source` when one is already loaded (the thumbnail that opened the
 * editor): drawing it needs no second load of its address.
 */
export function loadedImage(source: string): HTMLImageElement | undefined {
  if (!source) return undefined;
  for (const picture of Array.from(document.images)) {
    if (picture.complete && picture.naturalWidth > 0 && picture.getAttribute("src") === source) return picture;
  }
  return undefined;
}

export function context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const context = canvas.getContext("2d");
  if (!context) throw OPEN_FAILED;
  return context;
}

export function copyOf(canvas: HTMLCanvasElement): HTMLCanvasElement {
  const scratch = document.createElement("canvas");
  scratch.width = canvas.width;
  scratch.height = canvas.height;
  context2d(scratch).drawImage(canvas, 0, 0);
  return scratch;
}
