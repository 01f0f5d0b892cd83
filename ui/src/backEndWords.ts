// The back-end's own words as a person reads them: the refusals and notices its commands answer
// with, written in Spanish or given as codes, and the texts of its built-in skills. The back-end
// keeps writing them as they are (they are stored and compared so); the page shows each in the
// interface's language through these rows, and a code is never shown as it came.
import { addSpanishCodeLabels, addTextTranslations, codeLabel, translateText } from "./i18n";
import { addPhrases, translatePhrase, type PhraseRow } from "./phrases";

type Rendering = { en: string; "pt-BR": string };
type Forms = { es: string } & Rendering;

// The browser panel's refusals: its addresses, its area in the window, its tabs; and the chat
// windows'.
const browserWords: Record<string, Rendering> = {
  "Conversación inválida": { en: "Invalid conversation", "pt-BR": "Conversa inválida" },
  "Pestaña inválida": { en: "Invalid tab", "pt-BR": "Aba inválida" },
  "Navegador ocupado": { en: "The browser is busy", "pt-BR": "O navegador está ocupado" },
  "Escribe una dirección o una búsqueda": { en: "Type an address or a search", "pt-BR": "Digite um endereço ou uma busca" },
  "Dirección inválida": { en: "Invalid address", "pt-BR": "Endereço inválido" },
  "El navegador admite direcciones HTTPS sin credenciales": {
    en: "The browser accepts HTTPS addresses without credentials",
    "pt-BR": "O navegador aceita endereços HTTPS sem credenciais",
  },
  "Dominio requerido": { en: "A domain is required", "pt-BR": "Domínio obrigatório" },
  "Dirección local no permitida en el navegador": {
    en: "Local addresses are not allowed in the browser",
    "pt-BR": "Endereços locais não são permitidos no navegador",
  },
  "Dirección IP local no permitida": { en: "Local IP addresses are not allowed", "pt-BR": "Endereços IP locais não são permitidos" },
  "Escala no disponible": { en: "The window's scale is not available", "pt-BR": "A escala da janela não está disponível" },
  "Tamaño no disponible": { en: "The window's size is not available", "pt-BR": "O tamanho da janela não está disponível" },
  "Área del navegador fuera de la ventana": { en: "The browser area is outside the window", "pt-BR": "A área do navegador está fora da janela" },
  "Área requerida": { en: "An area is required", "pt-BR": "Área obrigatória" },
  "Área inválida": { en: "Invalid area", "pt-BR": "Área inválida" },
  "Cierra una pestaña: máximo doce páginas abiertas": {
    en: "Close a tab: at most twelve pages can be open",
    "pt-BR": "Feche uma aba: no máximo doze páginas abertas",
  },
  "Pestaña de otra conversación": { en: "A tab of another conversation", "pt-BR": "Aba de outra conversa" },
  "Pestaña ajena a la conversación": { en: "The tab does not belong to this conversation", "pt-BR": "A aba não pertence a esta conversa" },
  "Pestaña cerrada": { en: "The tab is closed", "pt-BR": "A aba está fechada" },
  "No se pudo navegar": { en: "Could not go to the page", "pt-BR": "Não foi possível abrir a página" },
  "Vista no disponible": { en: "The view is not available", "pt-BR": "A visualização não está disponível" },
  "Perfil no disponible": { en: "The browser profile is not available", "pt-BR": "O perfil do navegador não está disponível" },
  "No se pudo preparar perfil privado": { en: "Could not prepare the private profile", "pt-BR": "Não foi possível preparar o perfil privado" },
  "No se pudo ocultar": { en: "Could not hide the page", "pt-BR": "Não foi possível ocultar a página" },
  "Acción de navegador no permitida": { en: "Browser action not allowed", "pt-BR": "Ação do navegador não permitida" },
  "No se pudo volver": { en: "Could not go back", "pt-BR": "Não foi possível voltar" },
  "No se pudo avanzar": { en: "Could not go forward", "pt-BR": "Não foi possível avançar" },
  "No se pudo actualizar": { en: "Could not reload", "pt-BR": "Não foi possível atualizar" },
  "No se pudo cerrar": { en: "Could not close", "pt-BR": "Não foi possível fechar" },
  "No se pudo enfocar la ventana": { en: "Could not bring the window to the front", "pt-BR": "Não foi possível trazer a janela para a frente" },
};

// Opening a file a turn wrote, and the actions on a report an answer delivered as a file.
const fileWords: Record<string, Rendering> = {
  "Selecciona la carpeta del artefacto en este chat": {
    en: "Select the file's folder in this chat",
    "pt-BR": "Selecione a pasta do arquivo neste chat",
  },
  "Artefacto no disponible": { en: "The file is not available", "pt-BR": "O arquivo não está disponível" },
  "Artefacto fuera del alcance": { en: "The file is outside the authorized folder", "pt-BR": "O arquivo está fora da pasta autorizada" },
  "Formato de apertura no permitido": { en: "This kind of file is not opened", "pt-BR": "Este tipo de arquivo não é aberto" },
  "Archivo no disponible": { en: "File not available", "pt-BR": "Arquivo indisponível" },
  "Lectura no disponible": { en: "The file could not be read", "pt-BR": "Não foi possível ler o arquivo" },
  "Artefacto cambió; no se abrirá": { en: "The file changed; it will not be opened", "pt-BR": "O arquivo mudou; não será aberto" },
  "No hay aplicación compatible para abrir el archivo": {
    en: "No application can open this file",
    "pt-BR": "Nenhum aplicativo compatível para abrir o arquivo",
  },
  "Acción de documento no admitida": { en: "Document action not supported", "pt-BR": "Ação de documento não suportada" },
  "Acción de documento interrumpida": { en: "Document action interrupted", "pt-BR": "Ação de documento interrompida" },
  "Resultado sin ruta": { en: "The result has no path", "pt-BR": "O resultado não tem caminho" },
  "No se pudo abrir el resultado": { en: "Could not open the result", "pt-BR": "Não foi possível abrir o resultado" },
  "Guardado cancelado": { en: "Saving cancelled", "pt-BR": "Salvamento cancelado" },
  "Elige un nombre nuevo; no se sobrescriben archivos": {
    en: "Choose a new name; files are not overwritten",
    "pt-BR": "Escolha um nome novo; arquivos não são sobrescritos",
  },
  "No se pudo guardar el documento completo": { en: "Could not save the full document", "pt-BR": "Não foi possível salvar o documento completo" },
  "Verificación de documento no disponible": { en: "Document verification is not available", "pt-BR": "A verificação do documento não está disponível" },
  "No se pudo comprobar el documento guardado": { en: "Could not check the saved document", "pt-BR": "Não foi possível verificar o documento salvo" },
  "Documento guardado sin coincidencia de lectura; no se declara verificado": {
    en: "Document saved, but reading it back did not match; it is not declared verified",
    "pt-BR": "Documento salvo sem coincidência na leitura; não é declarado verificado",
  },
};

// Opening again a report an earlier answer delivered as a file.
const reportWords: Record<string, Rendering> = {
  "Informe no disponible": { en: "The report is not available", "pt-BR": "O relatório não está disponível" },
  "Informe inválido": { en: "Invalid report", "pt-BR": "Relatório inválido" },
  "Informe del historial sin integridad confirmada": {
    en: "The report in the history could not be confirmed intact",
    "pt-BR": "O relatório do histórico não tem integridade confirmada",
  },
};

// The refusals of the scheduled tasks: creating, authorising, pausing and deleting one.
const scheduleWords: Record<string, Rendering> = {
  "Acción de tarea no permitida": { en: "Task action not allowed", "pt-BR": "Ação de tarefa não permitida" },
  "Conecta Google antes de programar una tarea": { en: "Connect Google before scheduling a task", "pt-BR": "Conecte o Google antes de agendar uma tarefa" },
  "Conecta Google antes de autorizar una tarea": { en: "Connect Google before authorizing a task", "pt-BR": "Conecte o Google antes de autorizar uma tarefa" },
  "Máximo cien tareas": { en: "At most one hundred tasks", "pt-BR": "No máximo cem tarefas" },
  "ID inválido": { en: "Invalid ID", "pt-BR": "ID inválido" },
  "Describe una tarea sin credenciales, hasta 16000 caracteres": {
    en: "Describe a task without credentials, up to 16000 characters",
    "pt-BR": "Descreva uma tarefa sem credenciais, com até 16000 caracteres",
  },
  "Fecha futura requerida, máximo un año": {
    en: "A future date is required, at most one year ahead",
    "pt-BR": "É necessária uma data futura, no máximo daqui a um ano",
  },
  "Cadencia no permitida": { en: "Repetition not allowed", "pt-BR": "Repetição não permitida" },
  "Tarea existente": { en: "The task already exists", "pt-BR": "A tarefa já existe" },
  "Tarea inexistente": { en: "The task does not exist", "pt-BR": "A tarefa não existe" },
  "Tarea en ejecución": { en: "The task is running", "pt-BR": "A tarefa está em execução" },
  "Detén la respuesta antes de cambiar esta tarea": {
    en: "Stop the answer before changing this task",
    "pt-BR": "Interrompa a resposta antes de alterar esta tarefa",
  },
  "Tarea no está en ejecución": { en: "The task is not running", "pt-BR": "A tarefa não está em execução" },
  "Estado no permitido": { en: "State not allowed", "pt-BR": "Estado não permitido" },
};

// Choosing a chat's folder, and the refusals of a message sent.
const chatWords: Record<string, Rendering> = {
  "Chat inválido": { en: "Invalid chat", "pt-BR": "Chat inválido" },
  "Selector no disponible": { en: "The folder picker is not available", "pt-BR": "O seletor de pastas não está disponível" },
  "Selección cancelada": { en: "Selection cancelled", "pt-BR": "Seleção cancelada" },
  "Estado ocupado": { en: "Busy; try again", "pt-BR": "Ocupado; tente novamente" },
  "Historial ilegible: se preservó el archivo original; envío deshabilitado.": {
    en: "Unreadable history: the original file was kept; sending is disabled.",
    "pt-BR": "Histórico ilegível: o arquivo original foi preservado; envio desativado.",
  },
  "Espera a que termine el envío antes de autorizar la carpeta": {
    en: "Wait for the message to finish before authorizing the folder",
    "pt-BR": "Aguarde o envio terminar antes de autorizar a pasta",
  },
  "Conversación inexistente": { en: "The conversation does not exist", "pt-BR": "A conversa não existe" },
  "No se puede eliminar mientras responde o ejecuta una misión: detenla primero": {
    en: "It cannot be deleted while it answers or runs a mission: stop it first",
    "pt-BR": "Não é possível excluir enquanto responde ou executa uma missão: pare-a primeiro",
  },
  "La conversación ya está en la Papelera": { en: "The conversation is already in the Trash", "pt-BR": "A conversa já está na Lixeira" },
  "La conversación no está en la Papelera": { en: "The conversation is not in the Trash", "pt-BR": "A conversa não está na Lixeira" },
  "La conversación está en la Papelera: restáurala para continuar": {
    en: "The conversation is in the Trash: restore it to continue",
    "pt-BR": "A conversa está na Lixeira: restaure-a para continuar",
  },
  "Límite de resultados no válido": { en: "Invalid limit of results", "pt-BR": "Limite de resultados inválido" },
  "La carpeta de un chat iniciado no puede cambiar. Inicia un chat nuevo; sólo puedes volver a autorizar la misma carpeta": {
    en: "A started chat's folder cannot change. Start a new chat; you can only authorize the same folder again",
    "pt-BR": "A pasta de um chat iniciado não pode mudar. Inicie um chat novo; você só pode autorizar a mesma pasta novamente",
  },
  "Mensaje vacío o demasiado largo": { en: "The message is empty or too long", "pt-BR": "Mensagem vazia ou longa demais" },
  "Ya hay una respuesta en curso en este chat": {
    en: "An answer is already in progress in this chat",
    "pt-BR": "Já há uma resposta em andamento neste chat",
  },
  "Acepta primero la conexión con Google Cloud.": {
    en: "Accept the Google Cloud connection first.",
    "pt-BR": "Aceite primeiro a conexão com o Google Cloud.",
  },
  "La conversación cambió antes de continuar": {
    en: "The conversation changed before it could continue",
    "pt-BR": "A conversa mudou antes de continuar",
  },
  "Ese mensaje ya no está en este chat": { en: "That message is no longer in this chat", "pt-BR": "Essa mensagem não está mais neste chat" },
  "Esa versión no existe": { en: "That version does not exist", "pt-BR": "Essa versão não existe" },
  "Contexto demasiado grande; compacta antes de enviar.": {
    en: "The context is too large; compact it before sending.",
    "pt-BR": "Contexto grande demais; compacte antes de enviar.",
  },
  "Confirma antes de dejar de guardar el historial: sus chats se borrarían de este equipo.": {
    en: "Confirm before you stop saving the history: its chats would be erased from this computer.",
    "pt-BR": "Confirme antes de parar de salvar o histórico: seus chats seriam apagados deste computador.",
  },
  "No envíes credenciales en el chat.": { en: "Do not send credentials in the chat.", "pt-BR": "Não envie credenciais no chat." },
};

// A decision on an approval that no longer waits: already decided, or withdrawn by a stop or a
// revocation.
// The chat list's refusals: managing a chat (its name, project, preferences, a continuation, a
// rating) and exporting it.
const chatListWords: Record<string, Rendering> = {
  "Preferencia inválida": { en: "Invalid preference", "pt-BR": "Preferência inválida" },
  "Continuación inválida": { en: "Invalid continuation", "pt-BR": "Continuação inválida" },
  "ID de continuación requerido": { en: "The continuation's ID is required", "pt-BR": "O ID da continuação é obrigatório" },
  "Mensaje de origen requerido": { en: "The source message is required", "pt-BR": "A mensagem de origem é obrigatória" },
  "Valoración inválida": { en: "Invalid rating", "pt-BR": "Avaliação inválida" },
  "Lista de chats inválida": { en: "Invalid list of chats", "pt-BR": "Lista de chats inválida" },
  "Mensaje requerido": { en: "A message is required", "pt-BR": "Uma mensagem é obrigatória" },
  "Valoración requerida": { en: "A rating is required", "pt-BR": "Uma avaliação é obrigatória" },
  "Respuesta inexistente": { en: "The answer does not exist", "pt-BR": "A resposta não existe" },
  "ID inválido": { en: "Invalid ID", "pt-BR": "ID inválido" },
  "Nombre inválido": { en: "Invalid name", "pt-BR": "Nome inválido" },
  "Proyecto inválido": { en: "Invalid project", "pt-BR": "Projeto inválido" },
  "Elige Chat o Código antes del primer mensaje; inicia un chat nuevo para cambiar": {
    en: "Choose Chat or Code before the first message; start a new chat to change it",
    "pt-BR": "Escolha Chat ou Código antes da primeira mensagem; inicie um chat novo para mudar",
  },
  "Acción no permitida": { en: "Action not allowed", "pt-BR": "Ação não permitida" },
  "Error al serializar historial": { en: "The history could not be written out", "pt-BR": "Não foi possível serializar o histórico" },
  "Mensaje fuera de la conversación": { en: "The message is outside the conversation", "pt-BR": "A mensagem está fora da conversa" },
  "Contenido de origen inválido": { en: "Invalid source content", "pt-BR": "Conteúdo de origem inválido" },
  "Contenido de continuación fuera de límites": { en: "The continuation's content is beyond the limits", "pt-BR": "O conteúdo da continuação está fora dos limites" },
  "Exportación inválida": { en: "Invalid export", "pt-BR": "Exportação inválida" },
  "Exportación superior a 8 MB; exporta las conversaciones por separado": {
    en: "The export is over 8 MB; export the conversations separately",
    "pt-BR": "A exportação passa de 8 MB; exporte as conversas separadamente",
  },
  "Exportación cancelada": { en: "Export cancelled", "pt-BR": "Exportação cancelada" },
  "La exportación requiere extensión .json": { en: "The export needs the .json extension", "pt-BR": "A exportação requer a extensão .json" },
  "No se pudo guardar la exportación": { en: "The export could not be saved", "pt-BR": "Não foi possível salvar a exportação" },
  "Exportación interrumpida": { en: "Export interrupted", "pt-BR": "Exportação interrompida" },
  "Solo se muestran en su carpeta los archivos exportados en esta sesión": {
    en: "Only files exported in this session are shown in their folder",
    "pt-BR": "Só os arquivos exportados nesta sessão são mostrados na sua pasta",
  },
  "No se pudo mostrar la exportación en su carpeta": {
    en: "The export could not be shown in its folder",
    "pt-BR": "Não foi possível mostrar a exportação na sua pasta",
  },
};

// Importing another assistant's export: why an export was refused, and the import's own answers.
const importWords: Record<string, Rendering> = {
  "El archivo no es un ZIP ni un JSON: elige el .zip de la exportación o su conversations.json.": {
    en: "The file is neither a ZIP nor a JSON: choose the export's .zip or its conversations.json.",
    "pt-BR": "O arquivo não é um ZIP nem um JSON: escolha o .zip da exportação ou o seu conversations.json.",
  },
  "El ZIP no contiene conversations.json: no es una exportación de ChatGPT ni de Claude.": {
    en: "The ZIP holds no conversations.json: it is not a ChatGPT or Claude export.",
    "pt-BR": "O ZIP não contém conversations.json: não é uma exportação do ChatGPT nem do Claude.",
  },
  "El JSON no tiene la forma de una exportación de ChatGPT ni de Claude.": {
    en: "The JSON does not have the shape of a ChatGPT or Claude export.",
    "pt-BR": "O JSON não tem a forma de uma exportação do ChatGPT nem do Claude.",
  },
  "El archivo está cortado: termina antes que sus conversaciones.": {
    en: "The file is cut off: it ends before its conversations do.",
    "pt-BR": "O arquivo está cortado: termina antes das suas conversas.",
  },
  "El JSON del archivo tiene un error y no se puede leer.": {
    en: "The file's JSON has an error and cannot be read.",
    "pt-BR": "O JSON do arquivo tem um erro e não pode ser lido.",
  },
  "El archivo contiene texto que no es UTF-8.": { en: "The file holds text that is not UTF-8.", "pt-BR": "O arquivo contém texto que não é UTF-8." },
  "El ZIP contiene rutas que salen de su carpeta.": {
    en: "The ZIP holds paths that leave its folder.",
    "pt-BR": "O ZIP contém caminhos que saem da sua pasta.",
  },
  "El ZIP se expande más allá de un tamaño razonable.": {
    en: "The ZIP expands beyond a reasonable size.",
    "pt-BR": "O ZIP se expande além de um tamanho razoável.",
  },
  "El archivo pesa más de 1 GB, el máximo que se importa.": {
    en: "The file is larger than 1 GB, the most that is imported.",
    "pt-BR": "O arquivo tem mais de 1 GB, o máximo que se importa.",
  },
  "Una conversación del archivo pesa más de 256 MB, el máximo que se importa.": {
    en: "A conversation in the file is larger than 256 MB, the most that is imported.",
    "pt-BR": "Uma conversa do arquivo tem mais de 256 MB, o máximo que se importa.",
  },
  "No se pudo leer el archivo.": { en: "The file could not be read.", "pt-BR": "Não foi possível ler o arquivo." },
  "Importación detenida.": { en: "Import stopped.", "pt-BR": "Importação interrompida." },
  "Importación cancelada": { en: "Import cancelled", "pt-BR": "Importação cancelada" },
  "Importación interrumpida": { en: "Import interrupted", "pt-BR": "Importação interrompida" },
  "Ya hay una importación en curso.": { en: "An import is already under way.", "pt-BR": "Já há uma importação em andamento." },
};

// Signing in to the cloud connection: the credentials on this computer, Google's answers about them.
const signInWords: Record<string, Rendering> = {
  "ADC no disponible": {
    en: "No Google sign-in can be looked for on this computer (application-default credentials)",
    "pt-BR": "Não é possível procurar um login do Google neste computador (credenciais padrão do aplicativo)",
  },
  "Inicia sesión una vez con gcloud auth application-default login": {
    en: "Sign in once with gcloud auth application-default login",
    "pt-BR": "Faça login uma vez com gcloud auth application-default login",
  },
  "ADC inválido": { en: "The sign-in file (application-default credentials) is not valid", "pt-BR": "O arquivo de login (credenciais padrão do aplicativo) não é válido" },
  "R6 requiere ADC de usuario autorizado, sin claves de servicio.": {
    en: "KAVRO needs a personal sign-in (gcloud auth application-default login), not a service-account key.",
    "pt-BR": "O KAVRO precisa de um login pessoal (gcloud auth application-default login), não de uma chave de conta de serviço.",
  },
  "ADC incompleto": { en: "The sign-in file (application-default credentials) is incomplete", "pt-BR": "O arquivo de login (credenciais padrão do aplicativo) está incompleto" },
  "No se pudo renovar ADC": { en: "Could not reach Google to renew the sign-in", "pt-BR": "Não foi possível contatar o Google para renovar o login" },
  "Respuesta Google incompleta": { en: "Google's answer was incomplete", "pt-BR": "A resposta do Google ficou incompleta" },
  "Respuesta Google demasiado grande": { en: "Google's answer was too large", "pt-BR": "A resposta do Google era grande demais" },
  "Respuesta Google inválida": { en: "Google's answer was not valid", "pt-BR": "A resposta do Google não era válida" },
  "ADC sin token": { en: "Google gave no access token", "pt-BR": "O Google não entregou um token de acesso" },
  "No se pudo comprobar identidad ADC": {
    en: "Could not check with Google which account is signed in",
    "pt-BR": "Não foi possível verificar com o Google qual conta está conectada",
  },
  "La identidad ADC cambió. No se enviará historial de otra identidad.": {
    en: "The Google account signed in is not the one this build of KAVRO uses. No history is sent to another account.",
    "pt-BR": "A conta do Google conectada não é a que esta versão do KAVRO usa. Nenhum histórico é enviado a outra conta.",
  },
  "Error ADC": { en: "The sign-in check was interrupted", "pt-BR": "A verificação do login foi interrompida" },
};

// How a model's answer ended when it did not end well: stopped, cut or refused, before or after
// the retries.
const generationWords: Record<string, Rendering> = {
  "Generación detenida antes del envío": { en: "Generation stopped before sending", "pt-BR": "Geração interrompida antes do envio" },
  "Generación detenida; el proveedor puede contabilizar el uso ya procesado.": {
    en: "Generation stopped; the provider may bill the usage already processed.",
    "pt-BR": "Geração interrompida; o provedor pode cobrar o uso já processado.",
  },
  "Generación detenida; Google puede contabilizar el uso ya procesado.": {
    en: "Generation stopped; Google may bill the usage already processed.",
    "pt-BR": "Geração interrompida; o Google pode cobrar o uso já processado.",
  },
  "Respuesta excede límite técnico": { en: "The answer is beyond the technical limit", "pt-BR": "A resposta excede o limite técnico" },
  "Streaming UTF-8 inválido": { en: "The streamed answer is not valid UTF-8", "pt-BR": "A resposta transmitida não é UTF-8 válido" },
  "Streaming inválido": { en: "The streamed answer is not valid", "pt-BR": "A resposta transmitida não é válida" },
  "Google interrumpió la respuesta; no se reintentó.": {
    en: "Google interrupted the answer; it was not retried.",
    "pt-BR": "O Google interrompeu a resposta; não houve nova tentativa.",
  },
  "Google interrumpió la respuesta tras reintentar.": {
    en: "Google interrupted the answer after retrying.",
    "pt-BR": "O Google interrompeu a resposta depois de tentar novamente.",
  },
  "Respuesta incompleta o bloqueada por Google; no se reintentó.": {
    en: "Incomplete answer, or blocked by Google; it was not retried.",
    "pt-BR": "Resposta incompleta ou bloqueada pelo Google; não houve nova tentativa.",
  },
  "Respuesta incompleta o bloqueada por Google tras reintentar.": {
    en: "Incomplete answer, or blocked by Google, after retrying.",
    "pt-BR": "Resposta incompleta ou bloqueada pelo Google depois de tentar novamente.",
  },
  "Streaming interrumpido; no se reintentó": { en: "Streaming interrupted; it was not retried", "pt-BR": "Transmissão interrompida; não houve nova tentativa" },
  "Streaming interrumpido tras reintentar": { en: "Streaming interrupted after retrying", "pt-BR": "Transmissão interrompida depois de tentar novamente" },
  "Conexión interrumpida; resultado ambiguo. No se reintentó automáticamente.": {
    en: "Connection interrupted; the outcome is unclear. It was not retried automatically.",
    "pt-BR": "Conexão interrompida; resultado ambíguo. Não houve nova tentativa automática.",
  },
  "Conexión interrumpida; resultado ambiguo tras reintentar.": {
    en: "Connection interrupted; the outcome is unclear after retrying.",
    "pt-BR": "Conexão interrompida; resultado ambíguo depois de tentar novamente.",
  },
};

const approvalWords: Record<string, Rendering> = {
  "Esta autorización ya no está pendiente; no se repetirá": {
    en: "This authorization is no longer waiting; it will not be repeated",
    "pt-BR": "Esta autorização não está mais pendente; não será repetida",
  },
};

// The built-in skills' names, their descriptions and when each is used.
const skillWords: Record<string, Rendering> = {
  "imagen-y-video": { en: "images-and-video", "pt-BR": "imagem-e-video" },
  "blueprint-de-trabajo": { en: "work-blueprint", "pt-BR": "blueprint-de-trabalho" },
  "documento-profesional": { en: "professional-document", "pt-BR": "documento-profissional" },
  "investigacion-rigurosa": { en: "rigorous-research", "pt-BR": "pesquisa-rigorosa" },
  "app-desde-cero": { en: "app-from-scratch", "pt-BR": "app-do-zero" },
  "corregir-errores": { en: "fix-errors", "pt-BR": "corrigir-erros" },
  "conversacion-con-empatia": { en: "empathetic-conversation", "pt-BR": "conversa-com-empatia" },
  "Crear imágenes y video que se vean profesionales": {
    en: "Create images and video that look professional",
    "pt-BR": "Criar imagens e vídeos com aparência profissional",
  },
  "Piden una foto, ilustración, logo, póster, clip o animación": {
    en: "Someone asks for a photo, illustration, logo, poster, clip or animation",
    "pt-BR": "Pedem uma foto, ilustração, logotipo, pôster, clipe ou animação",
  },
  "Convertir un tema en un plano que se pueda seguir": {
    en: "Turn a topic into a blueprint that can be followed",
    "pt-BR": "Transformar um tema em um plano que se possa seguir",
  },
  "Piden un plan, guía, arquitectura, estrategia o explicación amplia": {
    en: "Someone asks for a plan, guide, architecture, strategy or broad explanation",
    "pt-BR": "Pedem um plano, guia, arquitetura, estratégia ou explicação ampla",
  },
  "Entregables escritos con calidad profesional": {
    en: "Written deliverables of professional quality",
    "pt-BR": "Entregáveis escritos com qualidade profissional",
  },
  "Informes, propuestas, guías, manuales y planes": {
    en: "Reports, proposals, guides, manuals and plans",
    "pt-BR": "Relatórios, propostas, guias, manuais e planos",
  },
  "Investigar con fuentes reales y contrastadas": {
    en: "Research with real, cross-checked sources",
    "pt-BR": "Pesquisar com fontes reais e confrontadas",
  },
  "Preguntas que dependen de hechos, datos o fuentes actuales": {
    en: "Questions that depend on facts, data or current sources",
    "pt-BR": "Perguntas que dependem de fatos, dados ou fontes atuais",
  },
  "Construir una aplicación que funcione": { en: "Build an application that works", "pt-BR": "Construir um aplicativo que funcione" },
  "Crear una app o herramienta nueva en una carpeta autorizada": {
    en: "Create a new app or tool in an authorized folder",
    "pt-BR": "Criar um app ou ferramenta nova em uma pasta autorizada",
  },
  "Encontrar y corregir un error con evidencia": { en: "Find and fix a bug with evidence", "pt-BR": "Encontrar e corrigir um erro com evidências" },
  "Algo falla en un proyecto": { en: "Something fails in a project", "pt-BR": "Algo falha em um projeto" },
  "Acompañar a alguien que comparte algo difícil": {
    en: "Support someone who shares something difficult",
    "pt-BR": "Acompanhar alguém que compartilha algo difícil",
  },
  "Una persona cuenta un problema personal, está frustrada o pide consejo": {
    en: "A person tells of a personal problem, is frustrated or asks for advice",
    "pt-BR": "Uma pessoa conta um problema pessoal, está frustrada ou pede conselho",
  },
};

// Words the back-end writes around a value: the value is kept as it came.
const phraseWords: PhraseRow[] = [
  {
    es: "No se pudo abrir el navegador: {detail}",
    en: "Could not open the browser: {detail}",
    "pt-BR": "Não foi possível abrir o navegador: {detail}",
  },
  { es: "No se pudo abrir la ventana: {detail}", en: "Could not open the window: {detail}", "pt-BR": "Não foi possível abrir a janela: {detail}" },
  { es: "Ya hay {n} chats trabajando", en: "{n} chats are already working", "pt-BR": "Já há {n} chats trabalhando" },
  {
    es: "Google rechazó autenticación (HTTP {n}). Reconecta ADC con gcloud auth application-default login.",
    en: "Google refused the sign-in (HTTP {n}). Sign in again with gcloud auth application-default login.",
    "pt-BR": "O Google recusou o login (HTTP {n}). Faça login novamente com gcloud auth application-default login.",
  },
  {
    es: "La identidad ADC cambió. No se enviará historial de otra identidad. Iniciaste sesión con {signed}; esta versión de KAVRO usa {account}.",
    en: "You signed in to Google as {signed}, but this build of KAVRO uses {account}. No history is sent to another account.",
    "pt-BR": "Você entrou no Google como {signed}, mas esta versão do KAVRO usa {account}. Nenhum histórico é enviado a outra conta.",
  },
  // A model call refused by its status, before and after the retries ("[HTTP 503]" at the end).
  {
    es: "Google rechazó la solicitud; no se reintentó. [HTTP {n}]",
    en: "Google refused the request; it was not retried. [HTTP {n}]",
    "pt-BR": "O Google recusou a solicitação; não houve nova tentativa. [HTTP {n}]",
  },
  {
    es: "Google rechazó la solicitud tras reintentar. [HTTP {n}]",
    en: "Google refused the request after retrying. [HTTP {n}]",
    "pt-BR": "O Google recusou a solicitação depois de tentar novamente. [HTTP {n}]",
  },
  {
    es: "Google rechazó ADC (HTTP 401). Reconecta tu cuenta. [HTTP {n}]",
    en: "Google refused the sign-in (HTTP 401). Connect your account again. [HTTP {n}]",
    "pt-BR": "O Google recusou o login (HTTP 401). Conecte sua conta novamente. [HTTP {n}]",
  },
  {
    es: "Google denegó acceso al modelo o proyecto (HTTP 403). [HTTP {n}]",
    en: "Google denied access to the model or project (HTTP 403). [HTTP {n}]",
    "pt-BR": "O Google negou acesso ao modelo ou projeto (HTTP 403). [HTTP {n}]",
  },
  {
    es: "Modelo no disponible en este proyecto o región (HTTP 404). Selecciona otro modelo. [HTTP {n}]",
    en: "The model is not available in this project or region (HTTP 404). Choose another model. [HTTP {n}]",
    "pt-BR": "Modelo indisponível neste projeto ou região (HTTP 404). Selecione outro modelo. [HTTP {n}]",
  },
  {
    es: "Cuota de Google temporalmente agotada (HTTP 429). Reintenta solo cuando lo decidas. [HTTP {n}]",
    en: "Google's quota is used up for now (HTTP 429). Retry only when you decide to. [HTTP {n}]",
    "pt-BR": "Cota do Google temporariamente esgotada (HTTP 429). Tente novamente só quando decidir. [HTTP {n}]",
  },
];

// Adding files to a chat (the attach menu, files dropped on the window, pasted images): the
// refusals of a file, a folder, a selection and an image.
const intakeWords: Record<string, Rendering> = {
  "Las carpetas no se adjuntan: adjunta los archivos que contiene o usa «Autorizar carpeta»": {
    en: "Folders are not attached: attach the files inside it or use “Authorize folder”",
    "pt-BR": "Pastas não são anexadas: anexe os arquivos que ela contém ou use “Autorizar pasta”",
  },
  "Selecciona un archivo regular": { en: "Select a regular file", "pt-BR": "Selecione um arquivo comum" },
  "Máximo seis archivos": { en: "Six files at most", "pt-BR": "No máximo seis arquivos" },
  "Límite: seis adjuntos; 16 MB de contenido inline por envío, hasta 500 MB por archivo local": {
    en: "Limit: six attachments; 16 MB of inline content per message, up to 500 MB per local file",
    "pt-BR": "Limite: seis anexos; 16 MB de conteúdo embutido por envio, até 500 MB por arquivo local",
  },
  "Archivo protegido o enlace bloqueado": { en: "Protected file or blocked link", "pt-BR": "Arquivo protegido ou link bloqueado" },
  "Archivo con enlaces múltiples bloqueado": { en: "A file with several links is blocked", "pt-BR": "Arquivo com vários links bloqueado" },
  "Ruta inválida": { en: "Invalid path", "pt-BR": "Caminho inválido" },
  "No se pudo abrir adjunto": { en: "Could not open the attachment", "pt-BR": "Não foi possível abrir o anexo" },
  "No se pudo inspeccionar adjunto": { en: "Could not inspect the attachment", "pt-BR": "Não foi possível inspecionar o anexo" },
  "No se pudo leer adjunto": { en: "Could not read the attachment", "pt-BR": "Não foi possível ler o anexo" },
  "El archivo cambió durante la ingesta": { en: "The file changed while it was being read", "pt-BR": "O arquivo mudou durante a leitura" },
  "Adjunto vacío o superior a 500 MB (500.000.000 bytes)": {
    en: "The attachment is empty or over 500 MB (500,000,000 bytes)",
    "pt-BR": "O anexo está vazio ou passa de 500 MB (500.000.000 bytes)",
  },
  "Adjunto vacío o superior a 8 MB": { en: "The attachment is empty or over 8 MB", "pt-BR": "O anexo está vazio ou passa de 8 MB" },
  "Formato no disponible. Usa PDF, imagen, TXT, MD, CSV, JSON, WAV, MP3 o MP4; DOCX/XLSX se extraen como texto, sin macros.": {
    en: "Format not available. Use PDF, an image, TXT, MD, CSV, JSON, WAV, MP3 or MP4; DOCX/XLSX are extracted as text, without macros.",
    "pt-BR": "Formato indisponível. Use PDF, imagem, TXT, MD, CSV, JSON, WAV, MP3 ou MP4; DOCX/XLSX são extraídos como texto, sem macros.",
  },
  "Formato o firma de archivo no compatible": { en: "The file's format or signature is not supported", "pt-BR": "Formato ou assinatura de arquivo não compatível" },
  "Texto debe ser UTF-8": { en: "Text must be UTF-8", "pt-BR": "O texto deve ser UTF-8" },
  "Se detectó contenido sensible; no se adjuntó": { en: "Sensitive content was found; it was not attached", "pt-BR": "Conteúdo sensível detectado; não foi anexado" },
  "Ingesta cancelada; no se adjuntó el archivo": { en: "Cancelled; the file was not attached", "pt-BR": "Cancelado; o arquivo não foi anexado" },
  "Ingesta cancelada; no se adjuntó el lote": { en: "Cancelled; the files were not attached", "pt-BR": "Cancelado; os arquivos não foram anexados" },
  "Ingesta interrumpida": { en: "Reading the files was interrupted", "pt-BR": "A leitura dos arquivos foi interrompida" },
  "Ya hay una ingesta activa en este chat": { en: "Files are already being added to this chat", "pt-BR": "Já há arquivos sendo adicionados a este chat" },
  "Archivo seleccionado no disponible": { en: "The selected file is not available", "pt-BR": "O arquivo selecionado não está disponível" },
  "Vista reducida no disponible": { en: "The reduced view is not available", "pt-BR": "A visualização reduzida não está disponível" },
  "Imagen demasiado grande": { en: "The image is too large", "pt-BR": "A imagem é grande demais" },
  "Imagen inválida": { en: "Invalid image", "pt-BR": "Imagem inválida" },
  "Vista previa limitada a 24 megapíxeles y 12000 píxeles por lado": {
    en: "Previews are limited to 24 megapixels and 12,000 pixels per side",
    "pt-BR": "A pré-visualização é limitada a 24 megapixels e 12.000 pixels por lado",
  },
  "Vista de imagen no compatible": { en: "This image cannot be previewed", "pt-BR": "Esta imagem não pode ser pré-visualizada" },
};

// The codes a folder or a path is refused with.
const codes: Record<string, Forms> = {
  ROOT_DENIED: {
    es: "Esa carpeta no se puede autorizar; elige una carpeta local.",
    en: "That folder cannot be authorized; choose a local folder.",
    "pt-BR": "Essa pasta não pode ser autorizada; escolha uma pasta local.",
  },
  ROOT_UNAVAILABLE: {
    es: "La carpeta no está disponible: puede que se haya movido o eliminado.",
    en: "The folder is not available: it may have been moved or deleted.",
    "pt-BR": "A pasta não está disponível: ela pode ter sido movida ou excluída.",
  },
  ROOT_POLICY_DENIED: {
    es: "Esa carpeta está protegida o pasa por un enlace; elige otra.",
    en: "That folder is protected or goes through a link; choose another.",
    "pt-BR": "Essa pasta é protegida ou passa por um link; escolha outra.",
  },
  PATH_DENIED: { es: "Ruta no permitida", en: "Path not allowed", "pt-BR": "Caminho não permitido" },
  LINK_DENIED: { es: "Enlace bloqueado", en: "Link blocked", "pt-BR": "Link bloqueado" },
  PATH_UNAVAILABLE: { es: "Archivo o carpeta no disponible", en: "File or folder not available", "pt-BR": "Arquivo ou pasta indisponível" },
  SCOPE_DENIED: { es: "Fuera de la carpeta autorizada", en: "Outside the authorized folder", "pt-BR": "Fora da pasta autorizada" },
  CLIENT_ERROR: {
    es: "No se pudo preparar la conexión con Google.",
    en: "The connection to Google could not be prepared.",
    "pt-BR": "Não foi possível preparar a conexão com o Google.",
  },
};

// What a code without a row of its own says.
const UNKNOWN_CODE = "No se pudo completar la acción.";
const ownWords: Record<string, Rendering> = {
  [UNKNOWN_CODE]: { en: "The action could not be completed.", "pt-BR": "Não foi possível concluir a ação." },
};

const CODE = /^[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+$/;

/** Adds the back-end's words to the catalogue. */
export function loadBackEndWords(): void {
  addTextTranslations(browserWords, fileWords, importWords, reportWords, intakeWords, scheduleWords, chatWords, chatListWords, signInWords, generationWords, approvalWords, skillWords, ownWords);
  addTextTranslations(Object.fromEntries(Object.entries(codes).map(([code, forms]) => [code, { en: forms.en, "pt-BR": forms["pt-BR"] }])));
  addSpanishCodeLabels(Object.fromEntries(Object.entries(codes).map(([code, forms]) => [code, forms.es])));
  addPhrases(phraseWords, []);
}

/** The rows of the back-end's words, for the catalogue's own checks. */
export function backEndWordRows(): { words: Record<string, Rendering>; codes: Record<string, Forms>; phrases: readonly PhraseRow[] } {
  return {
    words: { ...browserWords, ...fileWords, ...importWords, ...intakeWords, ...scheduleWords, ...chatWords, ...signInWords, ...generationWords, ...approvalWords, ...skillWords },
    codes,
    phrases: phraseWords,
  };
}

/**
 * A text the back-end answered, as the person reads it in the interface's language: a code by its
 * label (a code without one by a general sentence, never as it came), words by their rows or the
 * phrase they are built on; words the catalogue does not know show as written.
 */
export function backEndText(text: string): string {
  const said = text.trim();
  if (said === "") return text;
  if (CODE.test(said)) {
    const label = codeLabel(said);
    return label === said ? translateText(UNKNOWN_CODE) : label;
  }
  return translatePhrase(text);
}

/**
 * A text the back-end answered, for a technical details line: as `backEndText`, except that a code
 * without a sentence of its own stays as it came, being there the only clue to what happened.
 */
export function backEndDetail(text: string): string {
  const said = text.trim();
  return CODE.test(said) && codeLabel(said) === said ? text : backEndText(text);
}
