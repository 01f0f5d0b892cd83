// The settings dialog's own texts: one row per key, in Spanish, English and Brazilian Portuguese.
type Row = readonly [es: string, en: string, pt: string];

export const SETTINGS_TEXTS = {
  general: ["General", "General", "Geral"],
  appearance: ["Apariencia", "Appearance", "Aparência"],
  account: ["Cuenta y perfil", "Account and profile", "Conta e perfil"],
  models: ["Modelos e inteligencia", "Models and intelligence", "Modelos e inteligência"],
  capabilities: ["Capacidades", "Capabilities", "Capacidades"],
  memory: ["Memoria y contexto", "Memory and context", "Memória e contexto"],
  permissions: ["Permisos", "Permissions", "Permissões"],
  coding: ["Programación", "Coding", "Programação"],
  research: ["Investigación", "Research", "Pesquisa"],
  documents: ["Documentos", "Documents", "Documentos"],
  images: ["Imágenes", "Images", "Imagens"],
  audio: ["Audio y voz", "Audio and voice", "Áudio e voz"],
  video: ["Video", "Video", "Vídeo"],
  automations: ["Automatizaciones", "Automations", "Automações"],
  connectors: ["Conectores", "Connectors", "Conectores"],
  plugins: ["Plugins y skills", "Plugins and skills", "Plugins e skills"],
  usage: ["Uso y tokens", "Usage and tokens", "Uso e tokens"],
  accessibility: ["Accesibilidad", "Accessibility", "Acessibilidade"],
  advanced: ["Avanzado", "Advanced", "Avançado"],
  settings: ["Configuración", "Settings", "Configurações"],
  close: ["Cerrar", "Close", "Fechar"],
  search: ["Buscar en configuración", "Search settings", "Buscar nas configurações"],
  navigation: ["Secciones de configuración", "Settings sections", "Seções de configuração"],
  noMatches: ["No hay secciones con ese nombre.", "No sections match that name.", "Não há seções com esse nome."],
  personalize: ["Tu espacio, a tu manera.", "Your space, your way.", "Seu espaço, do seu jeito."],
  generalIntro: [
    "Preferencias de este dispositivo y acceso a tu espacio de trabajo.",
    "Preferences of this device and access to your workspace.",
    "Preferências deste dispositivo e acesso ao seu espaço de trabalho.",
  ],
  appearanceIntro: [
    "Una interfaz clara, con profundidad sutil y el acento de KAVRO. Los cambios se aplican al instante.",
    "A clear interface, with subtle depth and the KAVRO accent. Changes apply at once.",
    "Uma interface clara, com profundidade sutil e o acento do KAVRO. As mudanças se aplicam na hora.",
  ],
  accountIntro: [
    "Administra la conexión existente y la conservación del historial.",
    "Manage the existing connection and how history is kept.",
    "Gerencie a conexão existente e a conservação do histórico.",
  ],
  modelsIntro: [
    "Modelo y razonamiento de la conversación activa. No modifica otras conversaciones.",
    "Model and reasoning of the active conversation. Other conversations are not changed.",
    "Modelo e raciocínio da conversa ativa. Não altera outras conversas.",
  ],
  capabilitiesIntro: [
    "Herramientas integradas y resultados observados en esta conversación. La disponibilidad no concede permiso.",
    "Built-in tools and results observed in this conversation. Availability grants no permission.",
    "Ferramentas integradas e resultados observados nesta conversa. A disponibilidade não concede permissão.",
  ],
  memoryIntro: [
    "El contexto conserva referencias y decisiones. Un resumen nunca restablece permisos.",
    "Context keeps references and decisions. A summary never restores permissions.",
    "O contexto conserva referências e decisões. Um resumo nunca restabelece permissões.",
  ],
  permissionsIntro: [
    "La autoridad se aplica en el runtime nativo, con alcance por conversación y carpeta.",
    "Authority is enforced in the native runtime, scoped by conversation and folder.",
    "A autoridade é aplicada no runtime nativo, com escopo por conversa e pasta.",
  ],
  codingIntro: [
    "Inspección, cambios revisables y pruebas dentro del entorno autorizado.",
    "Inspection, reviewable changes and tests inside the authorized environment.",
    "Inspeção, mudanças revisáveis e testes dentro do ambiente autorizado.",
  ],
  researchIntro: [
    "Distingue fuentes del buscador, páginas leídas y conclusiones verificadas.",
    "Tells search sources, pages read and verified conclusions apart.",
    "Distingue fontes do buscador, páginas lidas e conclusões verificadas.",
  ],
  documentsIntro: [
    "Adjunta contenido y recibe archivos reales cuando exista un generador compatible.",
    "Attach content and receive real files when a compatible generator exists.",
    "Anexe conteúdo e receba arquivos reais quando existir um gerador compatível.",
  ],
  imagesIntro: [
    "Las imágenes elegidas se envían al modelo sólo al enviar el mensaje.",
    "Chosen images are sent to the model only when the message is sent.",
    "As imagens escolhidas são enviadas ao modelo somente ao enviar a mensagem.",
  ],
  audioIntro: [
    "Mediciones técnicas reales y estado de las funciones de voz.",
    "Real technical measurements and the state of the voice features.",
    "Medições técnicas reais e estado das funções de voz.",
  ],
  videoIntro: [
    "Inspección de streams y eventos temporales con límites explícitos.",
    "Inspection of streams and timed events with explicit limits.",
    "Inspeção de streams e eventos temporais com limites explícitos.",
  ],
  automationsIntro: [
    "Los Flows ejecutan capacidades asignadas. La programación requiere un supervisor real.",
    "Flows run assigned capabilities. Scheduling needs a real supervisor.",
    "Os Flows executam capacidades atribuídas. O agendamento requer um supervisor real.",
  ],
  connectorsIntro: [
    "Conexiones explícitas, sin habilitar accesos por descubrimiento.",
    "Explicit connections, with no access enabled by discovery.",
    "Conexões explícitas, sem habilitar acessos por descoberta.",
  ],
  pluginsIntro: [
    "El código recuperado y las herramientas activas son estados distintos.",
    "Retrieved code and active tools are different states.",
    "O código recuperado e as ferramentas ativas são estados distintos.",
  ],
  usageIntro: [
    "Mediciones de la conversación activa, sin mezclar otras trazas.",
    "Measurements of the active conversation, without mixing other traces.",
    "Medições da conversa ativa, sem misturar outros rastros.",
  ],
  accessibilityIntro: [
    "Movimiento, legibilidad y navegación con teclado.",
    "Motion, readability and keyboard navigation.",
    "Movimento, legibilidade e navegação pelo teclado.",
  ],
  advancedIntro: [
    "Diagnóstico local acotado, sin credenciales ni contenido de mensajes.",
    "Bounded local diagnostics, without credentials or message content.",
    "Diagnóstico local limitado, sem credenciais nem conteúdo de mensagens.",
  ],
  language: ["Idioma de la interfaz", "Interface language", "Idioma da interface"],
  spanish: ["Español", "Spanish", "Espanhol"],
  english: ["Inglés", "English", "Inglês"],
  portuguese: ["Portugués brasileño", "Brazilian Portuguese", "Português brasileiro"],
  saved: ["Preferencias guardadas en este dispositivo.", "Preferences saved on this device.", "Preferências salvas neste dispositivo."],
  theme: ["Tema", "Theme", "Tema"],
  dark: ["Oscuro", "Dark", "Escuro"],
  light: ["Claro", "Light", "Claro"],
  system: ["Sistema", "System", "Sistema"],
  font: ["Lectura", "Reading", "Leitura"],
  sans: ["Natural", "Natural", "Natural"],
  mono: ["Técnica", "Technical", "Técnica"],
  accent: ["Acento", "Accent", "Destaque"],
  cyan: ["Cian KAVRO", "KAVRO cyan", "Ciano KAVRO"],
  blue: ["Azul espacial", "Space blue", "Azul espacial"],
  codeStyle: ["Bloques de código", "Code blocks", "Blocos de código"],
  graphite: ["Grafito", "Graphite", "Grafite"],
  contrast: ["Contraste alto", "High contrast", "Alto contraste"],
  preview: ["Vista previa", "Preview", "Pré-visualização"],
  previewMessage: [
    "Todo listo para avanzar con tu proyecto.",
    "All set to move your project forward.",
    "Tudo pronto para avançar com seu projeto.",
  ],
  motion: ["Reducir movimiento", "Reduce motion", "Reduzir movimento"],
  motionDetail: [
    "Suaviza la experiencia desactivando animaciones y desplazamiento animado.",
    "Softens the experience by turning off animations and animated scrolling.",
    "Suaviza a experiência desativando animações e rolagem animada.",
  ],
  systemMotion: [
    "La preferencia de movimiento reducido del sistema también se respeta.",
    "The system's reduced-motion preference is respected too.",
    "A preferência de movimento reduzido do sistema também é respeitada.",
  ],
  startup: ["Animación de entrada", "Start-up animation", "Animação de entrada"],
  startupDetail: [
    "Una bienvenida breve con el símbolo oficial. Siempre se puede omitir.",
    "A short welcome with the official symbol. It can always be skipped.",
    "Uma breve boas-vindas com o símbolo oficial. Sempre pode ser pulada.",
  ],
  playIntro: ["Ver animación", "Play animation", "Ver animação"],
  skip: ["Omitir", "Skip", "Pular"],
  currentChat: ["Conversación activa", "Active conversation", "Conversa ativa"],
  openChat: ["Ir al chat", "Go to chat", "Ir para o chat"],
  openFlows: ["Abrir Flows", "Open Flows", "Abrir Flows"],
  refresh: ["Actualizar estado", "Refresh status", "Atualizar estado"],
  notMeasured: ["Sin medición", "Not measured", "Sem medição"],
  observed: ["Observado en este chat", "Observed in this chat", "Observado neste chat"],
  integrated: ["Integrado", "Built in", "Integrado"],
  partial: ["Parcial", "Partial", "Parcial"],
  unavailable: ["No disponible", "Not available", "Indisponível"],
  notConfirmed: ["Sin confirmar en este chat", "Not confirmed in this chat", "Não confirmado neste chat"],
  connected: ["Conectado", "Connected", "Conectado"],
  disconnected: ["Sin conexión", "Not connected", "Sem conexão"],
  retained: ["Historial local activado", "Local history on", "Histórico local ativado"],
  sessionOnly: ["Historial de esta sesión", "This session's history", "Histórico desta sessão"],
  automatic: ["Automático", "Automatic", "Automático"],
  ask: ["Pedir autorización", "Ask for approval", "Pedir autorização"],
  full: ["Control total acotado", "Bounded full control", "Controle total limitado"],
  permissionDefault: [
    "Valor predeterminado: pedir autorización.",
    "Default: ask for approval.",
    "Padrão: pedir autorização.",
  ],
  permissionDetail: [
    "Las aprobaciones, el alcance y la revocación se gestionan en el chat. Los permisos vencidos no se reactivan al reiniciar.",
    "Approvals, scope and revocation are managed in the chat. Expired permissions are not restored on restart.",
    "Aprovações, escopo e revogação são gerenciados no chat. Permissões vencidas não são reativadas ao reiniciar.",
  ],
  folder: ["Carpeta autorizada", "Authorized folder", "Pasta autorizada"],
  noFolder: ["Ninguna carpeta concedida", "No folder granted", "Nenhuma pasta concedida"],
  activeTokens: ["Contexto activo", "Active context", "Contexto ativo"],
  totalTokens: ["Tokens acumulados", "Accumulated tokens", "Tokens acumulados"],
  originals: ["Mensajes originales", "Original messages", "Mensagens originais"],
  summarized: ["Mensajes resumidos", "Summarized messages", "Mensagens resumidas"],
  contextPolicy: [
    "Objetivo: 250.000 tokens. Compactación preventiva a 230.000; los mensajes originales se conservan.",
    "Target: 250,000 tokens. Preventive compaction at 230,000; the original messages are kept.",
    "Meta: 250.000 tokens. Compactação preventiva em 230.000; as mensagens originais são mantidas.",
  ],
  activity: ["Historial del proceso", "Process history", "Histórico do processo"],
  activityDetail: [
    "Las explicaciones, acciones y autorizaciones se conservan como desplegables dentro de la conversación.",
    "Explanations, actions and approvals are kept as expandable items inside the conversation.",
    "Explicações, ações e autorizações são mantidas como itens expansíveis dentro da conversa.",
  ],
  events: ["Eventos registrados", "Recorded events", "Eventos registrados"],
  missions: ["Misiones registradas", "Recorded missions", "Missões registradas"],
  attachments: ["Archivos adjuntos", "Attachments", "Anexos"],
  flows: ["Flows guardados", "Saved flows", "Flows salvos"],
  filesTitle: ["Archivos y proyectos", "Files and projects", "Arquivos e projetos"],
  filesDetail: [
    "Lectura, búsqueda, inspección y edición con diff y checkpoint en la carpeta concedida.",
    "Reading, search, inspection and editing with diff and checkpoint in the granted folder.",
    "Leitura, busca, inspeção e edição com diff e checkpoint na pasta concedida.",
  ],
  artifactTitle: ["Archivos de salida", "Output files", "Arquivos de saída"],
  artifactDetail: [
    "Generadores de DOCX, PDF, XLSX, PPTX y gráficas SVG a partir de contenido y datos explícitos. Archivos nuevos, sin sobrescribir; hash y lectura de comprobación.",
    "DOCX, PDF, XLSX, PPTX and SVG chart generators from explicit content and data. New files, never overwritten; hash and verification read.",
    "Geradores de DOCX, PDF, XLSX, PPTX e gráficos SVG a partir de conteúdo e dados explícitos. Arquivos novos, sem sobrescrever; hash e leitura de verificação.",
  ],
  linuxTitle: ["Ejecución Linux aislada", "Isolated Linux execution", "Execução Linux isolada"],
  linuxDetail: [
    "Python y Node requieren un contenedor disponible, imagen por digest y permiso efectivo. bubblewrap por sí solo no acredita aislamiento.",
    "Python and Node need an available container, an image by digest and an effective permission. bubblewrap alone does not prove isolation.",
    "Python e Node exigem um contêiner disponível, imagem por digest e permissão efetiva. O bubblewrap sozinho não comprova isolamento.",
  ],
  changesTitle: ["Cambios revisables", "Reviewable changes", "Mudanças revisáveis"],
  changesDetail: [
    "Los cambios se muestran antes de aprobarse y se verifican contra modificaciones concurrentes.",
    "Changes are shown before approval and checked against concurrent modifications.",
    "As mudanças são mostradas antes da aprovação e verificadas contra modificações concorrentes.",
  ],
  searchTitle: ["Fuentes y lectura web", "Sources and web reading", "Fontes e leitura web"],
  searchDetail: [
    "Google Search aporta referencias. La lectura HTTPS es una operación separada que requiere aprobación.",
    "Google Search provides references. HTTPS reading is a separate operation that needs approval.",
    "O Google Search fornece referências. A leitura HTTPS é uma operação separada que requer aprovação.",
  ],
  deepTitle: ["Investigación profunda", "Deep research", "Pesquisa aprofundada"],
  deepDetail: [
    "Una respuesta con fuentes no acredita por sí sola planificación, contraste ni revisión completa de una investigación.",
    "An answer with sources does not by itself prove planning, cross-checking or a full review of a research task.",
    "Uma resposta com fontes não comprova por si só planejamento, contraste nem revisão completa de uma pesquisa.",
  ],
  intakeTitle: ["Archivos de hasta 500 MB", "Files of up to 500 MB", "Arquivos de até 500 MB"],
  intakeDetail: [
    "Máximo: 500.000.000 bytes por archivo, con hash por streaming. Más de 8 MB permanece local hasta disponer de un procesador compatible.",
    "Maximum: 500,000,000 bytes per file, with streaming hash. Over 8 MB stays local until a compatible processor is available.",
    "Máximo: 500.000.000 bytes por arquivo, com hash por streaming. Acima de 8 MB permanece local até haver um processador compatível.",
  ],
  officeDetail: [
    "PDF: extracción local hasta 100 páginas y 256 KiB, sin OCR. DOCX, XLSX y PPTX: extracción acotada de partes principales, sin ejecutar macros ni recalcular fórmulas.",
    "PDF: local extraction up to 100 pages and 256 KiB, without OCR. DOCX, XLSX and PPTX: bounded extraction of the main parts, without running macros or recalculating formulas.",
    "PDF: extração local de até 100 páginas e 256 KiB, sem OCR. DOCX, XLSX e PPTX: extração limitada das partes principais, sem executar macros nem recalcular fórmulas.",
  ],
  imageTitle: ["Imágenes seleccionadas", "Selected images", "Imagens selecionadas"],
  imageDetail: [
    "PNG, JPEG y WEBP elegidos por ti. La vista previa no equivale a un análisis y el pegado está limitado a 8 MB.",
    "PNG, JPEG and WEBP chosen by you. A preview is not an analysis, and pasting is limited to 8 MB.",
    "PNG, JPEG e WEBP escolhidos por você. A pré-visualização não equivale a uma análise e a colagem é limitada a 8 MB.",
  ],
  audioTitle: ["Mediciones de audio", "Audio measurements", "Medições de áudio"],
  audioDetail: [
    "LUFS, true peak y silencios mediante FFmpeg. Perfil nativo acotado; no equivale a masterización ni a aislamiento del sistema operativo.",
    "LUFS, true peak and silences through FFmpeg. A bounded native profile; it is not mastering nor operating-system isolation.",
    "LUFS, true peak e silêncios via FFmpeg. Perfil nativo limitado; não equivale a masterização nem a isolamento do sistema operacional.",
  ],
  voiceTitle: ["Micrófono y voz", "Microphone and voice", "Microfone e voz"],
  voiceDetail: [
    "Graba hasta 60 segundos desde el micrófono del chat con permiso del sistema. Transcribir exige otro clic y envía el adjunto al proveedor autorizado. Lectura con voces locales disponibles.",
    "Records up to 60 seconds from the chat's microphone with the system's permission. Transcribing takes another click and sends the recording to the authorized provider. Reading aloud with the available local voices.",
    "Grava até 60 segundos pelo microfone do chat com permissão do sistema. Transcrever exige outro clique e envia o anexo ao provedor autorizado. Leitura com as vozes locais disponíveis.",
  ],
  videoTitle: ["Análisis temporal muestreado", "Sampled timeline analysis", "Análise temporal amostrada"],
  videoDetail: [
    "Mediciones de escenas y periodos negros en los primeros 120 segundos. Hasta seis fotogramas reales con tiempos para el modelo al enviar. Muestreo parcial, sin transcripción ni revisión continua completa.",
    "Scene and black-period measurements in the first 120 seconds. Up to six real frames with their times for the model when sending. Partial sampling, without transcription or a full continuous review.",
    "Medições de cenas e períodos pretos nos primeiros 120 segundos. Até seis quadros reais com tempos para o modelo ao enviar. Amostragem parcial, sem transcrição nem revisão contínua completa.",
  ],
  flowDetail: [
    "Asigna capacidades a los nodos y ejecútalos en el chat activo, con dependencias y permisos nativos.",
    "Assign capabilities to the nodes and run them in the active chat, with dependencies and native permissions.",
    "Atribua capacidades aos nós e execute-os no chat ativo, com dependências e permissões nativas.",
  ],
  schedulerTitle: ["Programación en segundo plano", "Background scheduling", "Agendamento em segundo plano"],
  schedulerDetail: [
    "No hay un supervisor persistente habilitado. No se promete ejecución después de cerrar Desktop.",
    "No persistent supervisor is enabled. Nothing is promised to run after Desktop is closed.",
    "Não há um supervisor persistente habilitado. Não se promete execução depois de fechar o Desktop.",
  ],
  connectorTitle: ["Google Cloud existente", "Existing Google Cloud", "Google Cloud existente"],
  connectorDetail: [
    "La cuenta y el consentimiento se administran en Cuenta y perfil. Las credenciales no se muestran ni se exportan.",
    "The account and consent are managed in Account and profile. Credentials are never shown or exported.",
    "A conta e o consentimento são gerenciados em Conta e perfil. As credenciais não são mostradas nem exportadas.",
  ],
  pluginTitle: ["MCP incorporado y extensiones", "Built-in MCP and extensions", "MCP incorporado e extensões"],
  pluginDetail: [
    "Proveedor MCP incorporado: conteos de texto mediante JSON-RPC stdio en Linux aislado y con permiso nativo. No hay host general de servidores remotos, OAuth ni instalación automática de plugins.",
    "Built-in MCP provider: text counts over JSON-RPC stdio in isolated Linux with native permission. There is no general host for remote servers, no OAuth and no automatic plug-in installation.",
    "Provedor MCP incorporado: contagens de texto via JSON-RPC stdio em Linux isolado e com permissão nativa. Não há host geral de servidores remotos, OAuth nem instalação automática de plugins.",
  ],
  keyboardTitle: ["Navegación con teclado", "Keyboard navigation", "Navegação pelo teclado"],
  keyboardDetail: [
    "Tab recorre los controles. Escape cierra esta ventana. La preferencia de movimiento del sistema tiene prioridad.",
    "Tab moves through the controls. Escape closes this window. The system's motion preference takes priority.",
    "Tab percorre os controles. Escape fecha esta janela. A preferência de movimento do sistema tem prioridade.",
  ],
  exportDiagnostics: ["Exportar resumen de diagnóstico", "Export diagnostic summary", "Exportar resumo de diagnóstico"],
  diagnosticsDetail: [
    "Sólo versión de preferencias, contadores y estados. No incluye mensajes, rutas, credenciales ni costos.",
    "Only the preferences version, counters and states. No messages, paths, credentials or costs.",
    "Somente versão de preferências, contadores e estados. Não inclui mensagens, caminhos, credenciais nem custos.",
  ],
  nativeUnavailable: [
    "No se pudo consultar el estado nativo. Las preferencias visuales se guardan localmente.",
    "The native status could not be read. Visual preferences are saved locally.",
    "Não foi possível consultar o estado nativo. As preferências visuais são salvas localmente.",
  ],
  preferencesSessionOnly: [
    "Preferencias aplicadas sólo a esta sesión.",
    "Preferences applied to this session only.",
    "Preferências aplicadas somente a esta sessão.",
  ],
} satisfies Record<string, Row>;

export type SettingsTextKey = keyof typeof SETTINGS_TEXTS;

/** A locale beginning with "pt" takes the Portuguese text, one beginning with "en" the English one. */
export function settingsText(key: SettingsTextKey, locale: string): string {
  const row: Row = SETTINGS_TEXTS[key];
  if (locale.startsWith("pt")) return row[2];
  if (locale.startsWith("en")) return row[1];
  return row[0];
}

/** The locale whose number grouping and case rules the dialog uses. */
export function settingsLocale(locale: string): "es" | "en" | "pt-BR" {
  if (locale.startsWith("pt")) return "pt-BR";
  if (locale.startsWith("en")) return "en";
  return "es";
}
