// Local storage that may be unavailable: reads and writes that throw fall back to memory, so the
// stores keep working for the life of the page.
import { createJSONStorage, type StateStorage } from "zustand/middleware";

const memory = new Map<string, string>();

export const safeStorage: StateStorage = {
  getItem(name) {
    try {
      return window.localStorage.getItem(name);
    } catch {
      return memory.get(name) ?? null;
    }
  },
  setItem(name, value) {
    try {
      window.localStorage.setItem(name, value);
    } catch {
      memory.set(name, value);
    }
  },
  removeItem(name) {
    try {
      window.localStorage.removeItem(name);
    } catch {
      memory.delete(name);
    }
  },
};

/** JSON storage for persisted stores; a stored value that is not JSON reads as absent. */
export const persistedStorage = createJSONStorage(() => ({
  ...safeStorage,
  getItem(name: string) {
    const text = safeStorage.getItem(name) as string | null;
    if (text === null) return null;
    try {
      JSON.parse(text);
      return text;
    } catch {
      return null;
    }
  },
}));

export function readText(key: string): string | null {
  return safeStorage.getItem(key) as string | null;
}

export function writeText(key: string, value: string): void {
  void safeStorage.setItem(key, value);
}
