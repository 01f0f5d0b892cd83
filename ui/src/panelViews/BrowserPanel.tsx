// A browser tab of the side panel: the toolbar and the surface over which the back-end lays its
// own page view, kept in step with the surface's place and the panel's blocking.
import { useEffect, useRef, useState, type FormEvent } from "react";
import "./panelViews.css";
import { invokeSerialized, subscribeBrowserEvents, type CommandName } from "../bridge";
import { failureText } from "../failure";
import type { Bounds } from "../commandRecords";
import { translateText as t } from "../i18n";
import { backEndText } from "../backEndWords";
import { useResourceTabs, type ResourceTab } from "../sidePanel/resourceTabs";

export const MIN_SURFACE_WIDTH = 80;
export const MIN_SURFACE_HEIGHT = 50;


/** Whether a surface of this size may show the page view. */
export function surfaceShowable(area: Bounds): boolean {
  return area.width >= MIN_SURFACE_WIDTH && area.height >= MIN_SURFACE_HEIGHT;
}

function measure(surface: HTMLElement | null): Bounds {
  const box = surface?.getBoundingClientRect();
  return { x: box?.x ?? 0, y: box?.y ?? 0, width: box?.width ?? 0, height: box?.height ?? 0 };
}

export function BrowserPanel({ tab, blocked }: { tab: ResourceTab; blocked: boolean }) {
  const [address, setAddress] = useState(tab.url ?? "");
  const [error, setError] = useState("");
  const opened = useRef(false);
  // An open under way: a layout pass meanwhile waits for it (the page's first reports come before
  // its answer, and a second open would load the page again), then runs once it has settled.
  const opening = useRef(0);
  const layoutWaits = useRef(false);
  // What the page reported of itself since the last address was sent: the answer does not undo it.
  const reported = useRef<{ url?: boolean; title?: boolean }>({});
  const mounted = useRef(true);
  const surface = useRef<HTMLDivElement>(null);
  const addressField = useRef<HTMLInputElement>(null);
  const latest = useRef({ tab, blocked });
  latest.current = { tab, blocked };

  const hide = () => {
    if (opened.current) invokeSerialized("browser_layout", { id: tab.id, chat: tab.chat, visible: false, area: null }).catch(() => undefined);
  };
  // Sends an open and answers when it has settled; the layout pass that waited for it runs then.
  const open = (address: string, area: Bounds) => {
    const { tab: current } = latest.current;
    opening.current += 1;
    const call = invokeSerialized("browser_open", { id: current.id, chat: current.chat, address, area });
    const settled = () => {
      opening.current -= 1;
      if (opening.current === 0 && layoutWaits.current && mounted.current) {
        layoutWaits.current = false;
        schedule();
      }
    };
    call.then(settled, settled);
    return call;
  };
  const layout = () => {
    if (opening.current > 0) {
      layoutWaits.current = true;
      return;
    }
    const { tab: current, blocked: isBlocked } = latest.current;
    const area = measure(surface.current);
    if (isBlocked || !current.url || !surfaceShowable(area)) {
      hide();
      return;
    }
    const command: CommandName = opened.current ? "browser_layout" : "browser_open";
    const call =
      command === "browser_layout"
        ? invokeSerialized("browser_layout", { id: current.id, chat: current.chat, visible: true, area })
        : open(current.url, area);
    call.then(
      () => {
        if (!mounted.current) return;
        opened.current = true;
        setError("");
      },
      (failure) => mounted.current && setError(failureText(failure)),
    );
  };

  // The layout pass, one per animation frame at most.
  const frame = useRef(0);
  const schedule = () => {
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => mounted.current && layout());
  };
  useEffect(() => {
    mounted.current = true;
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(schedule) : undefined;
    if (surface.current) observer?.observe(surface.current);
    window.addEventListener("resize", schedule);
    const stop = subscribeBrowserEvents((payload) => {
      const event = (payload ?? {}) as { id?: unknown; url?: unknown; title?: unknown };
      if (event.id !== latest.current.tab.id) return;
      const change: Partial<ResourceTab> = {};
      if (typeof event.url === "string") {
        change.url = event.url;
        reported.current.url = true;
        setAddress(event.url);
      }
      if (typeof event.title === "string") {
        change.title = event.title;
        reported.current.title = true;
      }
      useResourceTabs.getState().update(latest.current.tab.id, change);
    });
    return () => {
      mounted.current = false;
      cancelAnimationFrame(frame.current);
      observer?.disconnect();
      window.removeEventListener("resize", schedule);
      stop();
      hide();
    };
  }, [tab.id]);
  useEffect(schedule, [tab.id, blocked, tab.url]);
  // A new tab has no page yet: the person goes on by typing its address; unless the keys are moving
  // among the panel's tabs, which keep the focus.
  useEffect(() => {
    if (!latest.current.tab.url && !document.activeElement?.closest("[role=tablist]")) addressField.current?.focus();
  }, [tab.id]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const typed = address;
    reported.current = {};
    open(typed, measure(surface.current)).then(
      () => {
        if (!mounted.current) return;
        opened.current = true;
        const { url, title } = reported.current;
        useResourceTabs.getState().update(tab.id, { ...(url ? {} : { url: typed }), ...(title ? {} : { title: typed }) });
        setError("");
      },
      (failure) => mounted.current && setError(failureText(failure)),
    );
  };
  const action = (name: "back" | "forward" | "reload") =>
    invokeSerialized("browser_action", { id: tab.id, chat: tab.chat, action: name }).catch((failure) => mounted.current && setError(failureText(failure)));

  return (
    <section className="browser-panel">
      <form className="browser-toolbar" onSubmit={submit}>
        <button type="button" title={t("Atrás")} aria-label={t("Atrás")} onClick={() => void action("back")}>
          ←
        </button>
        <button type="button" title={t("Adelante")} aria-label={t("Adelante")} onClick={() => void action("forward")}>
          →
        </button>
        <button type="button" title={t("Actualizar")} aria-label={t("Actualizar")} onClick={() => void action("reload")}>
          ↻
        </button>
        <input
          ref={addressField}
          aria-label={t("Dirección o búsqueda")}
          placeholder={t("Busca en Google o escribe una dirección")}
          value={address}
          onChange={(event) => setAddress(event.target.value)}
        />
        <button type="submit" title={t("Abrir página")} aria-label={t("Abrir página")}>
          ↗
        </button>
      </form>
      {error && (
        <p className="alert" role="alert">
          {backEndText(error)}
        </p>
      )}
      <p className="browser-network-note">
        {t("Navegación con la red del equipo y perfil separado. No es un sandbox de red. Las páginas no reciben herramientas ni archivos de KAVRO.")}
      </p>
      <div className="browser-surface" ref={surface}>
        {!tab.url && (
          <div className="browser-empty">
            <h3>{t("Nueva pestaña")}</h3>
            <p>{t("Escribe una dirección o busca un tema en la barra superior.")}</p>
          </div>
        )}
      </div>
    </section>
  );
}
