// The guided tour's steps: the element each points at (its data-tour value) and its fixed texts.
import { textKey } from "../i18n";

export type TourStep = { target?: string; title: string; text: string };

export const TOUR_STEPS: readonly TourStep[] = [
  {
    title: textKey("Bienvenido a KAVRO"),
    text: textKey("En dos minutos te mostramos todo lo que KAVRO puede hacer en tu computadora. Puedes omitir la guía cuando quieras y volver a verla en Ayuda › Ver guía de uso."),
  },
  {
    target: "composer",
    title: textKey("Escribe lo que necesitas"),
    text: textKey("Pídelo como a una persona: «compara tres opciones», «construye un juego en esta carpeta», «ordena estos documentos». Mientras KAVRO trabaja puedes seguir escribiendo: toma en cuenta tu mensaje sin detenerse. El micrófono dicta y cada respuesta se puede leer en voz alta."),
  },
  {
    target: "attach",
    title: textKey("Archivos y carpetas"),
    text: textKey("Adjunta documentos, imágenes, audio o video de hasta 500 MB, o elige una carpeta para trabajar. KAVRO sólo lee y edita dentro de lo que autorizas."),
  },
  {
    target: "intelligence",
    title: textKey("Inteligencia automática"),
    text: textKey("KAVRO ajusta solo la capacidad a tu objetivo: contesta directo lo sencillo y dedica el mejor modelo, la investigación y las fases a lo que lo necesita."),
  },
  {
    target: "permissions",
    title: textKey("Permisos"),
    text: textKey("Decides cuánto puede hacer sin preguntarte: «Pedir autorización» antes de cada cambio o comando, «Automático» para lo seguro, o «Control total» dentro de la carpeta autorizada. Cada cambio queda registrado con su diferencia y se puede deshacer."),
  },
  {
    target: "context",
    title: textKey("Contexto"),
    text: textKey("Cuánto de la conversación tiene KAVRO presente. Ábrelo para ver qué está usando; cuando se llena, resume lo anterior para seguir sin perder el hilo."),
  },
  {
    target: "computer",
    title: textKey("KAVRO controla tu equipo"),
    text: textKey("Pídele algo como «abre Kdenlive y arma un video con mis fotos» y KAVRO mueve el mouse, escribe y abre programas por ti. Lo ves en vivo en una barra arriba de la pantalla; mueve el mouse o pulsa Detener para recuperar el control. Nunca escribe contraseñas ni paga, y antes de enviar o borrar te pregunta."),
  },
  {
    title: textKey("Así trabaja una misión"),
    text: textKey("En tareas de varios pasos verás el plan y sus fases, cada operación con detalle («Leyó datos.csv», «Editó app.js +12 −3», «Ejecutó 15 de 15 pruebas») y, a la derecha, Resultados con los archivos que van saliendo. El código se prueba en un Linux aislado de tu equipo."),
  },
  {
    title: textKey("Subagentes y habilidades"),
    text: textKey("Antes de entregar, especialistas que sólo leen y comprueban revisan el trabajo por separado; KAVRO aplica sus mejoras. Lo que funcionó se guarda como habilidad para usarla en la siguiente misión."),
  },
  {
    title: textKey("Documentos al lado"),
    text: textKey("Los informes, tablas y archivos se abren en un panel a la derecha, con pestañas, para copiarlos o guardarlos como archivo sin perder la conversación."),
  },
  {
    target: "new-chat",
    title: textKey("Nuevo chat"),
    text: textKey("Empieza otro tema. Puedes tener hasta cinco chats trabajando a la vez; cada uno conserva sus permisos y su carpeta."),
  },
  { target: "search", title: textKey("Buscar"), text: textKey("Encuentra cualquier conversación por su nombre o su contenido.") },
  {
    target: "chats",
    title: textKey("Proyectos, fijados y recientes"),
    text: textKey("Agrupa chats por proyecto, fija los importantes y ordénalos como prefieras. Con clic derecho cambias el nombre, lo mueves a un proyecto o lo abres al lado o en otra ventana; Archivo › Exportar conversación guarda una copia."),
  },
  {
    target: "memory",
    title: textKey("Memoria"),
    text: textKey("Lo importante de tus conversaciones queda en un mapa que puedes revisar y borrar. KAVRO lo usa para no preguntarte dos veces; la memoria nunca concede permisos."),
  },
  { target: "projects", title: textKey("Proyectos"), text: textKey("Tu espacio de trabajo por proyecto: carpeta, archivos y planes en un mismo lugar.") },
  {
    target: "tasks",
    title: textKey("Tareas programadas"),
    text: textKey("Pide que algo se haga a una hora o de forma repetida, por ejemplo un resumen cada lunes. Corren mientras KAVRO está abierto."),
  },
  {
    target: "plugins",
    title: textKey("Complementos oficiales"),
    text: textKey("Capacidades adicionales verificadas por TARNOSK que puedes activar cuando las necesites."),
  },
  { target: "flows", title: textKey("Automatizaciones"), text: textKey("Encadena pasos que repites seguido en un flujo que KAVRO ejecuta por ti.") },
  { target: "settings", title: textKey("Configuración"), text: textKey("Apariencia, voz, idioma, memoria, permisos predeterminados y tu cuenta.") },
  {
    title: textKey("Listo"),
    text: textKey("Ya conoces lo esencial. Empieza con algo real: una comparación antes de comprar, un documento que tengas que entregar o una app en una carpeta nueva."),
  },
];
