// Files dragged from the desktop over the chat: while they are over it, the chat shows that a drop
// there attaches them (or why it would not now); dropped on its messages or its composer, they are
// attached as the attach menu attaches picked files, with the same checks and refusals.
import { useEffect, useRef, useState } from "react";
import { subscribeFileDrags } from "../bridge";
import { translateText as t } from "../i18n";
import { importDropped, mayBeExport } from "../navigation/HistoryImport";
import type { RunAction } from "./chatActions";
import { pickFiles } from "./composerIntake";
import { pointsInto, readFileDrag } from "./fileDrag";

export const DROP_HERE = "Suelta aquí para adjuntar los archivos a este chat";
export const DROP_REFUSED = "Ahora no se pueden adjuntar archivos: espera a que termine lo que está en curso";

type Props = {
  /** The chat takes no files now (a turn or a change under way): a drop there is refused. */
  blocked: boolean;
  runAction: RunAction;
};

/** Rendered inside the chat's column, which is the area files are dropped on. */
export function FileDropZone({ blocked, runAction }: Props) {
  const marker = useRef<HTMLSpanElement>(null);
  const [over, setOver] = useState(false);
  const latest = useRef({ blocked, runAction });
  latest.current = { blocked, runAction };

  useEffect(
    () =>
      subscribeFileDrags((value) => {
        const drag = readFileDrag(value);
        if (!drag) return;
        const zone = marker.current?.parentElement;
        const inside = drag.type !== "leave" && zone != null && pointsInto(zone, drag.position);
        setOver(drag.type === "over" && inside);
        if (drag.type !== "drop" || !inside) return;
        const attach = () => {
          if (!latest.current.blocked) void latest.current.runAction(() => pickFiles(drag.paths));
        };
        // A dropped export (a .zip or a .json the back-end reads as one) is imported; any other
        // file is attached as before.
        if (mayBeExport(drag.paths)) {
          void importDropped(drag.paths[0]).then((imported) => imported || attach());
        } else {
          attach();
        }
      }),
    [],
  );

  const area = over ? marker.current?.parentElement?.getBoundingClientRect() : undefined;
  return (
    <>
      <span ref={marker} hidden />
      {area && (
        <div
          className={`file-drop-zone${blocked ? " refused" : ""}`}
          style={{ left: area.left, top: area.top, width: area.width, height: area.height }}
          role="status"
        >
          <p>{t(blocked ? DROP_REFUSED : DROP_HERE)}</p>
        </div>
      )}
    </>
  );
}
