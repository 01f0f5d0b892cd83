// The appearance as the window lives with it: read once, applied to the root at once and whenever
// the preferences or the system's dark-mode and reduced-motion settings change, and the start-up
// animation that plays when the window starts.
import { useEffect, useRef, useState } from "react";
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

/** The start-up layer: shown for INTRO_MS unless motion is reduced; played once at mount if wanted. */
export function useIntro(wanted: boolean, reduced: boolean) {
  const [shown, setShown] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const hide = () => {
    clearTimeout(timer.current);
    timer.current = undefined;
    setShown(false);
  };
  const play = () => {
    if (reduced) return;
    clearTimeout(timer.current);
    setShown(true);
    timer.current = setTimeout(() => setShown(false), INTRO_MS);
  };
  useEffect(() => {
    if (wanted) play();
    return () => clearTimeout(timer.current);
  }, []);
  useEffect(() => {
    if (reduced) hide();
  }, [reduced]);
  return { shown, play, hide };
}
