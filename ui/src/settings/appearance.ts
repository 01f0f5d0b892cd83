// The appearance preferences: how they are read from local storage, and how they reach the
// document root (theme, reading font, accent, code style, reduced motion).
import { safeStorage } from "../stores/storage";

export const APPEARANCE_KEY = "kavro-appearance-r8";
export const DARK_QUERY = "(prefers-color-scheme: dark)";
export const REDUCED_QUERY = "(prefers-reduced-motion: reduce)";

export type AppearancePrefs = {
  theme: "dark" | "light" | "system";
  font: "sans" | "mono";
  accent: "cyan" | "blue";
  code: "graphite" | "contrast";
  reduced: boolean;
  intro: boolean;
};

export const DEFAULT_APPEARANCE: AppearancePrefs = { theme: "dark", font: "sans", accent: "cyan", code: "graphite", reduced: false, intro: true };

/** Each field by its own rule; unreadable JSON or an absent key gives every default. */
export function readAppearance(text: string | null): AppearancePrefs {
  let stored: Record<string, unknown> = {};
  try {
    const value: unknown = text ? JSON.parse(text) : null;
    if (value && typeof value === "object" && !Array.isArray(value)) stored = value as Record<string, unknown>;
  } catch {
    stored = {};
  }
  return {
    theme: stored.theme === "light" || stored.theme === "system" ? stored.theme : "dark",
    font: stored.font === "mono" ? "mono" : "sans",
    accent: stored.accent === "blue" ? "blue" : "cyan",
    code: stored.code === "contrast" ? "contrast" : "graphite",
    reduced: stored.reduced === true,
    intro: stored.intro !== false,
  };
}

export function loadAppearance(): AppearancePrefs {
  let text: string | null = null;
  try {
    text = safeStorage.getItem(APPEARANCE_KEY) as string | null;
  } catch {
    text = null;
  }
  return readAppearance(text);
}

export function effectiveTheme(prefs: AppearancePrefs, systemDark: boolean): "dark" | "light" {
  if (prefs.theme === "system") return systemDark ? "dark" : "light";
  return prefs.theme;
}

/**
 * Sets the root attributes and writes the preferences; true when they were stored. The write goes
 * to local storage itself, so a full or refused store is reported instead of kept in memory.
 */
export function applyAppearance(prefs: AppearancePrefs, systemDark: boolean, reduced: boolean, root = document.documentElement): boolean {
  root.removeAttribute("data-density");
  root.removeAttribute("data-font");
  root.setAttribute("data-theme", effectiveTheme(prefs, systemDark));
  root.setAttribute("data-reading-font", prefs.font);
  root.setAttribute("data-accent", prefs.accent);
  root.setAttribute("data-code", prefs.code);
  root.setAttribute("data-reduced", reduced ? "true" : "false");
  try {
    window.localStorage.setItem(APPEARANCE_KEY, JSON.stringify(prefs));
    return true;
  } catch {
    return false;
  }
}

/** Whether a media query holds now; false where the page cannot ask. */
export function mediaMatches(query: string): boolean {
  return typeof window.matchMedia === "function" ? window.matchMedia(query).matches : false;
}

/** Calls `onChange` whenever the query's answer changes; returns the stop. */
export function watchMedia(query: string, onChange: (matches: boolean) => void): () => void {
  if (typeof window.matchMedia !== "function") return () => {};
  const list = window.matchMedia(query);
  const listener = (event: MediaQueryListEvent) => onChange(event.matches);
  list.addEventListener("change", listener);
  return () => list.removeEventListener("change", listener);
}
