// The interface language, persisted under kavro-locale-v1 and applied to the catalogue.
import { create } from "zustand";
import { persist } from "zustand/middleware";
import { isLocale, setCatalogueLanguage, type Locale } from "../i18n";
import { persistedStorage } from "./storage";

type LocaleState = { locale: Locale; setLocale: (code: Locale) => void };

export const useLocaleStore = create<LocaleState>()(
  persist(
    (set) => ({
      locale: "es",
      setLocale: (code) => {
        if (!isLocale(code)) return;
        setCatalogueLanguage(code);
        set({ locale: code });
      },
    }),
    {
      name: "kavro-locale-v1",
      version: 0,
      storage: persistedStorage,
      partialize: (state) => ({ locale: state.locale }),
      merge: (stored, current) => {
        const locale = (stored as { locale?: unknown } | undefined)?.locale;
        return isLocale(locale) ? { ...current, locale } : current;
      },
      onRehydrateStorage: () => (state) => {
        if (state) setCatalogueLanguage(state.locale);
      },
    },
  ),
);
