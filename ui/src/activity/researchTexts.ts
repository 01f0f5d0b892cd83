// English and Brazilian Portuguese renderings of what a research or a mission turn writes for the
// person in Spanish: its narration and stage lines, the details of its phases, the mission's phase
// labels, and the fixed lines of its final texts and partial documents. The back-end stores these
// as written (the model and the journal read them so); the page shows them in the interface's
// language. Whole sentences are text rows; sentences built around values are phrase rows.
import type { PhraseRow } from "../phrases";

type Rendering = { en: string; "pt-BR": string };

export const researchSentences: Record<string, Rendering> = {
  // narration and stage lines
  "Recordé algo de otra conversación": { en: "I remembered something from another conversation", "pt-BR": "Lembrei algo de outra conversa" },
  // the research plan's details
  "Varias búsquedas desde ángulos distintos": { en: "Several searches from different angles", "pt-BR": "Várias buscas de ângulos diferentes" },
  "Lectura real de varias fuentes independientes": {
    en: "Real reading of several independent sources",
    "pt-BR": "Leitura real de várias fontes independentes",
  },
  "Se va escribiendo en el panel de la derecha": { en: "It is written as you watch in the panel on the right", "pt-BR": "Vai sendo escrito no painel à direita" },
  "Cada afirmación contra lo leído": { en: "Each claim against what was read", "pt-BR": "Cada afirmação contra o que foi lido" },
  "Conclusión y puntos clave en el chat": { en: "Conclusion and key points in the chat", "pt-BR": "Conclusão e pontos-chave no chat" },
  // a mission's phases (the verbs of their operation lines are the activity's)
  "Inventariar archivos": { en: "Take stock of the files", "pt-BR": "Inventariar arquivos" },
  "Revisar contenido": { en: "Review the content", "pt-BR": "Revisar o conteúdo" },
  "Analizar el proyecto": { en: "Analyze the project", "pt-BR": "Analisar o projeto" },
  "Preparar el informe": { en: "Prepare the report", "pt-BR": "Preparar o relatório" },
  "Aplicar correcciones": { en: "Apply the fixes", "pt-BR": "Aplicar as correções" },
  "Comprobar resultados": { en: "Check the results", "pt-BR": "Verificar os resultados" },
  "Ejecutar y comprobar": { en: "Run and check", "pt-BR": "Executar e verificar" },
  "Leer y contrastar fuentes": { en: "Read and compare sources", "pt-BR": "Ler e comparar fontes" },
  "Procesar medios": { en: "Process media", "pt-BR": "Processar mídias" },
  "Preparar dependencias": { en: "Prepare dependencies", "pt-BR": "Preparar dependências" },
  "Procesar y verificar": { en: "Process and verify", "pt-BR": "Processar e verificar" },
  "Verificar y entregar": { en: "Verify and deliver", "pt-BR": "Verificar e entregar" },
  // the lines of a turn's final texts
  "**Entrega parcial.** Conservo todo el trabajo, pero esto quedó sin acreditar:": {
    en: "**Partial delivery.** I am keeping all the work, but this was left unproven:",
    "pt-BR": "**Entrega parcial.** Mantenho todo o trabalho, mas isto ficou sem comprovação:",
  },
  "Puedes pedirme que retome lo pendiente; no repetiré lo que ya quedó hecho.": {
    en: "You can ask me to take up what is pending; I will not repeat what is already done.",
    "pt-BR": "Você pode me pedir para retomar o que está pendente; não vou repetir o que já foi feito.",
  },
  "**Resultado parcial.** El documento conserva los hallazgos y las comprobaciones pendientes.": {
    en: "**Partial result.** The document keeps the findings and the checks still pending.",
    "pt-BR": "**Resultado parcial.** O documento mantém as descobertas e as verificações pendentes.",
  },
  "La verificación factual sigue pendiente. Conservé el borrador completo en el archivo para revisar y corregir sus afirmaciones; no lo presento como un informe verificado.": {
    en: "The fact check is still pending. I kept the whole draft in the file so its claims can be reviewed and corrected; I do not present it as a verified report.",
    "pt-BR": "A verificação factual continua pendente. Mantive o rascunho completo no arquivo para revisar e corrigir suas afirmações; não o apresento como um relatório verificado.",
  },
  "**Contenido principal:**": { en: "**Main contents:**", "pt-BR": "**Conteúdo principal:**" },
  "**Comprobación nativa:**": { en: "**Native checks:**", "pt-BR": "**Verificação nativa:**" },
  "**Entrega sin revisión final.** La revisión automática de citas y hechos no se completó; contrasta las cifras críticas antes de usar este informe.": {
    en: "**Delivered without a final review.** The automatic review of citations and facts did not finish; check the key figures before using this report.",
    "pt-BR": "**Entrega sem revisão final.** A revisão automática de citações e fatos não foi concluída; confira os números críticos antes de usar este relatório.",
  },
  // what a mission's closing review finds still unproven, as the partial delivery lists it
  "Falta respuesta final": { en: "The final answer is missing", "pt-BR": "Falta a resposta final" },
  "Falta inspección del contenido real; listar nombres no acredita el análisis": {
    en: "The real content was not inspected; listing names does not prove the analysis",
    "pt-BR": "Falta inspecionar o conteúdo real; listar nomes não comprova a análise",
  },
  "Cobertura insuficiente para un análisis amplio: inspecciona el proyecto o lee una muestra de varios archivos relevantes; vincula cada hallazgo con contenido observado y declara las carpetas no inspeccionadas": {
    en: "Not enough coverage for a broad analysis: inspect the project or read a sample of several relevant files; tie each finding to observed content and name the folders not inspected",
    "pt-BR": "Cobertura insuficiente para uma análise ampla: inspecione o projeto ou leia uma amostra de vários arquivos relevantes; vincule cada descoberta a conteúdo observado e declare as pastas não inspecionadas",
  },
  "Faltan al menos dos páginas distintas realmente recuperadas y leídas para la investigación profunda; snippets no acreditan lectura": {
    en: "The deep research still needs at least two different pages actually retrieved and read; snippets do not prove a reading",
    "pt-BR": "Faltam pelo menos duas páginas distintas realmente recuperadas e lidas para a pesquisa aprofundada; trechos de busca não comprovam leitura",
  },
  "Faltan pruebas aisladas ejecutadas con conteo positivo y exit 0": {
    en: "Isolated tests run with a positive count and exit 0 are missing",
    "pt-BR": "Faltam testes isolados executados com contagem positiva e exit 0",
  },
  "Falta informe/artefacto escrito con hash nativo": {
    en: "A written report or file with a native hash is missing",
    "pt-BR": "Falta relatório/artefato escrito com hash nativo",
  },
  "Falta corrección escrita con checkpoint y readback": {
    en: "A written fix with a checkpoint and a read-back is missing",
    "pt-BR": "Falta correção escrita com checkpoint e releitura",
  },
  "Una acción no terminó.": { en: "An action did not finish.", "pt-BR": "Uma ação não terminou." },
  "Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.": {
    en: "I stopped here, as you asked. What I did is kept; tell me «continue» if you want me to go on.",
    "pt-BR": "Parei aqui, como você pediu. O que já fiz está guardado; diga «continue» se quiser que eu siga.",
  },
  "Lo que ya hice se conserva. Escribe «continúa» cuando quieras y retomo sin repetir nada.": {
    en: "What I did is kept. Write «continue» whenever you like and I will take it up without repeating anything.",
    "pt-BR": "O que já fiz está guardado. Escreva «continue» quando quiser e retomo sem repetir nada.",
  },
  "**Google dejó de responder antes del cierre.** Todo lo hecho está guardado; escribe «continúa» y retomo sin repetir nada.": {
    en: "**Google stopped answering before the end.** Everything done is saved; write «continue» and I will take it up without repeating anything.",
    "pt-BR": "**O Google parou de responder antes do fim.** Tudo o que foi feito está salvo; escreva «continue» e retomo sem repetir nada.",
  },
  "Resultado parcial de la misión": { en: "Partial result of the mission", "pt-BR": "Resultado parcial da missão" },
  "La misión llegó a su límite seguro de recursos antes de completar la verificación final. Los resultados observados se conservan.": {
    en: "The mission reached its safe resource limit before completing the final check. The observed results are kept.",
    "pt-BR": "A missão chegou ao seu limite seguro de recursos antes de concluir a verificação final. Os resultados observados estão guardados.",
  },
  "Trabajo comprobado": { en: "Checked work", "pt-BR": "Trabalho comprovado" },
  "Dependencias y fallos observados": { en: "Dependencies and failures observed", "pt-BR": "Dependências e falhas observadas" },
  "Alcance del resultado": { en: "Scope of the result", "pt-BR": "Alcance do resultado" },
  "No declaro terminado el objetivo ni invento una síntesis que no haya podido verificar. Los archivos existentes, sus recibos y los puntos de recuperación permanecen asociados a esta conversación.": {
    en: "I do not declare the goal finished nor make up a synthesis I could not verify. The existing files, their receipts and the recovery points stay with this conversation.",
    "pt-BR": "Não declaro o objetivo concluído nem invento uma síntese que não pude verificar. Os arquivos existentes, seus recibos e os pontos de recuperação continuam associados a esta conversa.",
  },
  "La generación no terminó dentro de los recursos disponibles. Se conserva íntegro el contenido producido; no se declara completo.": {
    en: "The writing did not finish within the available resources. Everything produced is kept whole; it is not declared complete.",
    "pt-BR": "A geração não terminou dentro dos recursos disponíveis. Todo o conteúdo produzido está guardado; não é declarado completo.",
  },
  // the headings of a report and of a partial document
  "Documento parcial — verificación pendiente": { en: "Partial document — verification pending", "pt-BR": "Documento parcial — verificação pendente" },
  "Resultado parcial — evidencia pendiente": { en: "Partial result — evidence pending", "pt-BR": "Resultado parcial — evidência pendente" },
  "Informe parcial — verificación pendiente": { en: "Partial report — verification pending", "pt-BR": "Relatório parcial — verificação pendente" },
  "Investigación — síntesis pendiente": { en: "Research — synthesis pending", "pt-BR": "Pesquisa — síntese pendente" },
  "Las fuentes solicitadas se recuperaron mediante operaciones nativas. Falta elaborar y contrastar el informe completo; este checkpoint no contiene todavía conclusiones.": {
    en: "The requested sources were retrieved through native operations. The full report is still to be written and checked; this checkpoint holds no conclusions yet.",
    "pt-BR": "As fontes solicitadas foram recuperadas por operações nativas. Falta elaborar e comparar o relatório completo; este checkpoint ainda não contém conclusões.",
  },
  "Otras páginas consultadas": { en: "Other pages consulted", "pt-BR": "Outras páginas consultadas" },
  "Hallazgos de las páginas leídas": { en: "Findings of the pages read", "pt-BR": "Descobertas das páginas lidas" },
  "Lo que no pude confirmar": { en: "What I could not confirm", "pt-BR": "O que não consegui confirmar" },
};

// The headings the back-end writes into its own documents, shown in the interface's language where
// the document is shown (any other heading or title stands as given).
export const DOCUMENT_HEADINGS: ReadonlySet<string> = new Set([
  "Documento parcial — verificación pendiente",
  "Informe parcial — verificación pendiente",
  "Resultado parcial — evidencia pendiente",
  "Investigación — síntesis pendiente",
  "Resultado parcial de la misión",
  "Trabajo comprobado",
  "Dependencias y fallos observados",
  "Alcance del resultado",
  "Otras páginas consultadas",
  "Hallazgos de las páginas leídas",
  "Lo que no pude confirmar",
]);

export const researchPhrases: PhraseRow[] = [
  // narration and stage lines
  {
    es: "Recordé {n} cosas de otras conversaciones",
    en: "I remembered {n} things from other conversations",
    "pt-BR": "Lembrei {n} coisas de outras conversas",
  },
  {
    es: "Encontré {n} fuentes candidatas. Leo las más pertinentes y sigo con otras si algún sitio bloquea la lectura.",
    en: "I found {n} candidate sources. I am reading the most relevant ones and moving on to others if a site blocks reading.",
    "pt-BR": "Encontrei {n} fontes candidatas. Leio as mais pertinentes e sigo com outras se algum site bloquear a leitura.",
  },
  {
    es: "Busqué desde {angles} y encontré {sources}. Leo las más sólidas y sigo con otras si algún sitio no deja leer.",
    en: "I searched from {angles} and found {sources}. I am reading the strongest ones and moving on to others if a site does not let me read.",
    "pt-BR": "Busquei a partir de {angles} e encontrei {sources}. Leio as mais sólidas e sigo com outras se algum site não deixar ler.",
  },
  { es: "Leyendo {domains}", en: "Reading {domains}", "pt-BR": "Lendo {domains}" },
  { es: "Escribiendo «{title}»", en: "Writing «{title}»", "pt-BR": "Escrevendo «{title}»" },
  { es: "Guardé la skill «{name}» para reutilizarla.", en: "I saved the skill «{name}» to reuse it.", "pt-BR": "Salvei a skill «{name}» para reutilizá-la." },
  { es: "Creando el video… {n} s", en: "Creating the video… {n} s", "pt-BR": "Criando o vídeo… {n} s" },
  { es: "Especialista {role}: {line}", en: "Specialist {role}: {line}", "pt-BR": "Especialista {role}: {line}" },
  // the research plan's details and operation lines
  // the back-end writes the plural after any count: one search is said in the singular here
  { es: "1 búsquedas, {candidates}", en: "1 search, {candidates}", "pt-BR": "1 busca, {candidates}" },
  { es: "{n} búsquedas, {candidates}", en: "{n} searches, {candidates}", "pt-BR": "{n} buscas, {candidates}" },
  { es: "Leídas: {n}. Sin poder leer: {m}.", en: "Read: {n}. Could not read: {m}.", "pt-BR": "Lidas: {n}. Sem conseguir ler: {m}." },
  { es: "Sección {n} de {m}: {heading}", en: "Section {n} of {m}: {heading}", "pt-BR": "Seção {n} de {m}: {heading}" },
  { es: "Leída {page}", en: "Read {page}", "pt-BR": "Lida {page}" },
  // the lines of a turn's final texts
  { es: "No leí {target}: {reason}.", en: "I did not read {target}: {reason}.", "pt-BR": "Não li {target}: {reason}." },
  { es: "No pude leer {target}: {reason}.", en: "I could not read {target}: {reason}.", "pt-BR": "Não consegui ler {target}: {reason}." },
  {
    es: "`{operation}` sobre `{target}` no se realizó: {reason}.",
    en: "{operation} `{target}` was not carried out: {reason}.",
    "pt-BR": "Não se realizou {operation} (`{target}`): {reason}.",
  },
  { es: "`{operation}` no se realizó: {reason}.", en: "{operation} was not carried out: {reason}.", "pt-BR": "Não se realizou {operation}: {reason}." },
  { es: "`{operation}` sobre `{target}` falló: {reason}.", en: "{operation} `{target}` failed: {reason}.", "pt-BR": "Falhou {operation} (`{target}`): {reason}." },
  { es: "`{operation}` falló: {reason}.", en: "{operation} failed: {reason}.", "pt-BR": "Falhou {operation}: {reason}." },
  { es: "Archivo escrito y comprobado: {path}.", en: "File written and checked: {path}.", "pt-BR": "Arquivo escrito e verificado: {path}." },
  // what happened to each operation of an answer that waited for decisions none of which is left
  { es: "Archivo escrito: {path}.", en: "File written: {path}.", "pt-BR": "Arquivo escrito: {path}." },
  { es: "`{operation}` sobre `{target}` se realizó.", en: "{operation} `{target}` was carried out.", "pt-BR": "Realizou-se {operation} (`{target}`)." },
  { es: "`{operation}` se realizó.", en: "{operation} was carried out.", "pt-BR": "Realizou-se {operation}." },
  { es: "`{operation}` sobre `{target}` se deshizo.", en: "{operation} `{target}` was undone.", "pt-BR": "Desfez-se {operation} (`{target}`)." },
  { es: "`{operation}` se deshizo.", en: "{operation} was undone.", "pt-BR": "Desfez-se {operation}." },
  { es: "{profile}: 1 pruebas ejecutadas y aprobadas.", en: "{profile}: 1 test run and passed.", "pt-BR": "{profile}: 1 teste executado e aprovado." },
  { es: "{profile}: {n} pruebas ejecutadas y aprobadas.", en: "{profile}: {n} tests run and passed.", "pt-BR": "{profile}: {n} testes executados e aprovados." },
  { es: "No pude terminar esto: {error}", en: "I could not finish this: {error}", "pt-BR": "Não consegui terminar isto: {error}" },
  { es: "Listo: el informe «{title}» está en el panel.", en: "Done: the report «{title}» is in the panel.", "pt-BR": "Pronto: o relatório «{title}» está no painel." },
  // the native checks listed under a delivered document
  {
    es: "Diagnóstico inicial `{profile}`: {n} de {m} {tests} {failed} (evidencia conservada).",
    en: "Starting diagnosis `{profile}`: {n} of {m} {tests} {failed} (evidence kept).",
    "pt-BR": "Diagnóstico inicial `{profile}`: {n} de {m} {tests} {failed} (evidência guardada).",
  },
  { es: "`{profile}`: {n} de {passed} en Linux aislado.", en: "`{profile}`: {n} of {passed} in isolated Linux.", "pt-BR": "`{profile}`: {n} de {passed} em Linux isolado." },
  {
    es: "Dependencias de `{lockfile}`: {verified} con hash del archivo de bloqueo{source}; sin scripts de instalación y pruebas sin red.",
    en: "Dependencies of `{lockfile}`: {verified} against the lockfile's hash{source}; no install scripts and tests without network.",
    "pt-BR": "Dependências de `{lockfile}`: {verified} com o hash do arquivo de bloqueio{source}; sem scripts de instalação e testes sem rede.",
  },
  {
    es: "Audio procesado `{path}`: {x1} → {x2} LUFS, pico {x3} → {x4} dBTP ({status}).",
    en: "Audio processed `{path}`: {x1} → {x2} LUFS, peak {x3} → {x4} dBTP ({status}).",
    "pt-BR": "Áudio processado `{path}`: {x1} → {x2} LUFS, pico {x3} → {x4} dBTP ({status}).",
  },
  {
    es: "MCP incorporado por stdio sobre `{path}` sin servidor externo.",
    en: "Built-in MCP over stdio on `{path}` without an outside server.",
    "pt-BR": "MCP incorporado por stdio sobre `{path}` sem servidor externo.",
  },
  {
    es: "{n} archivos escritos con lectura posterior y hash coincidentes.",
    en: "{n} files written, read back with matching hashes.",
    "pt-BR": "{n} arquivos escritos com releitura e hash coincidentes.",
  },
  {
    es: "{n} análisis técnicos de medios o PDF con mediciones reales (sin interpretación semántica).",
    en: "{n} technical analyses of media or PDF with real measurements (no semantic interpretation).",
    "pt-BR": "{n} análises técnicas de mídia ou PDF com medições reais (sem interpretação semântica).",
  },
];

// The words the back-end puts into those sentences' slots.
export const researchFillers: PhraseRow[] = [
  { es: "{n} ángulo", en: "{n} angle", "pt-BR": "{n} ângulo" },
  { es: "{n} ángulos", en: "{n} angles", "pt-BR": "{n} ângulos" },
  { es: "{n} fuente", en: "{n} source", "pt-BR": "{n} fonte" },
  { es: "{n} fuentes", en: "{n} sources", "pt-BR": "{n} fontes" },
  { es: "{n} fuente candidata", en: "{n} candidate source", "pt-BR": "{n} fonte candidata" },
  { es: "{n} fuentes candidatas", en: "{n} candidate sources", "pt-BR": "{n} fontes candidatas" },
  { es: "la rechazaste", en: "you refused it", "pt-BR": "você recusou" },
  { es: "se retiró el permiso", en: "the permission was withdrawn", "pt-BR": "a permissão foi retirada" },
  { es: "la solicitud caducó", en: "the request expired", "pt-BR": "a solicitação expirou" },
  { es: "el sitio bloqueó la lectura automática (HTTP 403)", en: "the site blocked automatic reading (HTTP 403)", "pt-BR": "o site bloqueou a leitura automática (HTTP 403)" },
  { es: "la página no existe (HTTP 404)", en: "the page does not exist (HTTP 404)", "pt-BR": "a página não existe (HTTP 404)" },
  { es: "no terminó", en: "it did not finish", "pt-BR": "não terminou" },
  // the native checks' counts and sources
  { es: "1 prueba aprobada", en: "1 test passed", "pt-BR": "1 teste aprovado" },
  { es: "{n} pruebas aprobadas", en: "{n} tests passed", "pt-BR": "{n} testes aprovados" },
  { es: "1 paquete verificado", en: "1 package verified", "pt-BR": "1 pacote verificado" },
  { es: "{n} paquetes verificados", en: "{n} packages verified", "pt-BR": "{n} pacotes verificados" },
  { es: " (caché reverificada, sin descarga)", en: " (cache verified again, no download)", "pt-BR": " (cache reverificado, sem download)" },
  { es: " desde {hosts}", en: " from {hosts}", "pt-BR": " de {hosts}" },
  { es: "SIN_VERIFICAR", en: "not verified", "pt-BR": "não verificado" },
  { es: "Perfil aislado", en: "Isolated profile", "pt-BR": "Perfil isolado" },
  // an operation said in words
  { es: "write_file", en: "Writing", "pt-BR": "a escrita" },
  { es: "read_file", en: "Reading", "pt-BR": "a leitura" },
  { es: "list_files", en: "Listing", "pt-BR": "a listagem" },
  { es: "web_read", en: "Reading the page", "pt-BR": "a leitura da página" },
  { es: "isolated_command", en: "Running in isolation", "pt-BR": "a execução isolada" },
  { es: "local_command", en: "Running the command", "pt-BR": "a execução do comando" },
  { es: "report", en: "Writing the report", "pt-BR": "a escrita do relatório" },
  { es: "export_pdf", en: "Exporting to PDF", "pt-BR": "a exportação em PDF" },
  { es: "export_docx", en: "Exporting to Word", "pt-BR": "a exportação em Word" },
  { es: "export_xlsx", en: "Exporting to Excel", "pt-BR": "a exportação em Excel" },
  { es: "export_pptx", en: "Exporting to PowerPoint", "pt-BR": "a exportação em PowerPoint" },
  { es: "dependency_fetch", en: "Downloading the dependencies", "pt-BR": "o download das dependências" },
];
