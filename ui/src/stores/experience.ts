// The experience mode, persisted under kavro-experience-v1; it reaches the frame as a class name.
import { create } from "zustand";
import { persist } from "zustand/middleware";
import { persistedStorage } from "./storage";

export type ExperienceMode = "focus" | "operator" | "deep";
const MODES: readonly string[] = ["focus", "operator", "deep"];

type ExperienceState = {
  experienceMode: ExperienceMode;
  r5Layout?: boolean;
  setExperienceMode: (mode: ExperienceMode) => void;
};

export const useExperienceModeStore = create<ExperienceState>()(
  persist(
    (set) => ({
      experienceMode: "focus",
      setExperienceMode: (mode) => set({ experienceMode: mode, r5Layout: true }),
    }),
    {
      name: "kavro-experience-v1",
      version: 0,
      storage: persistedStorage,
      partialize: (state) => ({ experienceMode: state.experienceMode, r5Layout: state.r5Layout }),
      merge: (stored, current) => {
        const value = (stored ?? {}) as { experienceMode?: unknown; r5Layout?: unknown };
        if (value.r5Layout === true && typeof value.experienceMode === "string" && MODES.includes(value.experienceMode)) {
          return { ...current, experienceMode: value.experienceMode as ExperienceMode, r5Layout: true };
        }
        return current;
      },
    },
  ),
);

/** A state never set through setExperienceMode starts over on "focus", which writes it back. */
export function applyExperienceRule(): void {
  const state = useExperienceModeStore.getState();
  if (state.r5Layout !== true) state.setExperienceMode("focus");
}
