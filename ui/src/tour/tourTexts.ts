// English and Brazilian Portuguese renderings of the guided tour's texts.
type Rendering = { en: string; "pt-BR": string };

export const tourTexts: Record<string, Rendering> = {
  de: { en: "of", "pt-BR": "de" },
  Omitir: { en: "Skip", "pt-BR": "Pular" },
  Atrás: { en: "Back", "pt-BR": "Voltar" },
  Siguiente: { en: "Next", "pt-BR": "Próximo" },
  Finalizar: { en: "Finish", "pt-BR": "Concluir" },
  Empezar: { en: "Start", "pt-BR": "Começar" },
  Listo: { en: "Done", "pt-BR": "Pronto" },
  "Bienvenido a KAVRO": { en: "Welcome to KAVRO", "pt-BR": "Bem-vindo ao KAVRO" },
  "En dos minutos te mostramos todo lo que KAVRO puede hacer en tu computadora. Puedes omitir la guía cuando quieras y volver a verla en Ayuda › Ver guía de uso.": {
    en: "In two minutes we show you everything KAVRO can do on your computer. You can skip the guide whenever you like and see it again in Help › View the user guide.",
    "pt-BR": "Em dois minutos mostramos tudo o que o KAVRO pode fazer no seu computador. Você pode pular o guia quando quiser e vê-lo de novo em Ajuda › Ver guia de uso.",
  },
  "Escribe lo que necesitas": { en: "Write what you need", "pt-BR": "Escreva o que você precisa" },
  "Pídelo como a una persona: «compara tres opciones», «construye un juego en esta carpeta», «ordena estos documentos». Mientras KAVRO trabaja puedes seguir escribiendo: toma en cuenta tu mensaje sin detenerse. El micrófono dicta y cada respuesta se puede leer en voz alta.": {
    en: "Ask as you would ask a person: “compare three options”, “build a game in this folder”, “sort these documents”. While KAVRO works you can keep writing: it takes your message into account without stopping. The microphone takes dictation and every answer can be read aloud.",
    "pt-BR": "Peça como a uma pessoa: “compare três opções”, “construa um jogo nesta pasta”, “organize estes documentos”. Enquanto o KAVRO trabalha, você pode continuar escrevendo: ele considera sua mensagem sem parar. O microfone faz ditado e cada resposta pode ser lida em voz alta.",
  },
  "Archivos y carpetas": { en: "Files and folders", "pt-BR": "Arquivos e pastas" },
  "Adjunta documentos, imágenes, audio o video de hasta 500 MB, o elige una carpeta para trabajar. KAVRO sólo lee y edita dentro de lo que autorizas.": {
    en: "Attach documents, images, audio or video of up to 500 MB, or choose a folder to work in. KAVRO only reads and edits within what you authorize.",
    "pt-BR": "Anexe documentos, imagens, áudio ou vídeo de até 500 MB, ou escolha uma pasta para trabalhar. O KAVRO só lê e edita dentro do que você autoriza.",
  },
  "Inteligencia automática": { en: "Automatic intelligence", "pt-BR": "Inteligência automática" },
  "KAVRO ajusta solo la capacidad a tu objetivo: contesta directo lo sencillo y dedica el mejor modelo, la investigación y las fases a lo que lo necesita.": {
    en: "KAVRO fits its capability to your goal by itself: it answers simple things directly and gives the best model, research and phases to what needs them.",
    "pt-BR": "O KAVRO ajusta sozinho a capacidade ao seu objetivo: responde direto o que é simples e dedica o melhor modelo, a pesquisa e as fases ao que precisa.",
  },
  "Decides cuánto puede hacer sin preguntarte: «Pedir autorización» antes de cada cambio o comando, «Automático» para lo seguro, o «Control total» dentro de la carpeta autorizada. Cada cambio queda registrado con su diferencia y se puede deshacer.": {
    en: "You decide how much it can do without asking you: “Ask for authorization” before every change or command, “Automatic” for what is safe, or “Full control” inside the authorized folder. Every change is recorded with its difference and can be undone.",
    "pt-BR": "Você decide quanto ele pode fazer sem perguntar: “Pedir autorização” antes de cada mudança ou comando, “Automático” para o que é seguro, ou “Controle total” dentro da pasta autorizada. Cada mudança fica registrada com sua diferença e pode ser desfeita.",
  },
  "Cuánto de la conversación tiene KAVRO presente. Ábrelo para ver qué está usando; cuando se llena, resume lo anterior para seguir sin perder el hilo.": {
    en: "How much of the conversation KAVRO keeps in mind. Open it to see what it is using; when it fills up, it summarizes what came before to carry on without losing the thread.",
    "pt-BR": "Quanto da conversa o KAVRO tem presente. Abra para ver o que ele está usando; quando enche, ele resume o anterior para seguir sem perder o fio.",
  },
  "KAVRO controla tu equipo": { en: "KAVRO controls your computer", "pt-BR": "O KAVRO controla seu computador" },
  "Pídele algo como «abre Kdenlive y arma un video con mis fotos» y KAVRO mueve el mouse, escribe y abre programas por ti. Lo ves en vivo en una barra arriba de la pantalla; mueve el mouse o pulsa Detener para recuperar el control. Nunca escribe contraseñas ni paga, y antes de enviar o borrar te pregunta.": {
    en: "Ask for something like “open Kdenlive and make a video with my photos” and KAVRO moves the mouse, types and opens programs for you. You watch it live in a bar at the top of the screen; move the mouse or press Stop to take back control. It never types passwords or pays, and it asks you before sending or deleting.",
    "pt-BR": "Peça algo como “abra o Kdenlive e monte um vídeo com minhas fotos” e o KAVRO move o mouse, digita e abre programas por você. Você acompanha ao vivo em uma barra no alto da tela; mova o mouse ou pressione Parar para retomar o controle. Ele nunca digita senhas nem paga, e antes de enviar ou apagar pergunta a você.",
  },
  "Así trabaja una misión": { en: "How a mission works", "pt-BR": "Como funciona uma missão" },
  "En tareas de varios pasos verás el plan y sus fases, cada operación con detalle («Leyó datos.csv», «Editó app.js +12 −3», «Ejecutó 15 de 15 pruebas») y, a la derecha, Resultados con los archivos que van saliendo. El código se prueba en un Linux aislado de tu equipo.": {
    en: "In tasks of several steps you see the plan and its phases, every operation in detail (“Read datos.csv”, “Edited app.js +12 −3”, “Ran 15 of 15 tests”) and, on the right, Results with the files as they come out. Code is tested in a Linux isolated from your computer.",
    "pt-BR": "Em tarefas de várias etapas você vê o plano e suas fases, cada operação em detalhe (“Leu datos.csv”, “Editou app.js +12 −3”, “Executou 15 de 15 testes”) e, à direita, Resultados com os arquivos que vão saindo. O código é testado em um Linux isolado do seu computador.",
  },
  "Subagentes y habilidades": { en: "Subagents and skills", "pt-BR": "Subagentes e habilidades" },
  "Antes de entregar, especialistas que sólo leen y comprueban revisan el trabajo por separado; KAVRO aplica sus mejoras. Lo que funcionó se guarda como habilidad para usarla en la siguiente misión.": {
    en: "Before delivering, specialists who only read and check review the work separately; KAVRO applies their improvements. What worked is saved as a skill to use in the next mission.",
    "pt-BR": "Antes de entregar, especialistas que apenas leem e verificam revisam o trabalho separadamente; o KAVRO aplica suas melhorias. O que funcionou é salvo como habilidade para usar na próxima missão.",
  },
  "Documentos al lado": { en: "Documents alongside", "pt-BR": "Documentos ao lado" },
  "Los informes, tablas y archivos se abren en un panel a la derecha, con pestañas, para copiarlos o guardarlos como archivo sin perder la conversación.": {
    en: "Reports, tables and files open in a panel on the right, in tabs, so you can copy them or save them as files without losing the conversation.",
    "pt-BR": "Relatórios, tabelas e arquivos abrem em um painel à direita, com abas, para copiá-los ou salvá-los como arquivo sem perder a conversa.",
  },
  "Empieza otro tema. Puedes tener hasta cinco chats trabajando a la vez; cada uno conserva sus permisos y su carpeta.": {
    en: "Start another topic. You can have up to five chats working at once; each keeps its own permissions and folder.",
    "pt-BR": "Comece outro assunto. Você pode ter até cinco chats trabalhando ao mesmo tempo; cada um mantém suas permissões e sua pasta.",
  },
  Buscar: { en: "Search", "pt-BR": "Buscar" },
  "Encuentra cualquier conversación por su nombre o su contenido.": {
    en: "Find any conversation by its name or its content.",
    "pt-BR": "Encontre qualquer conversa pelo nome ou pelo conteúdo.",
  },
  "Proyectos, fijados y recientes": { en: "Projects, pinned and recent", "pt-BR": "Projetos, fixados e recentes" },
  "Agrupa chats por proyecto, fija los importantes y ordénalos como prefieras. Con clic derecho cambias el nombre, lo mueves a un proyecto o lo abres al lado o en otra ventana; Archivo › Exportar conversación guarda una copia.": {
    en: "Group chats by project, pin the important ones and sort them as you like. A right click renames a chat, moves it to a project or opens it alongside or in another window; File › Export conversation saves a copy.",
    "pt-BR": "Agrupe chats por projeto, fixe os importantes e ordene-os como preferir. Com o clique direito você renomeia, move para um projeto ou abre ao lado ou em outra janela; Arquivo › Exportar conversa salva uma cópia.",
  },
  "Lo importante de tus conversaciones queda en un mapa que puedes revisar y borrar. KAVRO lo usa para no preguntarte dos veces; la memoria nunca concede permisos.": {
    en: "What matters in your conversations stays on a map you can review and erase. KAVRO uses it so as not to ask you twice; memory never grants permissions.",
    "pt-BR": "O importante das suas conversas fica em um mapa que você pode revisar e apagar. O KAVRO o usa para não perguntar duas vezes; a memória nunca concede permissões.",
  },
  "Tu espacio de trabajo por proyecto: carpeta, archivos y planes en un mismo lugar.": {
    en: "Your workspace per project: folder, files and plans in one place.",
    "pt-BR": "Seu espaço de trabalho por projeto: pasta, arquivos e planos em um só lugar.",
  },
  "Tareas programadas": { en: "Scheduled tasks", "pt-BR": "Tarefas agendadas" },
  "Pide que algo se haga a una hora o de forma repetida, por ejemplo un resumen cada lunes. Corren mientras KAVRO está abierto.": {
    en: "Ask for something to be done at a given time or repeatedly, for example a summary every Monday. They run while KAVRO is open.",
    "pt-BR": "Peça que algo seja feito em um horário ou de forma repetida, por exemplo um resumo toda segunda-feira. Elas rodam enquanto o KAVRO está aberto.",
  },
  "Capacidades adicionales verificadas por TARNOSK que puedes activar cuando las necesites.": {
    en: "Additional capabilities verified by TARNOSK that you can enable when you need them.",
    "pt-BR": "Capacidades adicionais verificadas pela TARNOSK que você pode ativar quando precisar.",
  },
  "Encadena pasos que repites seguido en un flujo que KAVRO ejecuta por ti.": {
    en: "Chain steps you often repeat into a flow that KAVRO runs for you.",
    "pt-BR": "Encadeie etapas que você repete com frequência em um fluxo que o KAVRO executa por você.",
  },
  "Apariencia, voz, idioma, memoria, permisos predeterminados y tu cuenta.": {
    en: "Appearance, voice, language, memory, default permissions and your account.",
    "pt-BR": "Aparência, voz, idioma, memória, permissões padrão e sua conta.",
  },
  "Ya conoces lo esencial. Empieza con algo real: una comparación antes de comprar, un documento que tengas que entregar o una app en una carpeta nueva.": {
    en: "You now know the essentials. Start with something real: a comparison before buying, a document you have to hand in or an app in a new folder.",
    "pt-BR": "Agora você conhece o essencial. Comece com algo real: uma comparação antes de comprar, um documento que precise entregar ou um app em uma pasta nova.",
  },
};
