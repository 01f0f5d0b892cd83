// A small editor for an image attached to the chat: fixed zoom steps, annotation, eraser, crop,
// rotation, resize, a light lift and three steps of undo. The result is saved by the back-end as
// a new PNG; the original file is never written. It opens as a dialog or as a side-panel tab.
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { createPortal } from "react-dom";
import { invokeCommand } from "../../bridge";
import { failureText } from "../../failure";
import { modalLayerOpen, useFocusReturn, useModalLayer } from "../../modalLayer";
import { translateText as t } from "../../i18n";
import { backEndText } from "../../backEndWords";
import { useClosableMenu } from "../../navigation/closableMenu";
import { useResourceTabs } from "../../panel/resourceTabs";
import { canvasPoint, cropArea, DATA_URL_LIMIT, loadedSize, pushUndo, resizeTarget, spanned, type Rect } from "./editorBounds";

export type ImageRecord = { id: string; name?: string; preview?: string; has_source?: boolean; edited?: boolean };

export const OPEN_FAILED = "No se pudo abrir la imagen.";
export const WAIT_UNDO = "Espera a que termine deshacer.";
export const NO_UNDO_FOR_SIZE = "Esta edición no admite deshacer por tamaño; reduce la imagen para continuar.";
export const RESTORE_FAILED = "No se pudo restaurar la edición.";
export const WAIT_LOAD = "Espera a que termine de cargar la imagen.";
export const OVER_LIMIT = "La edición supera el límite de 8 MB. Reduce el tamaño.";
const ZOOMS = [0, 25, 50, 75, 100, 150, 200];

type Tool = "view" | "draw" | "erase" | "crop";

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
function loadedImage(source: string): HTMLImageElement | undefined {
  if (!source) return undefined;
  for (const picture of Array.from(document.images)) {
    if (picture.complete && picture.naturalWidth > 0 && picture.getAttribute("src") === source) return picture;
  }
  return undefined;
}

function context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const context = canvas.getContext("2d");
  if (!context) throw OPEN_FAILED;
  return context;
}

function copyOf(canvas: HTMLCanvasElement): HTMLCanvasElement {
  const scratch = document.createElement("canvas");
  scratch.width = canvas.width;
  scratch.height = canvas.height;
  context2d(scratch).drawImage(canvas, 0, 0);
  return scratch;
}

export function ImageViewer({ chat, image, onClose, panel = false }: { chat: string; image: ImageRecord; onClose: () => void; panel?: boolean }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const frame = useRef<HTMLElement>(null);
  const undo = useRef<string[]>([]);
  // The PNG of the picture as loaded ("" when too long to keep), known once the first change takes
  // its undo snapshot: every change takes one first, so that snapshot is the loaded picture.
  const loadSnapshot = useRef<string | undefined>(undefined);
  const generation = useRef(0);
  const restoring = useRef(false);
  const loaded = useRef(false);
  const start = useRef<{ x: number; y: number } | undefined>(undefined);
  const [undoCount, setUndoCount] = useState(0);
  const [tool, setTool] = useState<Tool>("view");
  const [zoom, setZoom] = useState(0);
  const [edited, setEdited] = useState(!!image.edited);
  const [notice, setNotice] = useState("");
  const [widthText, setWidthText] = useState("1");
  const { open: menu, setOpen: setMenu, props: menuProps } = useClosableMenu<HTMLDivElement>();
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [crop, setCrop] = useState<Rect | undefined>(undefined);
  const [colour, setColour] = useState("#00cfe8");

  const showSize = (node: HTMLCanvasElement) => {
    setSize({ width: node.width, height: node.height });
    setWidthText(String(node.width));
  };

  // The picture is drawn as the editor is laid out, before its first frame: from the thumbnail's
  // own picture when the page already holds it loaded, else once it has loaded and decoded.
  useLayoutEffect(() => {
    const node = canvas.current!;
    generation.current += 1;
    const mine = generation.current;
    restoring.current = false;
    loaded.current = false;
    setEdited(!!image.edited);
    const draw = (picture: HTMLImageElement) => {
      try {
        const fitted = loadedSize(picture.naturalWidth || picture.width, picture.naturalHeight || picture.height);
        node.width = fitted.width;
        node.height = fitted.height;
        context2d(node).drawImage(picture, 0, 0, fitted.width, fitted.height);
        showSize(node);
        setEdited(!!image.edited);
        undo.current = [];
        setUndoCount(0);
        loadSnapshot.current = undefined;
        loaded.current = true;
      } catch {
        setNotice(t(OPEN_FAILED));
      }
    };
    const source = image.preview ?? "";
    const shown = loadedImage(source);
    if (shown) {
      draw(shown);
      return;
    }
    node.width = 1;
    node.height = 1;
    setSize({ width: 0, height: 0 });
    decodeImage(source).then(
      (picture) => generation.current === mine && draw(picture),
      () => generation.current === mine && setNotice(t(OPEN_FAILED)),
    );
  }, [image.id, image.preview]);

  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
  );

  // In the side panel Escape closes the editor too, unless a layer over the page takes it.
  useEffect(() => {
    if (!panel) return;
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && !event.defaultPrevented && !modalLayerOpen() && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose, panel]);

  useEffect(() => {
    if (panel) return;
    const backdrop = document.createElement("div");
    backdrop.className = "image-viewer-backdrop";
    document.body.append(backdrop);
    return () => backdrop.remove();
  }, [panel]);

  // The dialog is a modal layer over the page: shown as the page's modal <dialog>, Escape closes the
  // editor, and as it closes with the focus in it the focus goes back to what opened it (the
  // thumbnail), or to the message box when that is gone. The editor in a panel tab gives the focus
  // back the same way; a tab left for another one keeps the focus where the person put it.
  useModalLayer(frame, { active: !panel, onEscape: onClose });
  useFocusReturn(frame, panel);

  /** Keeps the canvas as it is before a change; refuses while an undo decodes. */
  const takeSnapshot = () => {
    if (restoring.current) throw t(WAIT_UNDO);
    const snapshot = canvas.current!.toDataURL("image/png");
    if (loadSnapshot.current === undefined) loadSnapshot.current = snapshot.length <= DATA_URL_LIMIT ? snapshot : "";
    if (snapshot.length > DATA_URL_LIMIT) {
      setNotice(t(NO_UNDO_FOR_SIZE));
      setEdited(true);
      return;
    }
    undo.current = pushUndo(undo.current, snapshot);
    setUndoCount(undo.current.length);
    setEdited(true);
  };

  const wholeCanvas = (apply: (node: HTMLCanvasElement, scratch: HTMLCanvasElement) => void) => {
    try {
      takeSnapshot();
      const node = canvas.current!;
      const scratch = copyOf(node);
      apply(node, scratch);
      showSize(node);
    } catch (error) {
      setNotice(failureText(error));
    }
  };

  const rotate = () =>
    wholeCanvas((node, scratch) => {
      node.width = scratch.height;
      node.height = scratch.width;
      const context = context2d(node);
      context.translate(node.width, 0);
      context.rotate(Math.PI / 2);
      context.drawImage(scratch, 0, 0);
      context.setTransform(1, 0, 0, 1, 0, 0);
    });

  const resize = () => {
    const node = canvas.current!;
    const target = resizeTarget({ width: node.width, height: node.height }, widthText);
    if (!target) return;
    if ("error" in target) {
      setNotice(t(target.error));
      return;
    }
    wholeCanvas((current, scratch) => {
      current.width = target.width;
      current.height = target.height;
      context2d(current).drawImage(scratch, 0, 0, target.width, target.height);
    });
  };

  const light = () =>
    wholeCanvas((node, scratch) => {
      const context = context2d(node);
      context.clearRect(0, 0, node.width, node.height);
      context.filter = "brightness(1.12) contrast(1.06)";
      context.drawImage(scratch, 0, 0);
      context.filter = "none";
    });

  const restore = () => {
    if (restoring.current || undo.current.length === 0) return;
    const snapshot = undo.current[undo.current.length - 1];
    undo.current = undo.current.slice(0, -1);
    setUndoCount(undo.current.length);
    restoring.current = true;
    const mine = generation.current;
    decodeImage(snapshot).then(
      (picture) => {
        if (generation.current !== mine) return;
        restoring.current = false;
        const node = canvas.current!;
        node.width = picture.naturalWidth || picture.width;
        node.height = picture.naturalHeight || picture.height;
        context2d(node).drawImage(picture, 0, 0);
        showSize(node);
        setEdited(!!image.edited || snapshot !== loadSnapshot.current);
      },
      () => {
        restoring.current = false;
        setNotice(t(RESTORE_FAILED));
      },
    );
  };

  const point = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const node = canvas.current!;
    return canvasPoint({ x: event.clientX, y: event.clientY }, node.getBoundingClientRect(), node);
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (tool === "view") return;
    try {
      takeSnapshot();
      const at = point(event);
      start.current = at;
      event.currentTarget.setPointerCapture?.(event.pointerId);
      const context = context2d(canvas.current!);
      context.beginPath();
      context.moveTo(at.x, at.y);
    } catch (error) {
      setNotice(failureText(error));
    }
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (!start.current) return;
    const at = point(event);
    if (tool === "crop") {
      setCrop(spanned(start.current, at));
      return;
    }
    const context = context2d(canvas.current!);
    context.lineCap = "round";
    context.lineJoin = "round";
    context.globalCompositeOperation = tool === "erase" ? "destination-out" : "source-over";
    context.strokeStyle = colour;
    context.lineWidth = tool === "erase" ? 25 : 5;
    context.lineTo(at.x, at.y);
    context.stroke();
  };
  const onPointerUp = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const area = tool === "crop" ? cropArea(crop) : undefined;
    const node = canvas.current!;
    if (area) {
      const scratch = copyOf(node);
      node.width = area.width;
      node.height = area.height;
      context2d(node).drawImage(scratch, area.x, area.y, area.width, area.height, 0, 0, area.width, area.height);
      showSize(node);
    }
    context2d(node).globalCompositeOperation = "source-over";
    start.current = undefined;
    setCrop(undefined);
    event.currentTarget.releasePointerCapture?.(event.pointerId);
  };
  const onPointerCancel = () => {
    start.current = undefined;
    setCrop(undefined);
  };

  const editedData = (): string => canvas.current!.toDataURL("image/png");

  const act = async (action: "open" | "reveal" | "save") => {
    setMenu(false);
    if (restoring.current || !loaded.current) {
      setNotice(t(WAIT_LOAD));
      return;
    }
    let data: string | null = null;
    if (action === "save" && edited) {
      data = editedData().split(",", 2)[1] ?? "";
      if (data.length > DATA_URL_LIMIT) {
        setNotice(t(OVER_LIMIT));
        return;
      }
    }
    try {
      await invokeCommand("intake_image_action", { id: chat, attachment: image.id, action, data });
      setNotice(t(action === "save" ? "Imagen guardada; original conservado." : "Archivo abierto"));
    } catch (error) {
      setNotice(failureText(error));
    }
  };

  const toPanel = () => {
    if (restoring.current || !loaded.current) return;
    const preview = edited ? editedData() : image.preview ?? "";
    if (preview.length > DATA_URL_LIMIT) {
      setNotice(t(OVER_LIMIT));
      return;
    }
    useResourceTabs.getState().put({
      id: `image-${image.id}`,
      chat,
      title: image.name ?? "",
      kind: "image",
      image: { ...image, preview, edited },
    });
    onClose();
  };

  const name = image.name ?? "";
  const fitHeight = panel ? "65vh" : "70vh";
  const style = zoom === 0 ? { maxWidth: "100%", maxHeight: fitHeight } : { width: `${(size.width * zoom) / 100}px`, maxWidth: "none" };
  const tools: Array<[Tool, string, string]> = [
    ["view", "", "Ver imagen"],
    ["draw", "Anotar", "Anotar"],
    ["erase", "Borrador", "Borrador"],
    ["crop", "Recortar", "Recortar"],
  ];
  const Wrapper = panel ? "section" : "dialog";
  const viewer = (
    <Wrapper
      ref={frame as never}
      className={`image-viewer${panel ? " in-panel" : ""}`}
      aria-label={name}
      {...(panel ? { role: "region" } : { "aria-modal": true })}
    >
      <header className="image-viewer-head">
        <strong>{name}</strong>
        <select aria-label={t("Tamaño de visualización")} value={zoom} onChange={(event) => setZoom(Number(event.target.value))}>
          {ZOOMS.map((step) => (
            <option key={step} value={step}>
              {step === 0 ? t("Encajar") : `${step} %`}
            </option>
          ))}
        </select>
        <div className="image-open" {...menuProps}>
          <button type="button" title={t("Opciones de apertura")} aria-expanded={menu} onClick={() => setMenu(!menu)}>
            {t("Abrir")}
          </button>
          {menu && (
            <div role="menu">
              <button type="button" role="menuitem" disabled={!image.has_source} onClick={() => void act("open")}>
                {t("Aplicación predeterminada · original")}
              </button>
              <button type="button" role="menuitem" disabled={!image.has_source} onClick={() => void act("reveal")}>
                {t("Mostrar original en la carpeta")}
              </button>
              <button type="button" role="menuitem" onClick={() => void act("save")}>
                {t("Guardar como…")}
              </button>
            </div>
          )}
        </div>
        <button type="button" title={t("Descargar imagen")} aria-label={t("Descargar imagen")} onClick={() => void act("save")}>
          ↓
        </button>
        {!panel && (
          <button type="button" onClick={toPanel}>
            ⤢ {t("Abrir en el panel lateral")}
          </button>
        )}
        <button type="button" title={t("Cerrar")} aria-label={t("Cerrar")} onClick={onClose}>
          ×
        </button>
      </header>
      <p className="image-viewer-notice" role="status">
        {backEndText(notice)}
      </p>
      <div className="image-viewer-stage">
        <div className="image-viewer-canvas">
          <canvas
            ref={canvas}
            style={style}
            data-tool={tool}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={onPointerCancel}
          />
          {crop && size.width > 0 && (
            <div
              className="crop-selection"
              style={{
                left: `${(crop.x / size.width) * 100}%`,
                top: `${(crop.y / size.height) * 100}%`,
                width: `${(crop.width / size.width) * 100}%`,
                height: `${(crop.height / size.height) * 100}%`,
              }}
            />
          )}
        </div>
      </div>
      <div className="image-viewer-tools" role="toolbar">
        {tools.slice(0, 2).map(([value, text, title]) => (
          <button key={value} type="button" title={t(title)} aria-label={t(title)} aria-pressed={tool === value} onClick={() => setTool(value)}>
            {text ? (
              t(text)
            ) : (
              <svg viewBox="0 0 24 24" width={16} height={16} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round">
                <circle cx={10} cy={10} r={6} />
                <path d="m15 15 5 5" />
              </svg>
            )}
          </button>
        ))}
        <input type="color" aria-label={t("Color de anotación")} value={colour} onChange={(event) => setColour(event.target.value)} />
        {tools.slice(2).map(([value, text, title]) => (
          <button key={value} type="button" title={t(title)} aria-pressed={tool === value} onClick={() => setTool(value)}>
            {t(text)}
          </button>
        ))}
        <button type="button" title={t("Girar 90 grados")} aria-label={t("Girar 90 grados")} onClick={rotate}>
          ↻
        </button>
        <label>
          {t("Ancho")}
          <input type="number" aria-label={t("Ancho")} min={1} max={4096} value={widthText} onChange={(event) => setWidthText(event.target.value)} />
        </label>
        <button type="button" onClick={resize}>
          {t("Redimensionar")}
        </button>
        <button type="button" onClick={light}>
          {t("Mejorar luz")}
        </button>
        <button type="button" disabled={undoCount === 0} onClick={restore}>
          {t("Deshacer")}
        </button>
      </div>
      <small className="image-viewer-size">
        {size.width} × {size.height} · {t(edited ? "PNG editado sin metadatos del original" : "Original conservado; los cambios se guardan como PNG")}
      </small>
    </Wrapper>
  );
  // The dialog lives at the page's top level, over the backdrop: inside the message that opened it,
  // the message's own clipping and stacking would cut it down and put it under the backdrop.
  return panel ? viewer : createPortal(viewer, document.body);
}
