import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { backEndText } from "./backEndWords";
import { setCatalogueLanguage, type Locale } from "./i18n";
import { loadTexts } from "./texts";

describe("backEndText", () => {
  beforeAll(() => loadTexts());
  afterEach(() => setCatalogueLanguage("es"));

  it.each<[string, string, Record<Locale, string>]>([
    [
      "a refusal of the browser panel",
      "El navegador admite direcciones HTTPS sin credenciales",
      {
        es: "El navegador admite direcciones HTTPS sin credenciales",
        en: "The browser accepts HTTPS addresses without credentials",
        "pt-BR": "O navegador aceita endereços HTTPS sem credenciais",
      },
    ],
    [
      "a refusal to open a file that changed",
      "Artefacto cambió; no se abrirá",
      { es: "Artefacto cambió; no se abrirá", en: "The file changed; it will not be opened", "pt-BR": "O arquivo mudou; não será aberto" },
    ],
    [
      "words around a value, the value kept",
      "No se pudo abrir el navegador: WebKit falló",
      {
        es: "No se pudo abrir el navegador: WebKit falló",
        en: "Could not open the browser: WebKit falló",
        "pt-BR": "Não foi possível abrir o navegador: WebKit falló",
      },
    ],
    [
      "a code, in words in Spanish too",
      "ROOT_UNAVAILABLE",
      {
        es: "La carpeta no está disponible: puede que se haya movido o eliminado.",
        en: "The folder is not available: it may have been moved or deleted.",
        "pt-BR": "A pasta não está disponível: ela pode ter sido movida ou excluída.",
      },
    ],
    [
      "a code without words of its own",
      "PDF_HEADER_INVALID",
      { es: "No se pudo completar la acción.", en: "The action could not be completed.", "pt-BR": "Não foi possível concluir a ação." },
    ],
    [
      "a status code keeps its label",
      "WAITING_APPROVAL",
      { es: "Esperando aprobación", en: "Waiting for approval", "pt-BR": "Aguardando aprovação" },
    ],
    [
      "a stop that may be billed",
      "Generación detenida; el proveedor puede contabilizar el uso ya procesado.",
      {
        es: "Generación detenida; el proveedor puede contabilizar el uso ya procesado.",
        en: "Generation stopped; the provider may bill the usage already processed.",
        "pt-BR": "Geração interrompida; o provedor pode cobrar o uso já processado.",
      },
    ],
    [
      "a refusal after the retries, its status kept",
      "Google rechazó la solicitud tras reintentar. [HTTP 503]",
      {
        es: "Google rechazó la solicitud tras reintentar. [HTTP 503]",
        en: "Google refused the request after retrying. [HTTP 503]",
        "pt-BR": "O Google recusou a solicitação depois de tentar novamente. [HTTP 503]",
      },
    ],
    [
      "a sign-in for another account, both accounts named",
      "La identidad ADC cambió. No se enviará historial de otra identidad. Iniciaste sesión con otra@example.com; esta versión de KAVRO usa tu@example.com.",
      {
        es: "La identidad ADC cambió. No se enviará historial de otra identidad. Iniciaste sesión con otra@example.com; esta versión de KAVRO usa tu@example.com.",
        en: "You signed in to Google as otra@example.com, but this build of KAVRO uses tu@example.com. No history is sent to another account.",
        "pt-BR": "Você entrou no Google como otra@example.com, mas esta versão do KAVRO usa tu@example.com. Nenhum histórico é enviado a outra conta.",
      },
    ],
    ["words the catalogue does not know", "Algo inesperado", { es: "Algo inesperado", en: "Algo inesperado", "pt-BR": "Algo inesperado" }],
    ["nothing", "", { es: "", en: "", "pt-BR": "" }],
  ])("renders %s in each language", (_what, text, forms) => {
    for (const locale of ["es", "en", "pt-BR"] as const) {
      setCatalogueLanguage(locale);
      expect(backEndText(text), locale).toBe(forms[locale]);
    }
  });
});
