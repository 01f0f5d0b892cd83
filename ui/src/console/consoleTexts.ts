// The texts of the older workspace views: the `product`, `r3` and `r4` key tables in three
// languages, and the renderings of the few texts those views look up by their Spanish text.
import { addNamespace, addTextTranslations } from "../i18n";

type Row = [es: string, en: string, pt: string];

const PRODUCT: Record<string, Row> = {
  addNode: ["Añadir nodo", "Add node", "Adicionar nó"],
  Agent: ["Agente", "Agent", "Agente"],
  aiAutomatic: ["IA automática", "Automatic AI", "IA automática"],
  analyzeFiles: ["Analizar archivos", "Analyze files", "Analisar arquivos"],
  Approval: ["Aprobación", "Approval", "Aprovação"],
  Artifact: ["Archivo de resultado", "Result file", "Arquivo de resultado"],
  artifactHint: [
    "Puedes exportar planes y flujos JSON. PDF, Word y multimedia no tienen procesador conectado.",
    "You can export plans and JSON flows. PDF, Word and media have no connected processor.",
    "Você pode exportar planos e fluxos JSON. PDF, Word e multimídia não têm processador conectado.",
  ],
  attach: ["Adjuntar", "Attach", "Anexar"],
  attachHelp: [
    "Selecciona una carpeta y después el archivo. La lectura no autoriza su envío a un proveedor.",
    "Select a folder and then the file. Reading it does not authorize sending it to a provider.",
    "Selecione uma pasta e depois o arquivo. A leitura não autoriza o envio a um provedor.",
  ],
  authorize: ["Autorizar lectura", "Authorize reading", "Autorizar leitura"],
  back: ["Volver", "Back", "Voltar"],
  blueprint: ["Plan de trabajo", "Work plan", "Plano de trabalho"],
  branch: ["Rama", "Branch", "Branch"],
  cancel: ["Cancelar", "Cancel", "Cancelar"],
  Capability: ["Capacidad", "Capability", "Capacidade"],
  chat: ["Inicio", "Home", "Início"],
  chatHint: [
    "Pregunta, analiza un archivo o prepara tu próximo proyecto.",
    "Ask, analyze a file or prepare your next project.",
    "Pergunte, analise um arquivo ou prepare seu próximo projeto.",
  ],
  close: ["Cerrar", "Close", "Fechar"],
  code: ["Programar", "Code", "Programar"],
  codeContinue: ["Preparar consulta", "Prepare request", "Preparar consulta"],
  codeCreate: ["Crear un programa", "Create a program", "Criar um programa"],
  codeCreatePrompt: [
    "Ayúdame a diseñar un programa. Primero aclaremos qué necesito y propón un plan; no ejecutes ni modifiques archivos.",
    "Help me design a program. First let's clarify what I need and propose a plan; do not run or modify files.",
    "Ajude-me a projetar um programa. Primeiro vamos esclarecer o que preciso e proponha um plano; não execute nem modifique arquivos.",
  ],
  codeExplain: ["Explicar un proyecto existente", "Explain an existing project", "Explicar um projeto existente"],
  codeExplainPrompt: [
    "Explica el código del archivo que adjunte, sus responsabilidades y dependencias. No presupongas haber leído otros archivos.",
    "Explain the code of the file I attach, its responsibilities and dependencies. Do not assume you have read other files.",
    "Explique o código do arquivo que eu anexar, suas responsabilidades e dependências. Não presuma ter lido outros arquivos.",
  ],
  codeFix: ["Encontrar y corregir errores", "Find and fix bugs", "Encontrar e corrigir erros"],
  codeFixPrompt: [
    "Analiza el archivo que adjunte para encontrar errores y proponer correcciones. No ejecutes ni modifiques archivos.",
    "Analyze the file I attach to find bugs and propose fixes. Do not run or modify files.",
    "Analise o arquivo que eu anexar para encontrar erros e propor correções. Não execute nem modifique arquivos.",
  ],
  codeHero: ["¿Qué quieres crear o mejorar?", "What do you want to create or improve?", "O que você quer criar ou melhorar?"],
  codeIntro: [
    "Selecciona una tarea. Puedes analizar y proponer cambios; la ejecución automática aún no está disponible.",
    "Choose a task. You can analyze and propose changes; automatic execution is not available yet.",
    "Selecione uma tarefa. Você pode analisar e propor mudanças; a execução automática ainda não está disponível.",
  ],
  codeReview: ["Revisar mi código", "Review my code", "Revisar meu código"],
  codeReviewPrompt: [
    "Revisa el archivo que adjunte y explica las mejoras recomendadas. No ejecutes ni modifiques archivos.",
    "Review the file I attach and explain the recommended improvements. Do not run or modify files.",
    "Revise o arquivo que eu anexar e explique as melhorias recomendadas. Não execute nem modifique arquivos.",
  ],
  codeTask: ["Solicitud de programación", "Coding request", "Solicitação de programação"],
  commit: ["Commit", "Commit", "Commit"],
  Condition: ["Condición", "Condition", "Condição"],
  confirm: ["Confirmar", "Confirm", "Confirmar"],
  confirmDelete: ["¿Eliminar este registro local?", "Delete this local record?", "Excluir este registro local?"],
  connectAI: ["Conectar inteligencia artificial", "Connect artificial intelligence", "Conectar inteligência artificial"],
  context: ["Contexto", "Context", "Contexto"],
  conversation: ["Conversación", "Conversation", "Conversa"],
  copy: ["Copiar", "Copy", "Copiar"],
  create: ["Crear", "Create", "Criar"],
  delete: ["Eliminar", "Delete", "Excluir"],
  deleteWorkspaceDetail: [
    "También se eliminarán proyectos, sesiones, planes, flujos y eventos de este Workspace. La carpeta original no se modifica.",
    "The projects, sessions, plans, flows and events of this Workspace will be deleted too. The original folder is not changed.",
    "Projetos, sessões, planos, fluxos e eventos deste Workspace também serão excluídos. A pasta original não é alterada.",
  ],
  dependencies: ["Dependencias", "Dependencies", "Dependências"],
  description: ["Descripción", "Description", "Descrição"],
  details: ["Detalles", "Details", "Detalhes"],
  diff: ["Diff", "Diff", "Diff"],
  directory: ["Directorio", "Directory", "Diretório"],
  draftContent: ["Preparar borrador", "Prepare draft", "Preparar rascunho"],
  draftOnly: ["Borrador guardado. No ejecutado.", "Draft saved. Not executed.", "Rascunho salvo. Não executado."],
  editFlow: ["Editar flujo", "Edit flow", "Editar fluxo"],
  empty: ["Todavía no hay registros.", "No records yet.", "Ainda não há registros."],
  errSensitive: [
    "El contenido parece incluir información sensible. Retira claves o contraseñas antes de continuar.",
    "The content seems to include sensitive information. Remove keys or passwords before continuing.",
    "O conteúdo parece incluir informações sensíveis. Remova chaves ou senhas antes de continuar.",
  ],
  errDenied: [
    "La operación no se autorizó. Puedes continuar trabajando; no se envió una solicitud adicional.",
    "The operation was not authorized. You can keep working; no additional request was sent.",
    "A operação não foi autorizada. Você pode continuar trabalhando; nenhuma solicitação adicional foi enviada.",
  ],
  errPrice: [
    "La tarifa del modelo es desconocida o ha caducado. No se autoriza gasto hasta actualizarla.",
    "The model's price is unknown or has expired. No spending is authorized until it is updated.",
    "A tarifa do modelo é desconhecida ou expirou. Nenhum gasto é autorizado até ela ser atualizada.",
  ],
  errBudget: [
    "Revisa el gasto permitido. No se enviará la solicitud sin presupuesto suficiente.",
    "Review the allowed spending. The request will not be sent without enough budget.",
    "Revise o gasto permitido. A solicitação não será enviada sem orçamento suficiente.",
  ],
  errPrivacy: [
    "Este proveedor no puede procesar la privacidad o región elegida. Mantén la clasificación real de tus datos.",
    "This provider cannot handle the chosen privacy or region. Keep the real classification of your data.",
    "Este provedor não pode processar a privacidade ou região escolhida. Mantenha a classificação real dos seus dados.",
  ],
  errCredential: [
    "No se pudo autenticar la conexión. Revisa tu clave desde la aplicación.",
    "The connection could not be authenticated. Check your key from the application.",
    "Não foi possível autenticar a conexão. Verifique sua chave pelo aplicativo.",
  ],
  errFiles: [
    "Selecciona y autoriza la carpeta del archivo antes de utilizarlo.",
    "Select and authorize the file's folder before using it.",
    "Selecione e autorize a pasta do arquivo antes de usá-lo.",
  ],
  errModel: [
    "El modelo no admite esta tarea, el archivo o el tamaño del contenido.",
    "The model does not support this task, the file or the size of the content.",
    "O modelo não aceita esta tarefa, o arquivo ou o tamanho do conteúdo.",
  ],
  errProvider: [
    "No hay un modelo conectado que pueda atender esta solicitud.",
    "No connected model can handle this request.",
    "Não há um modelo conectado que possa atender esta solicitação.",
  ],
  errInvalid: [
    "La definición del flujo no es válida. Revisa su estructura y dependencias.",
    "The flow definition is not valid. Check its structure and dependencies.",
    "A definição do fluxo não é válida. Revise sua estrutura e dependências.",
  ],
  errOffline: [
    "El servicio no está disponible o la conexión se interrumpió. Revisa su estado antes de volver a intentar.",
    "The service is unavailable or the connection was interrupted. Check its status before trying again.",
    "O serviço não está disponível ou a conexão foi interrompida. Verifique o estado antes de tentar novamente.",
  ],
  errGeneric: [
    "No se pudo completar la operación. Consulta los detalles para conocer el motivo.",
    "The operation could not be completed. See the details for the reason.",
    "Não foi possível concluir a operação. Consulte os detalhes para saber o motivo.",
  ],
  export: ["Exportar", "Export", "Exportar"],
  extractInfo: ["Extraer información", "Extract information", "Extrair informações"],
  files: ["Archivos", "Files", "Arquivos"],
  flowContent: ["Preparar contenido", "Prepare content", "Preparar conteúdo"],
  flowCustom: ["Crear un flujo personalizado", "Create a custom flow", "Criar um fluxo personalizado"],
  flowDescription: ["Describe lo que necesitas automatizar", "Describe what you need to automate", "Descreva o que você precisa automatizar"],
  flowDocuments: ["Analizar documentos", "Analyze documents", "Analisar documentos"],
  flowDraft: ["Borrador · sin ejecutar", "Draft · not run", "Rascunho · não executado"],
  flowHero: ["¿Qué quieres automatizar?", "What do you want to automate?", "O que você quer automatizar?"],
  flowIntro: [
    "Prepara una secuencia reutilizable. Los flujos se guardan como borradores; el motor de ejecución aún no está conectado.",
    "Prepare a reusable sequence. Flows are saved as drafts; the execution engine is not connected yet.",
    "Prepare uma sequência reutilizável. Os fluxos são salvos como rascunhos; o mecanismo de execução ainda não está conectado.",
  ],
  flowPlan: ["Proponer flujo con IA", "Propose flow with AI", "Propor fluxo com IA"],
  flowProject: ["Revisar un proyecto", "Review a project", "Revisar um projeto"],
  flowPrompt: [
    "Propón un flujo como borrador para esta tarea. No ejecutes ninguna acción: ",
    "Propose a draft flow for this task. Do not run any action: ",
    "Proponha um fluxo como rascunho para esta tarefa. Não execute nenhuma ação: ",
  ],
  flows: ["Automatizaciones", "Automations", "Automações"],
  folder: ["Carpeta", "Folder", "Pasta"],
  hero: ["¿Qué necesitas hacer hoy?", "What do you need to do today?", "O que você precisa fazer hoje?"],
  history: ["Historial", "History", "Histórico"],
  historyEphemeral: [
    "El historial no se conservará al cerrar, salvo que autorices guardarlo en Privacidad y gasto.",
    "The history will not be kept after closing unless you allow saving it in Privacy and spending.",
    "O histórico não será mantido ao fechar, a menos que você autorize salvá-lo em Privacidade e gasto.",
  ],
  import: ["Importar", "Import", "Importar"],
  importHint: [
    "Pega una definición JSON exportada por KAVRO (máximo 100 nodos).",
    "Paste a JSON definition exported by KAVRO (at most 100 nodes).",
    "Cole uma definição JSON exportada pelo KAVRO (máximo de 100 nós).",
  ],
  inspect: ["Inspeccionar", "Inspect", "Inspecionar"],
  invalid: ["Estructura inválida", "Invalid structure", "Estrutura inválida"],
  message: ["Mensaje", "Message", "Mensagem"],
  Mission: ["Tarea", "Task", "Tarefa"],
  Model: ["Modelo", "Model", "Modelo"],
  moveDown: ["Bajar", "Move down", "Descer"],
  moveUp: ["Subir", "Move up", "Subir"],
  name: ["Nombre", "Name", "Nome"],
  nativeConsent: [
    "Se pedirá confirmación antes de cada solicitud al proveedor.",
    "Confirmation will be asked before each request to the provider.",
    "Será pedida confirmação antes de cada solicitação ao provedor.",
  ],
  new: ["Nuevo", "New", "Novo"],
  newConversation: ["Nueva conversación", "New conversation", "Nova conversa"],
  newProject: ["Nuevo proyecto", "New project", "Novo projeto"],
  noExecution: [
    "Motor de ejecución no conectado. El grafo es un plan.",
    "Execution engine not connected. The graph is a plan.",
    "Mecanismo de execução não conectado. O grafo é um plano.",
  ],
  noProviderHint: ["Conecta un proveedor de IA para comenzar.", "Connect an AI provider to begin.", "Conecte um provedor de IA para começar."],
  notConnected: ["Sin conexión", "Not connected", "Sem conexão"],
  notVerified: [
    "Respuesta generada; comprueba la información importante.",
    "Generated answer; check the important information.",
    "Resposta gerada; verifique as informações importantes.",
  ],
  objective: ["Objetivo", "Objective", "Objetivo"],
  outline: ["Desarrollar estructura", "Develop structure", "Desenvolver estrutura"],
  pending: ["Pendiente", "Pending", "Pendente"],
  permissionDetail: [
    "Acceso de lectura a la carpeta elegida. Sin escritura, terminal ni ejecución de plugins. La autorización de carpeta caduca al cerrar.",
    "Read access to the chosen folder. No writing, terminal or plug-in execution. The folder authorization expires on closing.",
    "Acesso de leitura à pasta escolhida. Sem escrita, terminal ou execução de plugins. A autorização da pasta expira ao fechar.",
  ],
  plan: ["Plan", "Plan", "Plano"],
  policyMissing: [
    "Revisa la privacidad y el gasto antes de tu primera solicitud. Tu texto se conserva.",
    "Review privacy and spending before your first request. Your text is kept.",
    "Revise a privacidade e o gasto antes da sua primeira solicitação. Seu texto é mantido.",
  ],
  preview: ["Vista previa", "Preview", "Pré-visualização"],
  privacySpend: ["Privacidad y gasto permitido", "Privacy and allowed spending", "Privacidade e gasto permitido"],
  project: ["Proyecto", "Project", "Projeto"],
  projectEmpty: [
    "Crea tu primer proyecto para reunir conversaciones y archivos.",
    "Create your first project to gather conversations and files.",
    "Crie seu primeiro projeto para reunir conversas e arquivos.",
  ],
  projectHint: [
    "La carpeta se asocia solo cuando tú la seleccionas. Acceso de lectura durante esta sesión.",
    "The folder is linked only when you select it. Read access during this session.",
    "A pasta é associada somente quando você a seleciona. Acesso de leitura durante esta sessão.",
  ],
  projectManage: ["Organización avanzada", "Advanced organization", "Organização avançada"],
  projectName: ["Nombre del proyecto", "Project name", "Nome do projeto"],
  projectOpen: ["Continuar proyecto", "Continue project", "Continuar projeto"],
  readOnly: ["Solo lectura", "Read only", "Somente leitura"],
  recommendations: ["Redactar recomendaciones", "Write recommendations", "Redigir recomendações"],
  reconnectFolder: ["Autorizar carpeta otra vez", "Authorize folder again", "Autorizar pasta novamente"],
  refresh: ["Actualizar", "Refresh", "Atualizar"],
  remove: ["Quitar", "Remove", "Remover"],
  rename: ["Renombrar", "Rename", "Renomear"],
  repositoryDetails: ["Repositorio y diferencias", "Repository and differences", "Repositório e diferenças"],
  requestOptions: ["Opciones de esta solicitud", "Options of this request", "Opções desta solicitação"],
  requestPlaceholder: ["Escribe aquí tu solicitud…", "Write your request here…", "Escreva aqui sua solicitação…"],
  Result: ["Resultado", "Result", "Resultado"],
  reviewCode: ["Analizar archivos", "Analyze files", "Analisar arquivos"],
  save: ["Guardar", "Save", "Salvar"],
  saved: ["Guardado", "Saved", "Salvo"],
  savedFlows: ["Mis borradores", "My drafts", "Meus rascunhos"],
  search: ["Buscar", "Search", "Buscar"],
  selectCode: ["Seleccionar archivos de un proyecto", "Select files of a project", "Selecionar arquivos de um projeto"],
  selectDocuments: ["Seleccionar archivos autorizados", "Select authorized files", "Selecionar arquivos autorizados"],
  selectProject: ["Seleccionar proyecto", "Select project", "Selecionar projeto"],
  send: ["Enviar", "Send", "Enviar"],
  status: ["Estado", "Status", "Estado"],
  summarize: ["Preparar resumen", "Prepare summary", "Preparar resumo"],
  technicalDetails: ["Detalles técnicos", "Technical details", "Detalhes técnicos"],
  topic: ["Definir tema", "Define topic", "Definir tema"],
  type: ["Tipo", "Type", "Tipo"],
  valid: ["Estructura válida", "Valid structure", "Estrutura válida"],
  validate: ["Validar", "Validate", "Validar"],
  welcome: ["Todo tu trabajo, en un lugar", "All your work, in one place", "Todo o seu trabalho, em um lugar"],
  workbench: ["Mis proyectos", "My projects", "Meus projetos"],
  workspace: ["Espacio de trabajo", "Workspace", "Espaço de trabalho"],
  workspaceHint: [
    "Organiza conversaciones, archivos y planes. Selecciona un proyecto para continuar.",
    "Organize conversations, files and plans. Select a project to continue.",
    "Organize conversas, arquivos e planos. Selecione um projeto para continuar.",
  ],
};

const R3: Record<string, Row> = {
  analyze: ["Analizar archivo con IA", "Analyze file with AI", "Analisar arquivo com IA"],
  attach: [
    "Incluir solo el archivo seleccionado y autorizado",
    "Include only the selected and authorized file",
    "Incluir somente o arquivo selecionado e autorizado",
  ],
  automatic: ["Automático", "Automatic", "Automático"],
  blueprint: ["Plan JSON validado", "Validated JSON plan", "Plano JSON validado"],
  cancelNotice: [
    "Cancelación solicitada; el proveedor puede continuar hasta timeout. No se confirma aborto remoto.",
    "Cancellation requested; the provider may continue until timeout. A remote abort is not confirmed.",
    "Cancelamento solicitado; o provedor pode continuar até o timeout. O cancelamento remoto não é confirmado.",
  ],
  flow: ["Flujo JSON validado", "Validated JSON flow", "Fluxo JSON validado"],
  kind: ["Tipo de respuesta", "Response type", "Tipo de resposta"],
  local: ["Solo local", "Local only", "Somente local"],
  manual: ["Manual", "Manual", "Manual"],
  mode: ["Selección de modelo", "Model selection", "Seleção de modelo"],
  model: ["Modelo conectado", "Connected model", "Modelo conectado"],
  pending: ["Inferencia en curso", "Inference in progress", "Inferência em andamento"],
  proposeBlueprint: ["Proponer plan con IA", "Propose plan with AI", "Propor plano com IA"],
  proposeFlow: ["Proponer flujo con IA", "Propose flow with AI", "Propor fluxo com IA"],
  simple: ["Respuesta", "Answer", "Resposta"],
  unverified: [
    "Contenido generado por modelo: NO VERIFICADO. No es una misión ejecutada.",
    "Model-generated content: NOT VERIFIED. It is not an executed mission.",
    "Conteúdo gerado por modelo: NÃO VERIFICADO. Não é uma missão executada.",
  ],
};

const R4: Record<string, Row> = {
  oneCall: [
    "R4: solo datos PUBLIC sintéticos. Máximo de contexto 8192 bytes y salida 512 tokens. Cada llamada real requiere confirmación nativa del motor y estimación. Una prueba por proveedor; otra llamada o fallback solo con autorización humana adicional.",
    "R4: synthetic PUBLIC data only. Context at most 8192 bytes and output 512 tokens. Each real call requires the engine's native confirmation and an estimate. One test per provider; another call or fallback only with additional human authorization.",
    "R4: somente dados PUBLIC sintéticos. Contexto máximo de 8192 bytes e saída de 512 tokens. Cada chamada real exige confirmação nativa do mecanismo e estimativa. Um teste por provedor; outra chamada ou fallback somente com autorização humana adicional.",
  ],
};

/** Texts of the flow editor that are looked up by their Spanish text. */
const FLOW_TEXTS = {
  "Ejecutar Flow en el chat activo": { en: "Run Flow in the active chat", "pt-BR": "Executar Flow no chat ativo" },
  "Capacidades asignadas; permisos comprobados al ejecutar.": {
    en: "Capabilities assigned; permissions checked when running.",
    "pt-BR": "Capacidades atribuídas; permissões verificadas ao executar.",
  },
  "Condiciones y datos entre etapas": { en: "Conditions and data between stages", "pt-BR": "Condições e dados entre etapas" },
  "Los controles usan resultados observados de dependencias directas. Una condición falsa omite esa rama; los permisos siempre se comprueban antes de ejecutar.": {
    en: "Controls use observed results of direct dependencies. A false condition skips that branch; permissions are always checked before running.",
    "pt-BR": "Os controles usam resultados observados de dependências diretas. Uma condição falsa omite esse ramo; as permissões sempre são verificadas antes de executar.",
  },
  "Controles del Flow en JSON": { en: "Flow controls in JSON", "pt-BR": "Controles do Flow em JSON" },
  "Capacidad ejecutable": { en: "Executable capability", "pt-BR": "Capacidade executável" },
  "Ruta relativa": { en: "Relative path", "pt-BR": "Caminho relativo" },
  "Consulta o perfil": { en: "Query or profile", "pt-BR": "Consulta ou perfil" },
  Contenido: { en: "Content", "pt-BR": "Conteúdo" },
};

function byLocale(rows: Record<string, Row>) {
  const es: Record<string, string> = {};
  const en: Record<string, string> = {};
  const pt: Record<string, string> = {};
  for (const [key, [spanish, english, portuguese]] of Object.entries(rows)) {
    es[key] = spanish;
    en[key] = english;
    pt[key] = portuguese;
  }
  return { es, en, "pt-BR": pt };
}

export function loadConsoleTexts(): void {
  addNamespace("product", byLocale(PRODUCT));
  addNamespace("r3", byLocale(R3));
  addNamespace("r4", byLocale(R4));
  addTextTranslations(FLOW_TEXTS);
}
