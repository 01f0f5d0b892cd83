// The image editor's state and its changes: the picture drawn on the canvas as it loads, the tool
// in hand and what the pointer does with it, the whole-picture changes (turn, resize, light), three
// steps of undo, and what the editor hands on (a save, an open, the side panel).
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { invokeCommand } from "../../bridge";
import { failureText } from "../../failure";
import { translateText as t } from "../../i18n";
import { useResourceTabs } from "../../sidePanel/resourceTabs";
import { canvasPoint, cropArea, DATA_URL_LIMIT, loadedSize, pushUndo, resizeTarget, spanned, type Rect } from "./editorBounds";
import { context2d, copyOf, decodeImage, loadedImage, OPEN_FAILED } from "./editorCanvas";

export type ImageRecord = { id: string; name?: string; preview?: string; has_source?: boolean; edited?: boolean };

export const WAIT_UNDO = "Espera a que termine deshacer.";
export const NO_UNDO_FOR_SIZE = "Esta edición no admite deshacer por tamaño; reduce la imagen para continuar.";
export const RESTORE_FAILED = "No se pudo restaurar la edición.";
export const WAIT_LOAD = "Espera a que termine de cargar la imagen.";
export const OVER_LIMIT = "La edición supera el límite de 8 MB. Reduce el tamaño.";

/** What the pointer does on the canvas: nothing, draw, erase or select a crop. */
export type Tool = "view" | "draw" | "erase" | "crop";
/** What the editor does with its picture: open the original, show it in its folder, or save. */
export type ImageAction = "open" | "reveal" | "save";

/**
 * The editor of `image` from chat `chat`: its canvas (to be drawn into the page), the state shown
 * around it, and its changes. `onClose` closes the editor once its picture moves to the side panel.
 */
export function useImageEditor(chat: string, image: ImageRecord, onClose: () => void) {
  const canvas = useRef<HTMLCanvasElement>(null);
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

  const act = async (action: ImageAction) => {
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

  return {
    canvas,
    pointer: { onPointerDown, onPointerMove, onPointerUp, onPointerCancel },
    tool,
    setTool,
    zoom,
    setZoom,
    colour,
    setColour,
    widthText,
    setWidthText,
    size,
    crop,
    edited,
    notice,
    undoCount,
    rotate,
    resize,
    light,
    restore,
    act,
    toPanel,
  };
}

export type ImageEditor = ReturnType<typeof useImageEditor>;
