// The appearance as the window lives with it: read once, applied to the root at once and whenever
// the preferences or the system's dark-mode and reduced-motion settings change, and the start-up
// animation that plays when the window starts.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  DARK_QUERY,
  REDUCED_QUERY,
  applyAppearance,
  loadAppearance,
  mediaMatches,
  watchMedia,
  type AppearancePrefs,
} from "./appearance";

export const INTRO_MS = 2600;

export function useAppearance() {
  const [prefs, setPrefs] = useState<AppearancePrefs>(loadAppearance);
  const [systemDark, setSystemDark] = useState(() => mediaMatches(DARK_QUERY));
  const [systemReduced, setSystemReduced] = useState(() => mediaMatches(REDUCED_QUERY));
  const [saved, setSaved] = useState(true);
  const reduced = prefs.reduced || systemReduced;

  useEffect(() => {
    const stopDark = watchMedia(DARK_QUERY, setSystemDark);
    const stopReduced = watchMedia(REDUCED_QUERY, setSystemReduced);
    return () => {
      stopDark();
      stopReduced();
    };
  }, []);

  useEffect(() => setSaved(applyAppearance(prefs, systemDark, reduced)), [prefs, systemDark, reduced]);

  const change = (patch: Partial<AppearancePrefs>) => setPrefs((held) => ({ ...held, ...patch }));
  return { prefs, change, reduced, saved };
}

/** The root's class while the start-up layer is shown. */
export const STARTUP_SHOWN = "startup-shown";

/** The start-up layer: shown for INTRO_MS unless motion is reduced; played once at mount if wanted. */
export function useIntro(wanted: boolean, reduced: boolean) {
  const [playsAtMount] = useState(() => wanted && !reduced);
  const [shown, setShown] = useState(playsAtMount);
  // Each play draws a new layer, so that its animation starts again.
  const [round, setRound] = useState(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const hide = () => {
    clearTimeout(timer.current);
    timer.current = undefined;
    setShown(false);
  };
  const play = () => {
    if (reduced) return;
    clearTimeout(timer.current);
    setRound((held) => held + 1);
    setShown(true);
    timer.current = setTimeout(() => setShown(false), INTRO_MS);
  };
  useLayoutEffect(() => {
    if (playsAtMount) timer.current = setTimeout(() => setShown(false), INTRO_MS);
    return () => clearTimeout(timer.current);
  }, []);
  useEffect(() => {
    if (reduced) hide();
  }, [reduced]);
  // Marked on the root for the page's styles while the layer is shown: a class, not a `:has()` test
  // asked of every element about the whole page, which made each restyle costly in a long
  // conversation's tens of thousands of elements.
  useLayoutEffect(() => {
    document.documentElement.classList.toggle(STARTUP_SHOWN, shown);
  }, [shown]);
  return { shown, round, play, hide };
}
