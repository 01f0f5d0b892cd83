// The catalogue's rows: the interface's own texts and the texts the back-end sends in Spanish.
import { addNamespace, addSpanishCodeLabels, addTextTranslations } from "./i18n";
import { addPhrases } from "./phrases";
import { navigationTexts } from "./navigation/texts";
import { shortcutTexts } from "./navigation/shortcutTexts";
import { loadConnectionTexts } from "./chat/ConnectionCard";
import { chatViewTexts } from "./chat/chatViewTexts";
import { loadConsoleTexts } from "./console/consoleTexts";
import { activityTexts } from "./activity/activityTexts";
import { narrationFillers, narrationPhrases, narrationSentences } from "./activity/narrationTexts";
import { researchFillers, researchPhrases, researchSentences } from "./activity/researchTexts";
import { computerTexts } from "./computer/computerTexts";
import { tourTexts } from "./tour/tourTexts";
import { importTexts } from "./navigation/importTexts";
import { loadBackEndWords } from "./backEndWords";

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

// The status codes' own Spanish labels, shown where a status is read (the rows above render the
// codes in English and Portuguese).
const spanishStatusLabels = {
  READY: "Lista",
  RUNNING: "En ejecución",
  COMPLETED: "Completada",
  PARTIAL: "Parcial",
  FAILED: "Fallida",
  WAITING_APPROVAL: "Esperando aprobación",
  PAUSED: "Pausada",
  INTERRUPTED_NO_AUTO_RETRY: "Interrumpida; revísala antes de reintentar",
};

// The labels of an operation's statuses.
const operationStatusTexts = {
  Completado: { en: "Completed", "pt-BR": "Concluído" },
  Falló: { en: "Failed", "pt-BR": "Falhou" },
  Esperando: { en: "Waiting", "pt-BR": "Aguardando" },
  Rechazado: { en: "Refused", "pt-BR": "Recusado" },
  Cancelado: { en: "Cancelled", "pt-BR": "Cancelado" },
  Omitido: { en: "Skipped", "pt-BR": "Ignorado" },
  Caducado: { en: "Expired", "pt-BR": "Expirado" },
  Aprobado: { en: "Approved", "pt-BR": "Aprovado" },
  Revocado: { en: "Revoked", "pt-BR": "Revogado" },
  Deshecho: { en: "Undone", "pt-BR": "Desfeito" },
  Bloqueado: { en: "Blocked", "pt-BR": "Bloqueado" },
  "Acción rechazada": { en: "Action refused", "pt-BR": "Ação recusada" },
  "Acción deshecha": { en: "Action undone", "pt-BR": "Ação desfeita" },
  "Acción no realizada": { en: "Action not carried out", "pt-BR": "Ação não realizada" },
  "Una acción no se realizó": { en: "One action was not carried out", "pt-BR": "Uma ação não foi realizada" },
  "{n} acciones no se realizaron": { en: "{n} actions were not carried out", "pt-BR": "{n} ações não foram realizadas" },
  "Una acción espera autorización": { en: "One action awaits approval", "pt-BR": "Uma ação aguarda autorização" },
  "{n} acciones esperan autorización": { en: "{n} actions await approval", "pt-BR": "{n} ações aguardam autorização" },
  "Una acción deshecha": { en: "One action undone", "pt-BR": "Uma ação desfeita" },
  "{n} acciones deshechas": { en: "{n} actions undone", "pt-BR": "{n} ações desfeitas" },
};

const fragments = {
  "En curso": { en: "In progress", "pt-BR": "Em andamento" },
  "Leyó {n} archivos": { en: "Read {n} files", "pt-BR": "Leu {n} arquivos" },
  "y {n} más": { en: "and {n} more", "pt-BR": "e mais {n}" },
  ms: { en: "ms", "pt-BR": "ms" },
  tokens: { en: "tokens", "pt-BR": "tokens" },
  Copiado: { en: "Copied", "pt-BR": "Copiado" },
  "Copiar código": { en: "Copy code", "pt-BR": "Copiar código" },
  "No se pudo copiar": { en: "Could not copy", "pt-BR": "Não foi possível copiar" },
  Copiar: { en: "Copy", "pt-BR": "Copiar" },
  Automático: { en: "Automatic", "pt-BR": "Automático" },
  Permisos: { en: "Permissions", "pt-BR": "Permissões" },
  Eliminar: { en: "Delete", "pt-BR": "Excluir" },
  Abrir: { en: "Open", "pt-BR": "Abrir" },
  Finalizado: { en: "Finished", "pt-BR": "Finalizado" },
  "Proceso del trabajo": { en: "Work process", "pt-BR": "Processo do trabalho" },
  "1 operación registrada": { en: "1 operation recorded", "pt-BR": "1 operação registrada" },
  "{n} operaciones registradas": { en: "{n} operations recorded", "pt-BR": "{n} operações registradas" },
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

// The chat view's side panel, rail, composer files and subagent texts.
const panelTexts = {
  "Entorno": { en: "Environment", "pt-BR": "Ambiente" },
  "Este dispositivo": { en: "This device", "pt-BR": "Este dispositivo" },
  "Sin carpeta autorizada": { en: "No authorized folder", "pt-BR": "Sem pasta autorizada" },
  "Pedir autorización": { en: "Ask for approval", "pt-BR": "Pedir autorização" },
  "Control total": { en: "Full control", "pt-BR": "Controle total" },
  "El acceso pertenece únicamente a esta conversación.": { en: "Access belongs to this conversation only.", "pt-BR": "O acesso pertence somente a esta conversa." },
  "Resultados": { en: "Results", "pt-BR": "Resultados" },
  "Los archivos creados aparecerán aquí.": { en: "Files you create will appear here.", "pt-BR": "Os arquivos criados aparecerão aqui." },
  "Tipo de conversación": { en: "Conversation type", "pt-BR": "Tipo de conversa" },
  "Chat": { en: "Chat", "pt-BR": "Chat" },
  "Código": { en: "Code", "pt-BR": "Código" },
  "Desarrolla, corrige y comprueba.": { en: "Build, fix and verify.", "pt-BR": "Desenvolva, corrija e verifique." },
  "Convierte una idea en código o mejora un proyecto con cambios y pruebas verificables.": { en: "Turn an idea into code or improve a project with verifiable changes and tests.", "pt-BR": "Transforme uma ideia em código ou melhore um projeto com mudanças e testes verificáveis." },
  "Crea una aplicación a partir de una idea": { en: "Build an application from an idea", "pt-BR": "Crie um aplicativo a partir de uma ideia" },
  "Encuentra y corrige errores de este proyecto": { en: "Find and fix bugs in this project", "pt-BR": "Encontre e corrija erros deste projeto" },
  "Explica y mejora este código": { en: "Explain and improve this code", "pt-BR": "Explique e melhore este código" },
  "Ejecuta y revisa las pruebas": { en: "Run and review the tests", "pt-BR": "Execute e revise os testes" },
  "Explica un tema con ejemplos": { en: "Explain a topic with examples", "pt-BR": "Explique um tema com exemplos" },
  "Investiga y compara con fuentes": { en: "Research and compare with sources", "pt-BR": "Pesquise e compare com fontes" },
  "Analiza mis documentos": { en: "Analyze my documents", "pt-BR": "Analise meus documentos" },
  "Prepara un informe": { en: "Prepare a report", "pt-BR": "Prepare um relatório" },
  "Archivo": { en: "File", "pt-BR": "Arquivo" },
  "Crea, comprende y descubre.": { en: "Create, understand and discover.", "pt-BR": "Crie, entenda e descubra." },
  "Resuelve una duda, investiga un tema o transforma tus archivos en resultados.": { en: "Answer a question, research a topic or turn your files into results.", "pt-BR": "Tire uma dúvida, pesquise um tema ou transforme seus arquivos em resultados." },
  "Tú": { en: "You", "pt-BR": "Você" },
  "¿Qué construimos hoy?": { en: "What are we building today?", "pt-BR": "O que vamos construir hoje?" },
  "Tareas de esta conversación": { en: "Tasks of this conversation", "pt-BR": "Tarefas desta conversa" },
  "Tareas": { en: "Tasks", "pt-BR": "Tarefas" },
  "Ocultar resumen": { en: "Hide summary", "pt-BR": "Ocultar resumo" },
  "Fijar resumen": { en: "Pin summary", "pt-BR": "Fixar resumo" },
  "Complementos oficiales": { en: "Official plug-ins", "pt-BR": "Complementos oficiais" },
  "Programar tarea": { en: "Schedule task", "pt-BR": "Agendar tarefa" },
  "Navegador": { en: "Browser", "pt-BR": "Navegador" },
  "Preparando archivo local": { en: "Preparing local file", "pt-BR": "Preparando arquivo local" },
  "Progreso de ingesta": { en: "Intake progress", "pt-BR": "Progresso da ingestão" },
  "Cancelar": { en: "Cancel", "pt-BR": "Cancelar" },
  "Adjuntos": { en: "Attachments", "pt-BR": "Anexos" },
  "Quitar archivo": { en: "Remove file", "pt-BR": "Remover arquivo" },
  "Adjuntar archivos": { en: "Attach files", "pt-BR": "Anexar arquivos" },
  "Hasta 500 MB por archivo; los archivos grandes se procesan localmente al enviar cuando existe un procesador compatible.": { en: "Up to 500 MB per file; large files are processed locally when sent if a compatible processor exists.", "pt-BR": "Até 500 MB por arquivo; arquivos grandes são processados localmente ao enviar quando existe um processador compatível." },
  "Añadir archivos": { en: "Add files", "pt-BR": "Adicionar arquivos" },
  "Autorizar carpeta": { en: "Authorize folder", "pt-BR": "Autorizar pasta" },
  "Contexto:": { en: "Context:", "pt-BR": "Contexto:" },
  "Contexto y resultados": { en: "Context and results", "pt-BR": "Contexto e resultados" },
  "Contexto": { en: "Context", "pt-BR": "Contexto" },
  "Contexto utilizado": { en: "Context used", "pt-BR": "Contexto usado" },
  "Entrada medida": { en: "Measured input", "pt-BR": "Entrada medida" },
  "Salida medida": { en: "Measured output", "pt-BR": "Saída medida" },
  "Acumulados": { en: "Accumulated", "pt-BR": "Acumulados" },
  "Mensajes originales": { en: "Original messages", "pt-BR": "Mensagens originais" },
  "Mensajes compactados": { en: "Compacted messages", "pt-BR": "Mensagens compactadas" },
  "Objetivo de contexto de KAVRO; los originales se conservan. El desglose por herramientas aún no está medido.": { en: "KAVRO's context target; the originals are kept. The breakdown by tool is not measured yet.", "pt-BR": "Meta de contexto do KAVRO; os originais são mantidos. A divisão por ferramenta ainda não é medida." },
  "Compactar ahora": { en: "Compact now", "pt-BR": "Compactar agora" },
  "Subagentes": { en: "Subagents", "pt-BR": "Subagentes" },
  "Fuentes": { en: "Sources", "pt-BR": "Fontes" },
  "Estado": { en: "Status", "pt-BR": "Estado" },
  "Duración": { en: "Duration", "pt-BR": "Duração" },
  "Análisis delegado con contexto acotado y sin permisos de ejecución.": { en: "Delegated analysis with bounded context and no permission to run anything.", "pt-BR": "Análise delegada com contexto limitado e sem permissão de execução." },
  "Especialista con herramientas nativas de solo lectura dentro de la carpeta del chat; no puede escribir, exportar ni descargar.": { en: "Specialist with native read-only tools inside the chat's folder; it cannot write, export or download.", "pt-BR": "Especialista com ferramentas nativas somente leitura dentro da pasta do chat; não pode escrever, exportar nem baixar." },
  "El subagente está trabajando; su resultado aparecerá aquí.": { en: "The subagent is working; its result will appear here.", "pt-BR": "O subagente está trabalhando; o resultado aparecerá aqui." },
  "No se han utilizado subagentes en esta conversación.": { en: "No subagents were used in this conversation.", "pt-BR": "Nenhum subagente foi usado nesta conversa." },
  "Ver todos": { en: "See all", "pt-BR": "Ver todos" },
  "Ver todas": { en: "See all", "pt-BR": "Ver todas" },
  "Las fuentes de esta conversación aparecerán aquí.": { en: "This conversation's sources will appear here.", "pt-BR": "As fontes desta conversa aparecerão aqui." },
  "Sugerencias de Google": { en: "Google suggestions", "pt-BR": "Sugestões do Google" },
  "Archivo seleccionado": { en: "Selected file", "pt-BR": "Arquivo selecionado" },
  "Página leída": { en: "Page read", "pt-BR": "Página lida" },
  "Referencia de búsqueda": { en: "Search reference", "pt-BR": "Referência de busca" },
  "Investigación": { en: "Research", "pt-BR": "Pesquisa" },
  "Desarrollo": { en: "Development", "pt-BR": "Desenvolvimento" },
  "Revisión": { en: "Review", "pt-BR": "Revisão" },
  "Subagente": { en: "Subagent", "pt-BR": "Subagente" },
  "Trabajando": { en: "Working", "pt-BR": "Trabalhando" },
  "Estado sin confirmar": { en: "Status not confirmed", "pt-BR": "Estado não confirmado" },
  "Analizo la evidencia recibida para resolver esta tarea y señalar sus límites.": { en: "I analyse the evidence received to solve this task and point out its limits.", "pt-BR": "Analiso as evidências recebidas para resolver esta tarefa e apontar seus limites." },
  "El análisis terminó. El resultado queda disponible para que el runtime principal lo contraste e integre.": { en: "The analysis finished. The result is available for the main runtime to check and integrate.", "pt-BR": "A análise terminou. O resultado fica disponível para o runtime principal conferir e integrar." },
  "El análisis no terminó correctamente; el error observado se conserva.": { en: "The analysis did not finish correctly; the observed error is kept.", "pt-BR": "A análise não terminou corretamente; o erro observado é mantido." },
  "Preparando el análisis con la evidencia recibida.": { en: "Preparing the analysis with the evidence received.", "pt-BR": "Preparando a análise com as evidências recebidas." },
  "Ajustar ancho del panel": { en: "Adjust panel width", "pt-BR": "Ajustar largura do painel" },
  "Arrastra para ajustar el ancho del panel": { en: "Drag to adjust the panel width", "pt-BR": "Arraste para ajustar a largura do painel" },
  "Preparando el documento…": { en: "Preparing the document…", "pt-BR": "Preparando o documento…" },
  "Contenido no disponible": { en: "Content not available", "pt-BR": "Conteúdo indisponível" },
  "Vista parcial de la fuente; la lectura alcanzó su límite de contenido.": { en: "Partial view of the source; the reading reached its content limit.", "pt-BR": "Visualização parcial da fonte; a leitura atingiu seu limite de conteúdo." },
  "El archivo no contiene texto para mostrar.": { en: "The file has no text to show.", "pt-BR": "O arquivo não contém texto para mostrar." },
  "Detalles": { en: "Details", "pt-BR": "Detalhes" },
  "Abriendo contenido…": { en: "Opening content…", "pt-BR": "Abrindo conteúdo…" },
  "Guardar como…": { en: "Save as…", "pt-BR": "Salvar como…" },
  "Documento completo guardado y verificado": { en: "Full document saved and verified", "pt-BR": "Documento completo salvo e verificado" },
  "Controles del archivo": { en: "File controls", "pt-BR": "Controles do arquivo" },
  "Controles del informe": { en: "Report controls", "pt-BR": "Controles do relatório" },
  "Controles de la página": { en: "Page controls", "pt-BR": "Controles da página" },
  "Controles de la imagen": { en: "Image controls", "pt-BR": "Controles da imagem" },
  "Controles de las tareas": { en: "Task controls", "pt-BR": "Controles das tarefas" },
  "Controles de la conversación": { en: "Conversation controls", "pt-BR": "Controles da conversa" },
  "Controles del subagente": { en: "Subagent controls", "pt-BR": "Controles do subagente" },
  "Controles de las tareas programadas": { en: "Scheduled task controls", "pt-BR": "Controles das tarefas agendadas" },
  "Controles de los complementos": { en: "Plug-in controls", "pt-BR": "Controles dos complementos" },
  "Controles de la lista": { en: "List controls", "pt-BR": "Controles da lista" },
  "Copiar contenido": { en: "Copy content", "pt-BR": "Copiar conteúdo" },
  "Copiar ruta o enlace": { en: "Copy path or link", "pt-BR": "Copiar caminho ou link" },
  "Abrir en la aplicación predeterminada": { en: "Open in the default application", "pt-BR": "Abrir no aplicativo padrão" },
  "Mostrar en la carpeta": { en: "Show in folder", "pt-BR": "Mostrar na pasta" },
  "Archivo abierto": { en: "File opened", "pt-BR": "Arquivo aberto" },
  // Why the desktop did not open a result, as the back-end says it.
  "No se pudo abrir el resultado": { en: "The result could not be opened", "pt-BR": "Não foi possível abrir o resultado" },
  "No se pudo abrir el resultado: el archivo ya no existe": {
    en: "The result could not be opened: the file no longer exists",
    "pt-BR": "Não foi possível abrir o resultado: o arquivo não existe mais",
  },
  "No se pudo abrir el resultado: no hay ninguna aplicación instalada que abra este tipo de archivo": {
    en: "The result could not be opened: no installed application opens this type of file",
    "pt-BR": "Não foi possível abrir o resultado: nenhum aplicativo instalado abre este tipo de arquivo",
  },
  "No se pudo abrir el resultado: el escritorio no logró abrirlo con ninguna aplicación": {
    en: "The result could not be opened: the desktop could not open it with any application",
    "pt-BR": "Não foi possível abrir o resultado: a área de trabalho não conseguiu abri-lo com nenhum aplicativo",
  },
  "No se pudo abrir el resultado: falta xdg-open, el programa que abre los archivos en el escritorio": {
    en: "The result could not be opened: xdg-open, the program that opens files on the desktop, is missing",
    "pt-BR": "Não foi possível abrir o resultado: falta o xdg-open, o programa que abre os arquivos na área de trabalho",
  },
  "No se pudo abrir el resultado: el escritorio no respondió a tiempo": {
    en: "The result could not be opened: the desktop did not answer in time",
    "pt-BR": "Não foi possível abrir o resultado: a área de trabalho não respondeu a tempo",
  },
  "No hay aplicación compatible para abrir el archivo": {
    en: "No compatible application to open the file",
    "pt-BR": "Nenhum aplicativo compatível para abrir o arquivo",
  },
  "Cerrar pestaña": { en: "Close tab", "pt-BR": "Fechar aba" },
  "Ocultar panel": { en: "Hide panel", "pt-BR": "Ocultar painel" },
  "Mostrar panel": { en: "Show panel", "pt-BR": "Mostrar painel" },
  "Nueva página": { en: "New page", "pt-BR": "Nova página" },
  "Abrir al lado": { en: "Open side by side", "pt-BR": "Abrir ao lado" },
  "Restaurar tamaño": { en: "Restore size", "pt-BR": "Restaurar tamanho" },
  "Expandir panel": { en: "Expand panel", "pt-BR": "Expandir painel" },
  "Archivos y páginas": { en: "Files and pages", "pt-BR": "Arquivos e páginas" },
  "Pestañas abiertas": { en: "Open tabs", "pt-BR": "Abas abertas" },
  "Pestañas anteriores": { en: "Previous tabs", "pt-BR": "Abas anteriores" },
  "Pestañas siguientes": { en: "Next tabs", "pt-BR": "Próximas abas" },
  "Escribiendo…": { en: "Writing…", "pt-BR": "Escrevendo…" },
  "Documento": { en: "Document", "pt-BR": "Documento" },
  "Ocultar": { en: "Hide", "pt-BR": "Ocultar" },
  "Las tareas de esta conversación aparecerán aquí.": { en: "This conversation's tasks will appear here.", "pt-BR": "As tarefas desta conversa aparecerão aqui." },
  "Transcribiendo el dictado…": { en: "Transcribing the dictation…", "pt-BR": "Transcrevendo o ditado…" },
  "El pegado de imágenes admite hasta 8 MB. Usa Adjuntar para archivos de hasta 500 MB con procesamiento local.": { en: "Pasted images can be up to 8 MB. Use Attach for files of up to 500 MB with local processing.", "pt-BR": "Imagens coladas podem ter até 8 MB. Use Anexar para arquivos de até 500 MB com processamento local." },
  "Suelta aquí para adjuntar los archivos a este chat": { en: "Drop here to attach the files to this chat", "pt-BR": "Solte aqui para anexar os arquivos a este chat" },
  "Ahora no se pueden adjuntar archivos: espera a que termine lo que está en curso": { en: "Files cannot be attached right now: wait until what is under way has finished", "pt-BR": "Agora não é possível anexar arquivos: espere terminar o que está em andamento" },
  "Selecciona una conversación antes de grabar.": { en: "Select a conversation before recording.", "pt-BR": "Selecione uma conversa antes de gravar." },
};

let loaded = false;

/** Builds the tables once per page. "En curso" is given twice; its later rendering wins. */
export function loadTexts(): void {
  if (loaded) return;
  loaded = true;
  addTextTranslations(statusCodes, operationStatusTexts, fragments, backEndTexts, frameTexts, panelTexts, navigationTexts, shortcutTexts, chatViewTexts, activityTexts, narrationSentences, researchSentences, computerTexts, tourTexts, importTexts, {
    "En curso": { en: "Running", "pt-BR": "Em andamento" },
  });
  addPhrases(narrationPhrases, narrationFillers);
  addPhrases(researchPhrases, researchFillers);
  addSpanishCodeLabels(spanishStatusLabels);
  loadBackEndWords();
  loadConnectionTexts();
  loadConsoleTexts();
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
