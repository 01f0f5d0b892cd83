// The navigation beside the main column: the icon rail, the chat list, its width resizer and the
// memory map's place.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { translateText as t } from "../i18n";
import { useFloatingDetails } from "../floatingMenu";
import { readText, writeText } from "../stores/storage";
import { useWorkspaceStore } from "../stores/workspace";
import "./navigation.css";
import { MemoryMap } from "../memory/MemoryMap";
import { ConversationSidebar } from "./ConversationSidebar";
import { showError, startChat } from "./DesktopMenuBar";
import { setMemoryMapOpen } from "./memoryMapOpen";
import { openPanelTab } from "./openPanelTab";
import {
  ALIAS_KEY,
  ALIAS_LIMIT,
  MAX_WIDTH,
  MIN_WIDTH,
  WIDTH_KEY,
  WIDTH_STEP,
  aliasBadge,
  clampSidebarWidth,
  readAlias,
  readSidebarWidth,
} from "./sidebarRules";

const setView = (view: string) => useWorkspaceStore.getState().update({ view });

function RailButton({ glyph, label, tour, onClick }: { glyph: string; label: string; tour?: string; onClick: () => void }) {
  return (
    <button type="button" className="rail-button" title={t(label)} aria-label={t(label)} data-tour={tour} onClick={onClick}>
      {glyph}
    </button>
  );
}

function AliasBadge() {
  const [alias, setAlias] = useState(() => readText(ALIAS_KEY) ?? "");
  const menu = useRef<HTMLDetailsElement>(null);
  useFloatingDetails(menu, ".alias-panel", { side: "right", gap: 8 });
  return (
    <details ref={menu} className="alias-badge" data-menu="" title={t("Perfil local")}>
      <summary>{aliasBadge(readAlias(alias))}</summary>
      <div className="alias-panel">
        <label>
          {t("Alias")}
          <input
            maxLength={ALIAS_LIMIT}
            value={alias}
            onChange={(event) => {
              setAlias(event.target.value);
              writeText(ALIAS_KEY, event.target.value);
            }}
          />
        </label>
        <button type="button" onClick={() => setView("settings")}>
          {t("Configuración")}
        </button>
      </div>
    </details>
  );
}

function IconRail() {
  return (
    <nav className="rail" aria-label={t("Navegación principal")}>
      <RailButton glyph="⌂" label="Inicio" onClick={() => startChat()} />
      <RailButton glyph="✶" label="Memoria" tour="memory" onClick={() => setMemoryMapOpen(true)} />
      <RailButton glyph="▱" label="Proyectos" tour="projects" onClick={() => setView("workbench")} />
      <RailButton glyph="◷" label="Programar tarea" tour="tasks" onClick={() => void openPanelTab("schedule").catch(showError)} />
      <RailButton glyph="⊞" label="Complementos oficiales" tour="plugins" onClick={() => void openPanelTab("plugins").catch(showError)} />
      <RailButton glyph="⌁" label="Automatizaciones" tour="flows" onClick={() => setView("flows")} />
      <span className="rail-spacer" />
      <RailButton glyph="⚙" label="Configuración" tour="settings" onClick={() => setView("settings")} />
      <AliasBadge />
    </nav>
  );
}

function applyWidth(width: number): number {
  const clamped = clampSidebarWidth(width);
  document.documentElement.style.setProperty("--kavro-sidebar-width", `${clamped}px`);
  writeText(WIDTH_KEY, String(clamped));
  return clamped;
}

function SidebarResizer() {
  const [width, setWidth] = useState(() => readSidebarWidth(readText(WIDTH_KEY)));
  // The width as last set, so that keys pressed before the next render each take their step.
  const current = useRef(width);
  useEffect(() => {
    document.documentElement.style.setProperty("--kavro-sidebar-width", `${width}px`);
  }, []);
  const change = (next: number) => {
    current.current = applyWidth(next);
    setWidth(current.current);
  };
  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "ArrowLeft") change(current.current - WIDTH_STEP);
    else if (event.key === "ArrowRight") change(current.current + WIDTH_STEP);
    else return;
    event.preventDefault();
  };
  const onMove = (event: PointerEvent<HTMLDivElement>) => {
    if (event.currentTarget.hasPointerCapture?.(event.pointerId)) change(event.clientX);
  };
  return (
    <div
      className="sidebar-resizer"
      role="separator"
      aria-orientation="vertical"
      aria-label={t("Ajustar ancho de la barra lateral")}
      aria-valuemin={MIN_WIDTH}
      aria-valuemax={MAX_WIDTH}
      aria-valuenow={width}
      tabIndex={0}
      title={t("Arrastra para ajustar el ancho")}
      onKeyDown={onKey}
      onPointerDown={(event) => event.currentTarget.setPointerCapture?.(event.pointerId)}
      onPointerMove={onMove}
      onPointerUp={(event) => event.currentTarget.releasePointerCapture?.(event.pointerId)}
    />
  );
}

export function NavigationShell() {
  return (
    <div className="navigation-shell sidebar">
      <IconRail />
      <ConversationSidebar />
      <SidebarResizer />
      <MemoryMap />
    </div>
  );
}
