// A small editor for an image attached to the chat: fixed zoom steps, annotation, eraser, crop,
// rotation, resize, a light lift and three steps of undo. The result is saved by the back-end as
// a new PNG; the original file is never written. It opens as a dialog or as a side-panel tab.
// The editor's state and changes are useImageEditor's, its tools are listed in imageTools; this
// draws them.
import { useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { modalLayerOpen, useFocusReturn, useModalLayer } from "../../modalLayer";
import { translateText as t } from "../../i18n";
import { backEndText } from "../../backEndWords";
import { useClosableMenu } from "../../navigation/closableMenu";
import { useFloating } from "../../floatingMenu";
import { OPEN_CHOICES, TOOLBAR, type ToolbarEntry, type ToolFace } from "./imageTools";
import { useImageEditor, type ImageAction, type ImageEditor, type ImageRecord } from "./useImageEditor";

export type { ImageRecord } from "./useImageEditor";

const ZOOMS = [0, 25, 50, 75, 100, 150, 200];

export function ImageViewer({ chat, image, onClose, panel = false }: { chat: string; image: ImageRecord; onClose: () => void; panel?: boolean }) {
  const frame = useRef<HTMLElement>(null);
  const editor = useImageEditor(chat, image, onClose);
  const { open: menu, setOpen: setMenu, props: menuProps } = useClosableMenu<HTMLDivElement>();
  const openMenu = useRef<HTMLDivElement>(null);
  useFloating(openMenu, menu, () => menuProps.ref.current?.querySelector("button"), { side: "below" });
  const { canvas, size, crop, zoom } = editor;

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

  const act = (action: ImageAction) => {
    setMenu(false);
    void editor.act(action);
  };

  const name = image.name ?? "";
  const fitHeight = panel ? "65vh" : "70vh";
  const style = zoom === 0 ? { maxWidth: "100%", maxHeight: fitHeight } : { width: `${(size.width * zoom) / 100}px`, maxWidth: "none" };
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
        <select aria-label={t("Tamaño de visualización")} value={zoom} onChange={(event) => editor.setZoom(Number(event.target.value))}>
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
            <div ref={openMenu} role="menu">
              {OPEN_CHOICES.map((choice) => (
                <button key={choice.action} type="button" role="menuitem" disabled={choice.needsSource && !image.has_source} onClick={() => act(choice.action)}>
                  {t(choice.text)}
                </button>
              ))}
            </div>
          )}
        </div>
        <button type="button" title={t("Descargar imagen")} aria-label={t("Descargar imagen")} onClick={() => act("save")}>
          ↓
        </button>
        {!panel && (
          <button type="button" onClick={editor.toPanel}>
            ⤢ {t("Abrir en el panel lateral")}
          </button>
        )}
        <button type="button" title={t("Cerrar")} aria-label={t("Cerrar")} onClick={onClose}>
          ×
        </button>
      </header>
      <p className="image-viewer-notice" role="status">
        {backEndText(editor.notice)}
      </p>
      <div className="image-viewer-stage">
        <div className="image-viewer-canvas">
          <canvas ref={canvas} style={style} data-tool={editor.tool} {...editor.pointer} />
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
        {TOOLBAR.map((entry) => (
          <ToolbarItem key={toolbarKey(entry)} entry={entry} editor={editor} />
        ))}
      </div>
      <small className="image-viewer-size">
        {size.width} × {size.height} · {t(editor.edited ? "PNG editado sin metadatos del original" : "Original conservado; los cambios se guardan como PNG")}
      </small>
    </Wrapper>
  );
  // The dialog lives at the page's top level, over the backdrop: inside the message that opened it,
  // the message's own clipping and stacking would cut it down and put it under the backdrop.
  return panel ? viewer : createPortal(viewer, document.body);
}

const toolbarKey = (entry: ToolbarEntry) => (entry.kind === "tool" ? entry.tool : entry.kind === "change" ? entry.change : entry.kind);

/** One entry of the editor's toolbar, as its kind draws it. */
function ToolbarItem({ entry, editor }: { entry: ToolbarEntry; editor: ImageEditor }) {
  const label = "label" in entry && entry.label ? t(entry.label) : undefined;
  switch (entry.kind) {
    case "tool":
      return (
        <button type="button" title={t(entry.title)} aria-label={label} aria-pressed={editor.tool === entry.tool} onClick={() => editor.setTool(entry.tool)}>
          <Face face={entry.face} />
        </button>
      );
    case "change":
      return (
        <button
          type="button"
          title={entry.title && t(entry.title)}
          aria-label={label}
          disabled={entry.needsUndo && editor.undoCount === 0}
          onClick={editor[entry.change]}
        >
          <Face face={entry.face} />
        </button>
      );
    case "colour":
      return <input type="color" aria-label={label} value={editor.colour} onChange={(event) => editor.setColour(event.target.value)} />;
    case "width":
      return (
        <label>
          {label}
          <input type="number" aria-label={label} min={1} max={4096} value={editor.widthText} onChange={(event) => editor.setWidthText(event.target.value)} />
        </label>
      );
  }
}

/** A tool's face: its text looked up, its glyph as it stands, or its icon. */
function Face({ face }: { face: ToolFace }) {
  if ("text" in face) return <>{t(face.text)}</>;
  if ("glyph" in face) return <>{face.glyph}</>;
  return (
    <svg viewBox="0 0 24 24" width={16} height={16} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round">
      <circle cx={10} cy={10} r={6} />
      <path d="m15 15 5 5" />
    </svg>
  );
}
