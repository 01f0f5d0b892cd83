// English and Brazilian Portuguese renderings of the sentences the back-end writes, in Spanish,
// into a turn's work log and into its fixed replies. Whole sentences are text rows; sentences built
// around values are phrase rows, whose {slots} keep the value (a file name, a number) and render
// the words the back-end puts there (a verb, a counted noun) through the filler rows.
import type { PhraseRow } from "../phrases";

type Rendering = { en: string; "pt-BR": string };

export const narrationSentences: Record<string, Rendering> = {
  // fixed replies of a turn
  "Preparé las operaciones. Revisa los cambios y decide en las tarjetas de autorización.": {
    en: "I prepared the operations. Review the changes and decide on the approval cards.",
    "pt-BR": "Preparei as operações. Revise as alterações e decida nos cartões de autorização.",
  },
  "La siguiente etapa requiere tu autorización. Revisa la solicitud en la conversación.": {
    en: "The next stage needs your approval. Review the request in the conversation.",
    "pt-BR": "A próxima etapa precisa da sua autorização. Revise a solicitação na conversa.",
  },
  "No pude completar la compactación del contexto. Conservé los mensajes originales; no ejecuté nuevas operaciones de la misión.": {
    en: "I could not finish compacting the context. I kept the original messages; I ran no new operations of the mission.",
    "pt-BR": "Não consegui concluir a compactação do contexto. Mantive as mensagens originais; não executei novas operações da missão.",
  },
  // the turn's stage lines and its own narration
  Pensando: { en: "Thinking", "pt-BR": "Pensando" },
  "Creando la imagen": { en: "Creating the image", "pt-BR": "Criando a imagem" },
  "Creando el video; suele tardar uno o dos minutos": {
    en: "Creating the video; it usually takes a minute or two",
    "pt-BR": "Criando o vídeo; costuma levar um ou dois minutos",
  },
  "Diseñando la estructura del documento": { en: "Designing the document's structure", "pt-BR": "Desenhando a estrutura do documento" },
  "Preparando el resumen": { en: "Preparing the summary", "pt-BR": "Preparando o resumo" },
  "Límite de archivos generados en este mensaje; pregunta antes de seguir": {
    en: "Limit of files created in this message; ask before going on",
    "pt-BR": "Limite de arquivos gerados nesta mensagem; pergunte antes de continuar",
  },
  "Recibí tu mensaje; lo tomo en cuenta.": { en: "I got your message; I am taking it into account.", "pt-BR": "Recebi sua mensagem; vou levá-la em conta." },
  "Recibí tu mensaje; lo tomo en cuenta en lo que sigue.": {
    en: "I got your message; I am taking it into account from here on.",
    "pt-BR": "Recebi sua mensagem; vou levá-la em conta daqui em diante.",
  },
  "Reviso el resultado punto por punto antes de cerrar.": {
    en: "I am reviewing the result point by point before closing.",
    "pt-BR": "Reviso o resultado ponto por ponto antes de encerrar.",
  },
  "Quedan comprobaciones por acreditar. Corrijo lo pendiente antes de entregar.": {
    en: "Some checks are still unproven. I am fixing what is pending before delivering.",
    "pt-BR": "Ainda faltam verificações por comprovar. Corrijo o pendente antes de entregar.",
  },
  "Google tarda en responder. Sigo con otro modelo.": {
    en: "Google is slow to answer. Continuing with another model.",
    "pt-BR": "O Google está demorando para responder. Sigo com outro modelo.",
  },
  "Ya recuperé todas las fuentes indicadas. Ahora contrastaré sus afirmaciones y elaboraré el informe con su contenido completo disponible.": {
    en: "I have retrieved all the sources given. Now I will check their claims and write the report with their full content at hand.",
    "pt-BR": "Já recuperei todas as fontes indicadas. Agora vou comparar suas afirmações e elaborar o relatório com seu conteúdo completo disponível.",
  },
  // what an operation is about to do
  "Leeré esta fuente para contrastar sus afirmaciones con la evidencia disponible": {
    en: "I will read this source to check its claims against the available evidence",
    "pt-BR": "Vou ler esta fonte para comparar suas afirmações com as evidências disponíveis",
  },
  "Guardaré el informe con los resultados observados y sus límites; después comprobaré el archivo": {
    en: "I will save the report with the observed results and their limits; then I will check the file",
    "pt-BR": "Vou salvar o relatório com os resultados observados e seus limites; depois vou verificar o arquivo",
  },
  "Leeré las instrucciones para fijar los criterios de aceptación antes de evaluar el código": {
    en: "I will read the instructions to settle the acceptance criteria before judging the code",
    "pt-BR": "Vou ler as instruções para fixar os critérios de aceitação antes de avaliar o código",
  },
  "Revisaré las aserciones para identificar el comportamiento esperado y conservar las comprobaciones al corregir": {
    en: "I will review the assertions to identify the expected behaviour and keep the checks while fixing",
    "pt-BR": "Vou revisar as asserções para identificar o comportamento esperado e manter as verificações ao corrigir",
  },
  "Examinaré la implementación para localizar la causa del problema y preparar un cambio acotado": {
    en: "I will examine the implementation to find the cause of the problem and prepare a contained change",
    "pt-BR": "Vou examinar a implementação para localizar a causa do problema e preparar uma mudança delimitada",
  },
  "Leeré los datos de entrada para apoyar las tablas y gráficas en valores observados": {
    en: "I will read the input data to base the tables and charts on observed values",
    "pt-BR": "Vou ler os dados de entrada para basear as tabelas e os gráficos em valores observados",
  },
  "Revisaré la configuración para separar los errores de estructura de los defectos de ejecución": {
    en: "I will review the configuration to tell structure errors apart from run faults",
    "pt-BR": "Vou revisar a configuração para separar os erros de estrutura dos defeitos de execução",
  },
  "Leeré el documento para incorporar al análisis la información pertinente al objetivo": {
    en: "I will read the document to bring the information relevant to the goal into the analysis",
    "pt-BR": "Vou ler o documento para incorporar à análise as informações pertinentes ao objetivo",
  },
  "Inventariaré la carpeta autorizada para localizar el proyecto y elegir solo los archivos relevantes": {
    en: "I will list the authorized folder to locate the project and choose only the relevant files",
    "pt-BR": "Vou inventariar a pasta autorizada para localizar o projeto e escolher apenas os arquivos relevantes",
  },
  "Guardaré este documento con los resultados observados y comprobaré su escritura": {
    en: "I will save this document with the observed results and check that it was written",
    "pt-BR": "Vou salvar este documento com os resultados observados e verificar sua gravação",
  },
  "Aplicaré el cambio propuesto tras comprobar permisos y conflictos; después contrastaré su efecto con las pruebas": {
    en: "I will apply the proposed change after checking permissions and conflicts; then I will check its effect against the tests",
    "pt-BR": "Vou aplicar a mudança proposta depois de verificar permissões e conflitos; depois vou comparar seu efeito com os testes",
  },
  "Crearé el PDF con los resultados observados y comprobaré que el archivo es legible": {
    en: "I will create the PDF with the observed results and check that the file is readable",
    "pt-BR": "Vou criar o PDF com os resultados observados e verificar se o arquivo é legível",
  },
  "Comprobaré la sintaxis JSON para separar los errores de configuración de los defectos del código": {
    en: "I will check the JSON syntax to tell configuration errors apart from code faults",
    "pt-BR": "Vou verificar a sintaxe JSON para separar os erros de configuração dos defeitos do código",
  },
  "Crearé la hoja de cálculo con los datos observados y verificaré el paquete generado": {
    en: "I will create the spreadsheet with the observed data and verify the generated package",
    "pt-BR": "Vou criar a planilha com os dados observados e verificar o pacote gerado",
  },
  "Crearé el documento Word con los resultados observados y verificaré su estructura interna": {
    en: "I will create the Word document with the observed results and verify its internal structure",
    "pt-BR": "Vou criar o documento Word com os resultados observados e verificar sua estrutura interna",
  },
  "Crearé la presentación con los resultados observados y verificaré el paquete generado": {
    en: "I will create the presentation with the observed results and verify the generated package",
    "pt-BR": "Vou criar a apresentação com os resultados observados e verificar o pacote gerado",
  },
  "Generaré la gráfica con los datos observados para facilitar la comparación, y comprobaré el archivo": {
    en: "I will produce the chart with the observed data to make comparison easier, and check the file",
    "pt-BR": "Vou gerar o gráfico com os dados observados para facilitar a comparação, e verificar o arquivo",
  },
  "Leeré el PDF para comprobar su texto real, páginas y cobertura de extracción": {
    en: "I will read the PDF to check its actual text, pages and extraction coverage",
    "pt-BR": "Vou ler o PDF para verificar seu texto real, páginas e cobertura de extração",
  },
  "Procesaré el audio con normalización de sonoridad en dos pasadas y techo de pico verdadero; mediré el resultado antes de entregarlo": {
    en: "I will process the audio with two-pass loudness normalization and a true-peak ceiling; I will measure the result before delivering it",
    "pt-BR": "Vou processar o áudio com normalização de loudness em duas passadas e teto de pico real; vou medir o resultado antes de entregá-lo",
  },
  "Analizaré el contenido recuperado para contrastar sus puntos clave": {
    en: "I will analyze the retrieved content to check its key points",
    "pt-BR": "Vou analisar o conteúdo recuperado para comparar seus pontos-chave",
  },
  "Mediré el audio con el decodificador local: duración, sonoridad, picos y silencios": {
    en: "I will measure the audio with the local decoder: duration, loudness, peaks and silences",
    "pt-BR": "Vou medir o áudio com o decodificador local: duração, loudness, picos e silêncios",
  },
  "Inspeccionaré el proyecto para relacionar su estructura con los requisitos de la misión": {
    en: "I will inspect the project to relate its structure to the mission's requirements",
    "pt-BR": "Vou inspecionar o projeto para relacionar sua estrutura com os requisitos da missão",
  },
  "Ejecutaré la suite en Linux aislado para observar cuántas pruebas pasan o fallan, sin modificar las pruebas": {
    en: "I will run the suite in isolated Linux to see how many tests pass or fail, without changing the tests",
    "pt-BR": "Vou executar a suíte em Linux isolado para observar quantos testes passam ou falham, sem modificar os testes",
  },
  "Compilaré y ejecutaré las pruebas de Rust con cargo test en Linux aislado, sin red y con el toolchain verificado, para observar cuántas pasan o fallan": {
    en: "I will build and run the Rust tests with cargo test in isolated Linux, offline and with the verified toolchain, to see how many pass or fail",
    "pt-BR": "Vou compilar e executar os testes de Rust com cargo test em Linux isolado, sem rede e com o toolchain verificado, para observar quantos passam ou falham",
  },
  "Consultaré el proveedor MCP incorporado en Linux aislado para obtener estadísticas reales del texto, sin servidores externos": {
    en: "I will ask the built-in MCP provider in isolated Linux for real statistics of the text, without outside servers",
    "pt-BR": "Vou consultar o provedor MCP incorporado em Linux isolado para obter estatísticas reais do texto, sem servidores externos",
  },
  "Ejecutaré el perfil autorizado en Linux aislado para obtener un resultado comprobable": {
    en: "I will run the authorized profile in isolated Linux to get a verifiable result",
    "pt-BR": "Vou executar o perfil autorizado em Linux isolado para obter um resultado verificável",
  },
  "Descargaré solo las dependencias fijadas en el archivo de bloqueo, desde el registro oficial y verificando cada hash, sin ejecutar scripts de instalación": {
    en: "I will download only the dependencies pinned in the lock file, from the official registry and verifying every hash, without running install scripts",
    "pt-BR": "Vou baixar apenas as dependências fixadas no arquivo de bloqueio, do registro oficial e verificando cada hash, sem executar scripts de instalação",
  },
  "Analizaré el video por tiempo: muestreo de cuadros, cambios de escena y tramos negros": {
    en: "I will analyze the video over time: frame sampling, scene changes and black stretches",
    "pt-BR": "Vou analisar o vídeo ao longo do tempo: amostragem de quadros, mudanças de cena e trechos pretos",
  },
  "Ejecutaré esta capacidad dentro del alcance autorizado y comprobaré su resultado": {
    en: "I will run this capability within the authorized scope and check its result",
    "pt-BR": "Vou executar esta capacidade dentro do escopo autorizado e verificar seu resultado",
  },
  // what failed and what comes next
  "El proyecto Rust necesita dependencias externas y el perfil aislado no tiene red ni registro de paquetes. No las instalo por mi cuenta; queda como bloqueo real y conservo el diagnóstico en el recibo.": {
    en: "The Rust project needs outside dependencies and the isolated profile has no network or package registry. I do not install them on my own; it stays as a real blocker and I keep the diagnosis in the receipt.",
    "pt-BR": "O projeto Rust precisa de dependências externas e o perfil isolado não tem rede nem registro de pacotes. Não as instalo por conta própria; fica como bloqueio real e mantenho o diagnóstico no recibo.",
  },
  "La ejecución encontró un fallo. Revisaré las aserciones o el motivo de interrupción antes de proponer una corrección; el diagnóstico completo queda en el recibo desplegable.": {
    en: "The run hit a failure. I will review the assertions or the reason it stopped before proposing a fix; the full diagnosis is in the expandable receipt.",
    "pt-BR": "A execução encontrou uma falha. Vou revisar as asserções ou o motivo da interrupção antes de propor uma correção; o diagnóstico completo fica no recibo expansível.",
  },
  "La descarga controlada se detuvo antes de guardar nada: el archivo de bloqueo, la fuente o un hash no cumplen las reglas. No relajo los controles; el motivo exacto queda en el recibo.": {
    en: "The controlled download stopped before saving anything: the lock file, the source or a hash breaks the rules. I do not relax the checks; the exact reason is in the receipt.",
    "pt-BR": "O download controlado parou antes de salvar qualquer coisa: o arquivo de bloqueio, a fonte ou um hash não cumprem as regras. Não relaxo os controles; o motivo exato fica no recibo.",
  },
  "Esta comprobación no pudo completarse. Revisaré el diagnóstico conservado en su recibo y corregiré lo recuperable antes de continuar.": {
    en: "This check could not be completed. I will review the diagnosis kept in its receipt and fix what can be recovered before going on.",
    "pt-BR": "Esta verificação não pôde ser concluída. Vou revisar o diagnóstico mantido em seu recibo e corrigir o que for recuperável antes de continuar.",
  },
  // what was observed
  "Listé la carpeta autorizada.": { en: "Listed the authorized folder.", "pt-BR": "Listei a pasta autorizada." },
  "Inspección registrada. La usaré junto con las lecturas para delimitar el cambio.": {
    en: "Inspection recorded. I will use it together with the reads to scope the change.",
    "pt-BR": "Inspeção registrada. Vou usá-la junto com as leituras para delimitar a mudança.",
  },
  "El proceso terminó sin pruebas observadas; no lo cuento como suite aprobada.": {
    en: "The process ended without observed tests; I do not count it as a passing suite.",
    "pt-BR": "O processo terminou sem testes observados; não o conto como suíte aprovada.",
  },
  "El proceso aislado terminó y dejó su recibo. Revisaré el código de salida y las pruebas realmente observadas antes de decidir el siguiente paso.": {
    en: "The isolated process ended and left its receipt. I will review the exit code and the tests actually observed before deciding the next step.",
    "pt-BR": "O processo isolado terminou e deixou seu recibo. Vou revisar o código de saída e os testes realmente observados antes de decidir o próximo passo.",
  },
};

// Sentences built around values, the most particular first: the first row that matches renders.
export const narrationPhrases: PhraseRow[] = [
  {
    es: "Google limitó las peticiones. Reintento en {n} s",
    en: "Google limited the requests. Retrying in {n} s",
    "pt-BR": "O Google limitou as solicitações. Nova tentativa em {n} s",
  },
  { es: "Escribiendo {n} de {m}: {heading}", en: "Writing {n} of {m}: {heading}", "pt-BR": "Escrevendo {n} de {m}: {heading}" },
  { es: "Buscando: {query}", en: "Searching: {query}", "pt-BR": "Buscando: {query}" },
  {
    es: "Pedí tu autorización para {verb}{what}. No se ejecuta hasta que respondas.",
    en: "I asked for your approval to {verb}{what}. It will not run until you answer.",
    "pt-BR": "Pedi sua autorização para {verb}{what}. Não será executado até você responder.",
  },
  {
    es: "No pude leer esta fuente ({reason}). Sigo con otra.",
    en: "I could not read this source ({reason}). Moving on to another.",
    "pt-BR": "Não consegui ler esta fonte ({reason}). Sigo com outra.",
  },
  {
    es: "La suite se ejecutó en Linux aislado: {n} de {tally} {failed}. Es el diagnóstico de partida, no un resultado aprobado; revisaré las aserciones fallidas antes de corregir. El detalle completo queda en el recibo.",
    en: "The suite ran in isolated Linux: {n} of {tally} {failed}. This is the starting diagnosis, not a passing result; I will review the failed assertions before fixing. The full detail is in the receipt.",
    "pt-BR": "A suíte foi executada em Linux isolado: {n} de {tally} {failed}. É o diagnóstico de partida, não um resultado aprovado; vou revisar as asserções que falharam antes de corrigir. O detalhe completo fica no recibo.",
  },
  {
    es: "El proveedor MCP incorporado respondió por stdio en Linux aislado{bytes}{words}. No intervino ningún servidor externo.",
    en: "The built-in MCP provider answered over stdio in isolated Linux{bytes}{words}. No outside server took part.",
    "pt-BR": "O provedor MCP incorporado respondeu por stdio em Linux isolado{bytes}{words}. Nenhum servidor externo participou.",
  },
  {
    es: "Ejecuté {profile} en Linux aislado · {n}/{m} {tests} {passed}.",
    en: "Ran {profile} in isolated Linux · {n}/{m} {tests} {passed}.",
    "pt-BR": "Executei {profile} em Linux isolado · {n}/{m} {tests} {passed}.",
  },
  {
    es: "{lockfile} no declara dependencias externas; no hace falta descargar nada.",
    en: "{lockfile} declares no outside dependencies; nothing needs downloading.",
    "pt-BR": "{lockfile} não declara dependências externas; não é preciso baixar nada.",
  },
  {
    es: "{dependencies} de {lockfile} ya {were} en la caché privada; volví a verificar sus hashes sin descargar nada.",
    en: "{dependencies} of {lockfile} {were} already in the private cache; I verified their hashes again without downloading anything.",
    "pt-BR": "{dependencies} de {lockfile} já {were} no cache privado; verifiquei de novo seus hashes sem baixar nada.",
  },
  {
    es: "Descargué {packages} ({k} KB) desde {hosts}; cada hash coincide con {lockfile}. No se ejecutó ningún script de instalación y las pruebas seguirán sin red.",
    en: "Downloaded {packages} ({k} KB) from {hosts}; every hash matches {lockfile}. No install script ran and the tests will stay offline.",
    "pt-BR": "Baixei {packages} ({k} KB) de {hosts}; cada hash confere com {lockfile}. Nenhum script de instalação foi executado e os testes seguirão sem rede.",
  },
  {
    es: "Analicé {target} por tiempo: {n} {scenes}{list} y {m} {stretches}. Sin interpretación semántica ni transcripción.",
    en: "Analyzed {target} over time: {n} {scenes}{list} and {m} {stretches}. No semantic interpretation or transcription.",
    "pt-BR": "Analisei {target} ao longo do tempo: {n} {scenes}{list} e {m} {stretches}. Sem interpretação semântica nem transcrição.",
  },
  {
    es: "Leí {target}: {n} de {m} páginas con texto extraíble ({k} caracteres). Sin OCR.",
    en: "Read {target}: {n} of {m} pages with extractable text ({k} characters). No OCR.",
    "pt-BR": "Li {target}: {n} de {m} páginas com texto extraível ({k} caracteres). Sem OCR.",
  },
  {
    es: "Generé {target}{size}: sonoridad {x1} → {x2} LUFS y pico verdadero {x3} → {x4} dBTP (objetivo {x5} LUFS, techo {x6} dBTP). Verificación: {verdict}. El original no cambió.",
    en: "Produced {target}{size}: loudness {x1} → {x2} LUFS and true peak {x3} → {x4} dBTP (target {x5} LUFS, ceiling {x6} dBTP). Verification: {verdict}. The original did not change.",
    "pt-BR": "Gerei {target}{size}: loudness {x1} → {x2} LUFS e pico real {x3} → {x4} dBTP (meta {x5} LUFS, teto {x6} dBTP). Verificação: {verdict}. O original não mudou.",
  },
  {
    es: "Medí {target}: {x1} s decodificados, sonoridad integrada {x2} LUFS, pico verdadero {x3} dBFS y {n} silencios detectados. Es una medición técnica, no una escucha musical.",
    en: "Measured {target}: {x1} s decoded, integrated loudness {x2} LUFS, true peak {x3} dBFS and {n} silences detected. This is a technical measurement, not a musical listening.",
    "pt-BR": "Medi {target}: {x1} s decodificados, loudness integrada {x2} LUFS, pico real {x3} dBFS e {n} silêncios detectados. É uma medição técnica, não uma escuta musical.",
  },
  {
    es: "{target} contiene JSON válido; la configuración no explica el defecto.",
    en: "{target} holds valid JSON; the configuration does not explain the fault.",
    "pt-BR": "{target} contém JSON válido; a configuração não explica o defeito.",
  },
  {
    es: "La acción sobre {target} terminó con resultado observado; la contrastaré con los criterios de la misión.",
    en: "The action on {target} ended with an observed result; I will check it against the mission's criteria.",
    "pt-BR": "A ação sobre {target} terminou com resultado observado; vou compará-la com os critérios da missão.",
  },
  { es: "Edité {name} · +{n} −{m}{digest}.", en: "Edited {name} · +{n} −{m}{digest}.", "pt-BR": "Editei {name} · +{n} −{m}{digest}." },
  { es: "Creé {name} · +{n}{digest}.", en: "Created {name} · +{n}{digest}.", "pt-BR": "Criei {name} · +{n}{digest}." },
  { es: "Creé {file}{size}{digest}.", en: "Created {file}{size}{digest}.", "pt-BR": "Criei {file}{size}{digest}." },
  { es: "Leí {name} · {lines}.", en: "Read {name} · {lines}.", "pt-BR": "Li {name} · {lines}." },
  { es: "Listé {name} · {entries}.", en: "Listed {name} · {entries}.", "pt-BR": "Listei {name} · {entries}." },
  { es: "Leí {address}.", en: "Read {address}.", "pt-BR": "Li {address}." },
  { es: "Leí esta fuente.", en: "Read this source.", "pt-BR": "Li esta fonte." },
  // an intention, with the target it is about or without one
  { es: "{sentence}: {target}.", en: "{sentence}: {target}.", "pt-BR": "{sentence}: {target}." },
  { es: "{sentence}.", en: "{sentence}.", "pt-BR": "{sentence}." },
];

// The words the back-end puts into those sentences' slots.
export const narrationFillers: PhraseRow[] = [
  { es: "escribir", en: "write", "pt-BR": "escrever" },
  { es: "ejecutar un comando", en: "run a command", "pt-BR": "executar um comando" },
  { es: "ejecutar {profile}", en: "run {profile}", "pt-BR": "executar {profile}" },
  { es: "descargar dependencias", en: "download dependencies", "pt-BR": "baixar dependências" },
  { es: "exportar", en: "export", "pt-BR": "exportar" },
  { es: "el perfil aislado", en: "the isolated profile", "pt-BR": "o perfil isolado" },
  { es: "esta fuente", en: "this source", "pt-BR": "esta fonte" },
  { es: "el sitio no respondió", en: "the site did not answer", "pt-BR": "o site não respondeu" },
  { es: "la carpeta", en: "the folder", "pt-BR": "a pasta" },
  { es: "el archivo de bloqueo", en: "the lock file", "pt-BR": "o arquivo de bloqueio" },
  { es: "objetivo no alcanzado; queda registrado", en: "target not reached; it is recorded", "pt-BR": "meta não atingida; fica registrado" },
  { es: ": {n} bytes analizados", en: ": {n} bytes analyzed", "pt-BR": ": {n} bytes analisados" },
  { es: ", {n} palabras", en: ", {n} words", "pt-BR": ", {n} palavras" },
  { es: "{n} línea", en: "{n} line", "pt-BR": "{n} linha" },
  { es: "{n} líneas", en: "{n} lines", "pt-BR": "{n} linhas" },
  { es: "{n} entrada", en: "{n} entry", "pt-BR": "{n} entrada" },
  { es: "{n} entradas", en: "{n} entries", "pt-BR": "{n} entradas" },
  { es: "{n} prueba", en: "{n} test", "pt-BR": "{n} teste" },
  { es: "{n} pruebas", en: "{n} tests", "pt-BR": "{n} testes" },
  { es: "{n} paquete", en: "{n} package", "pt-BR": "{n} pacote" },
  { es: "{n} paquetes", en: "{n} packages", "pt-BR": "{n} pacotes" },
  { es: "prueba", en: "test", "pt-BR": "teste" },
  { es: "pruebas", en: "tests", "pt-BR": "testes" },
  { es: "aprobada", en: "passed", "pt-BR": "aprovado" },
  { es: "aprobadas", en: "passed", "pt-BR": "aprovados" },
  { es: "falló", en: "failed", "pt-BR": "falhou" },
  { es: "fallaron", en: "failed", "pt-BR": "falharam" },
  { es: "La dependencia", en: "The dependency", "pt-BR": "A dependência" },
  { es: "Las {n} dependencias", en: "The {n} dependencies", "pt-BR": "As {n} dependências" },
  { es: "estaba", en: "was", "pt-BR": "estava" },
  { es: "estaban", en: "were", "pt-BR": "estavam" },
  { es: "cambio de escena", en: "scene change", "pt-BR": "mudança de cena" },
  { es: "cambios de escena", en: "scene changes", "pt-BR": "mudanças de cena" },
  { es: "tramo negro", en: "black stretch", "pt-BR": "trecho preto" },
  { es: "tramos negros", en: "black stretches", "pt-BR": "trechos pretos" },
];
