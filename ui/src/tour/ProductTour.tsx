// The first-run guide: a card per step beside a spotlight on the element it explains, started by
// itself once and again from the help menu.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { translateText as t } from "../i18n";
import { useModalLayer } from "../modalLayer";
import { TOUR_STEPS } from "./tourSteps";
import { AUTO_START_MS, FIRST_CARD_HEIGHT, cardPosition, cardWidth, spotlight, storeTourEnd, tourSeen, type Rect } from "./tourRules";
import "./tour.css";

function targetOf(step: number): HTMLElement | null {
  const target = TOUR_STEPS[step]?.target;
  return target ? document.querySelector<HTMLElement>(`[data-tour="${target}"]`) : null;
}

function storage(): Storage {
  return window.localStorage;
}

export function ProductTour({ ready }: { ready: boolean }) {
  const [step, setStep] = useState<number | null>(null);
  const [spot, setSpot] = useState<Rect | null>(null);
  const [cardHeight, setCardHeight] = useState(FIRST_CARD_HEIGHT);
  const [view, setView] = useState({ width: window.innerWidth, height: window.innerHeight });
  const card = useRef<HTMLDivElement>(null);
  const main = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!ready || tourSeen(storage())) return;
    const timer = setTimeout(() => setStep(0), AUTO_START_MS);
    return () => clearTimeout(timer);
  }, [ready]);

  useEffect(() => {
    const onOpen = () => setStep((current) => current ?? 0);
    window.addEventListener("kavro-open-guide", onOpen);
    return () => window.removeEventListener("kavro-open-guide", onOpen);
  }, []);

  const end = (how: "finished" | "skipped") => {
    setStep(null);
    storeTourEnd(storage(), how, new Date());
  };
  const last = TOUR_STEPS.length - 1;
  const next = () => (step === last ? end("finished") : setStep((current) => (current === null ? current : current + 1)));
  const back = () => setStep((current) => (current === null ? current : Math.max(0, current - 1)));

  // The card keeps the focus among its buttons; Escape ends the tour as skipped, and the focus goes
  // back to what had it as the tour began (or the message box).
  useModalLayer(card, { active: step !== null, onEscape: () => end("skipped"), initialFocus: main });

  // Each step: its target scrolled into view, then the spotlight and the card's height measured,
  // again on every resize and scroll until the next step.
  useLayoutEffect(() => {
    if (step === null) return;
    targetOf(step)?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    const measure = () => {
      const viewport = { width: window.innerWidth, height: window.innerHeight };
      setView(viewport);
      setSpot(spotlight(targetOf(step)?.getBoundingClientRect() ?? null, viewport));
      const height = card.current?.getBoundingClientRect().height;
      if (height) setCardHeight(height);
    };
    const frame = requestAnimationFrame(measure);
    main.current?.focus();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [step]);

  // The keys are listened for before the card is drawn (a layout effect), so a key pressed as soon
  // as it shows is never lost.
  useLayoutEffect(() => {
    if (step === null) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "ArrowRight") next();
      else if (event.key === "ArrowLeft") back();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [step]);

  if (step === null) return null;
  const { title, text } = TOUR_STEPS[step];
  const place = cardPosition(spot, cardHeight, view);
  return (
    <div className="tour-layer">
      {spot ? (
        <div className="tour-spotlight" style={{ left: spot.x, top: spot.y, width: spot.width, height: spot.height }} />
      ) : (
        <div className="tour-shade" />
      )}
      <div
        ref={card}
        className="tour-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="tour-title"
        aria-describedby="tour-text"
        style={{ left: place.left, top: place.top, width: cardWidth(view) }}
      >
        <p className="tour-count">
          {step + 1} {t("de")} {TOUR_STEPS.length}
        </p>
        <h2 id="tour-title">{t(title)}</h2>
        <p id="tour-text">{t(text)}</p>
        <div className="tour-dots" aria-hidden="true">
          {TOUR_STEPS.map((_, index) => (
            <span key={index} className={index === step ? "current" : undefined} />
          ))}
        </div>
        <div className="tour-buttons">
          {step !== last && (
            <button type="button" onClick={() => end("skipped")}>
              {t("Omitir")}
            </button>
          )}
          <span className="tour-spacer" />
          {step > 0 && (
            <button type="button" onClick={back}>
              {t("Atrás")}
            </button>
          )}
          <button type="button" ref={main} className="tour-main" onClick={next}>
            {t(step === last ? "Finalizar" : step === 0 ? "Empezar" : "Siguiente")}
          </button>
        </div>
      </div>
    </div>
  );
}
