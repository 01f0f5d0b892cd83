// The catalogue's rows: the interface's own texts and the texts the back-end sends in Spanish.
import { addNamespace, addTextTranslations } from "./i18n";

const statusCodes = {
  READY: { en: "Ready", "pt-BR": "Pronta" },
  RUNNING: { en: "Running", "pt-BR": "Executando" },
  COMPLETED: { en: "Completed", "pt-BR": "Concluída" },
  PARTIAL: { en: "Partial", "pt-BR": "Parcial" },
  FAILED: { en: "Failed", "pt-BR": "Falhou" },
  WAITING_APPROVAL: { en: "Waiting for approval", "pt-BR": "Aguardando aprovação" },
  PAUSED: { en: "Paused", "pt-BR": "Pausada" },
  INTERRUPTED_NO_AUTO_RETRY: {
    en: "Interrupted; review before retrying",
    "pt-BR": "Interrompida; revise antes de tentar novamente",
  },
};

const fragments = {
  "En curso": { en: "In progress", "pt-BR": "Em andamento" },
  "Leyó {n} archivos": { en: "Read {n} files", "pt-BR": "Leu {n} arquivos" },
  "y {n} más": { en: "and {n} more", "pt-BR": "e mais {n}" },
  ms: { en: "ms", "pt-BR": "ms" },
  tokens: { en: "tokens", "pt-BR": "tokens" },
  Copiado: { en: "Copied", "pt-BR": "Copiado" },
  Copiar: { en: "Copy", "pt-BR": "Copiar" },
  Automático: { en: "Automatic", "pt-BR": "Automático" },
  Permisos: { en: "Permissions", "pt-BR": "Permissões" },
  Eliminar: { en: "Delete", "pt-BR": "Excluir" },
  Abrir: { en: "Open", "pt-BR": "Abrir" },
  Finalizado: { en: "Finished", "pt-BR": "Finalizado" },
};

const backEndTexts = {
  "Preparando adjuntos locales": { en: "Preparing local attachments", "pt-BR": "Preparando anexos locais" },
  "Buscando fuentes": { en: "Searching sources", "pt-BR": "Buscando fontes" },
  "Analizando lo observado": { en: "Analyzing the results", "pt-BR": "Analisando os resultados" },
  "Leyendo la fuente": { en: "Reading the source", "pt-BR": "Lendo a fonte" },
  "Comprobando la fuente": { en: "Checking the source", "pt-BR": "Verificando a fonte" },
  "Revisando citas y hechos": { en: "Checking citations and facts", "pt-BR": "Revisando citações e fatos" },
  "Decidiendo qué investigar": { en: "Deciding what to research", "pt-BR": "Decidindo o que pesquisar" },
  "Escribiendo el informe": { en: "Writing the report", "pt-BR": "Escrevendo o relatório" },
  "Preparando el resumen del chat": { en: "Preparing the chat summary", "pt-BR": "Preparando o resumo do chat" },
  "Decidir qué investigar y buscar": {
    en: "Decide what to research and search",
    "pt-BR": "Decidir o que pesquisar e buscar",
  },
  "Leer y contrastar las páginas": { en: "Read and compare the pages", "pt-BR": "Ler e comparar as páginas" },
  "Revisar citas y hechos": { en: "Check citations and facts", "pt-BR": "Revisar citações e fatos" },
  "Escribir el informe a la vista": { en: "Write the report in view", "pt-BR": "Escrever o relatório à vista" },
  "Entregar el resumen": { en: "Deliver the summary", "pt-BR": "Entregar o resumo" },
  "Escribo el informe en el panel para que lo veas avanzar.": {
    en: "I am writing the report in the panel so you can watch it.",
    "pt-BR": "Escrevo o relatório no painel para você acompanhar.",
  },
  "Dos especialistas revisan por separado; sólo leen y comprueban.": {
    en: "Two specialists review separately; they only read and check.",
    "pt-BR": "Dois especialistas revisam separadamente; apenas leem e verificam.",
  },
  "Google limitó este modelo. Sigo con otro.": {
    en: "Google limited this model. Continuing with another.",
    "pt-BR": "O Google limitou este modelo. Sigo com outro.",
  },
};

const frameTexts = {
  "Nuevo chat": { en: "New chat", "pt-BR": "Novo chat" },
  "Escribe un mensaje…": { en: "Write a message…", "pt-BR": "Escreva uma mensagem…" },
  Enviar: { en: "Send", "pt-BR": "Enviar" },
  "¿En qué trabajamos hoy?": { en: "What are we working on today?", "pt-BR": "No que vamos trabalhar hoje?" },
  "Sin conexión con la aplicación": { en: "Not connected to the application", "pt-BR": "Sem conexão com o aplicativo" },
  Chats: { en: "Chats", "pt-BR": "Chats" },
  "Preparando la gráfica…": { en: "Preparing the chart…", "pt-BR": "Preparando o gráfico…" },
  "Preparando el diagrama…": { en: "Preparing the diagram…", "pt-BR": "Preparando o diagrama…" },
  Gráfica: { en: "Chart", "pt-BR": "Gráfico" },
  Cerrar: { en: "Close", "pt-BR": "Fechar" },
  Mensaje: { en: "Message", "pt-BR": "Mensagem" },
  Detener: { en: "Stop", "pt-BR": "Parar" },
  "Enviar ↑": { en: "Send ↑", "pt-BR": "Enviar ↑" },
  "Pensando…": { en: "Thinking…", "pt-BR": "Pensando…" },
  "Nueva conversación": { en: "New conversation", "pt-BR": "Nova conversa" },
  "Escribe lo que necesitas…": { en: "Write what you need…", "pt-BR": "Escreva o que você precisa…" },
  "Escribe otro mensaje; KAVRO lo toma en cuenta sin detenerse…": {
    en: "Write another message; KAVRO takes it into account without stopping…",
    "pt-BR": "Escreva outra mensagem; o KAVRO a considera sem parar…",
  },
  "Este chat está trabajando en otra ventana o en una tarea programada.": {
    en: "This chat is working in another window or in a scheduled task.",
    "pt-BR": "Este chat está trabalhando em outra janela ou em uma tarefa agendada.",
  },
  "En cola: ya hay varios chats trabajando. Empiezo en cuanto termine uno.": {
    en: "Queued: several chats are already working. I will start as soon as one finishes.",
    "pt-BR": "Na fila: já há vários chats trabalhando. Começo assim que um terminar.",
  },
};

let loaded = false;

/** Builds the tables once per page. "En curso" is given twice; its later rendering wins. */
export function loadTexts(): void {
  if (loaded) return;
  loaded = true;
  addTextTranslations(statusCodes, fragments, backEndTexts, frameTexts, {
    "En curso": { en: "Running", "pt-BR": "Em andamento" },
  });
  addNamespace("product", {
    es: {
      chat: "Inicio",
      workbench: "Mis proyectos",
      code: "Programar",
      flows: "Automatizaciones",
      settings: "Configuración",
      focus: "Simple",
      operator: "Detallado",
      deep: "Técnico",
    },
    en: {
      chat: "Home",
      workbench: "My projects",
      code: "Code",
      flows: "Automations",
      settings: "Settings",
      focus: "Simple",
      operator: "Detailed",
      deep: "Technical",
    },
    "pt-BR": {
      chat: "Início",
      workbench: "Meus projetos",
      code: "Programar",
      flows: "Automações",
      settings: "Configurações",
      focus: "Simples",
      operator: "Detalhado",
      deep: "Técnico",
    },
  });
}
