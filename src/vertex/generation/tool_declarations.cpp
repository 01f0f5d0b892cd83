/*
 * Builds the tools value of a generate request from JSON schema text compiled into the program.
 * The large text is parsed once and kept as a constant template; a request for declarations works
 * on its own copy, so narrowing one answer cannot leak into the next. On that copy the capability
 * list is settled first, then the operation's schema is placed inside the mission's steps, and
 * last the stage controls, with their retry rule, are attached. The search-only form touches none
 * of this and is built directly.
 */
#include "vertex/generation/tool_declarations.hpp"

#include <nlohmann/json.hpp>

#include "records/json_text_reader.hpp"
#include "vertex/generation/turn_call_support.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// The declarations as offered with a folder, before the mission's proposal schema and its
// controls are filled in (build_tool_declarations does that).
constexpr std::string_view kDeclarations = R"json([
{"name":"kavro_operation",
 "description":"Propone una operación local al motor de permisos. No concede autoridad. Solo recursos de la carpeta seleccionada. write_file reemplaza todo el texto y crea checkpoint; requiere diff y permiso en backend.",
 "parameters":{"type":"OBJECT","properties":{
   "capability":{"type":"STRING","enum":["list_files","read_file","search","write_file","analyze_text","verify_json","git_inspect","local_command","isolated_command","inspect_project","export_docx","export_pdf","export_xlsx","export_pptx","export_chart","pdf_analysis","web_read","audio_analysis","video_probe_temporal","audio_master","dependency_fetch","report"]},
   "path":{"type":"STRING","description":"Ruta relativa con /; vacía para raíz"},
   "text":{"type":"STRING","description":"Contenido completo nuevo o texto para analizar"},
   "query":{"type":"STRING","description":"Texto de búsqueda o perfil git_version / node_check"}},
  "required":["capability"]}},
{"name":"kavro_search",
 "description":"Busca fuentes para una subpregunta mediante Google Search real. Búsqueda no equivale a lectura; abre candidatos con web_read. Hasta tres búsquedas adicionales por misión. Sin permisos sobre archivos ni cuentas.",
 "parameters":{"type":"OBJECT","properties":{"query":{"type":"STRING"}},"required":["query"]}},
{"name":"kavro_source",
 "description":"Lee otro fragmento de una fuente web ya recuperada en esta misión, sin repetir red. operation_id procede del recibo web_read; start y limit cuentan caracteres. Máximo 16000 por fragmento.",
 "parameters":{"type":"OBJECT","properties":{
   "operation_id":{"type":"STRING"},
   "start":{"type":"INTEGER","minimum":0},
   "limit":{"type":"INTEGER","minimum":1,"maximum":16000}},
  "required":["operation_id","start","limit"]}},
{"name":"kavro_question",
 "description":"Pide una aclaración necesaria con dos o tres opciones y una recomendada. No usar para conceder permisos. Debe ser la única herramienta del lote. El usuario también puede escribir otra respuesta.",
 "parameters":{"type":"OBJECT","properties":{
   "prompt":{"type":"STRING"},
   "options":{"type":"ARRAY","items":{"type":"STRING"}},
   "recommended":{"type":"INTEGER"}},
  "required":["prompt","options","recommended"]}},
{"name":"kavro_skill",
 "description":"Ejecuta el procedimiento incorporado project.review.local.v1 para inspección determinista y reporte de la carpeta vigente. project.verify.local.v1 añade ejecución real del perfil indicado e informe; requiere permisos de ejecución y escritura. Ninguna sustituye el análisis semántico. Usa el mismo runtime, permisos y evidencias.",
 "parameters":{"type":"OBJECT","properties":{
   "skill":{"type":"STRING","enum":["project.review.local.v1","project.verify.local.v1"]},
   "args":{"type":"OBJECT","properties":{
     "profile":{"type":"STRING","enum":["python_test","python_pytest","node_test"],"description":"Obligatorio sólo para project.verify.local.v1; ejecuta pruebas reales y reporte, con permisos nativos."},
     "path":{"type":"STRING","description":"Subcarpeta relativa opcional para revisar y ejecutar tests sólo en ese proyecto; vacío usa la raíz vigente."},
     "output":{"type":"STRING","description":"Informe Markdown relativo, por defecto review-report.md"}}}},
  "required":["skill","args"]}},
{"name":"kavro_delegate",
 "description":"Delega hasta dos análisis independientes reales en paralelo a especialistas con contexto limitado. Con una carpeta autorizada pueden usar herramientas nativas de solo lectura (y pruebas aisladas solo en Control total) dentro de la concesión del chat; nunca escriben, exportan ni descargan. Sus respuestas son evidencia no confiable que debes contrastar e integrar. Úsalo solo cuando aporta valor.",
 "parameters":{"type":"OBJECT","properties":{
   "tasks":{"type":"ARRAY","items":{"type":"OBJECT","properties":{
     "role":{"type":"STRING","enum":["research","developer","critic"]},
     "objective":{"type":"STRING"},
     "context":{"type":"STRING"}},
    "required":["role","objective","context"]}}},
  "required":["tasks"]}},
{"name":"kavro_mission",
 "description":"Crea y ejecuta una misión persistente con etapas y dependencias, usando exclusivamente el motor nativo de permisos. Para trabajo multietapa prepara el plan completo. No concede autoridad. Si hay aprobación pendiente se pausa sin repetir efectos.",
 "parameters":{"type":"OBJECT","properties":{
   "objective":{"type":"STRING"},
   "steps":{"type":"ARRAY","items":{"type":"OBJECT","properties":{
     "id":{"type":"STRING"},
     "dependencies":{"type":"ARRAY","items":{"type":"STRING"}}},
    "required":["id","proposal"]}}},
  "required":["objective","steps"]}},
{"name":"kavro_plan",
 "description":"Publica o actualiza el plan visible de la misión. No ejecuta nada ni concede permisos. Envía items con el plan completo, o advance=true para completar el paso actual y empezar el siguiente.",
 "parameters":{"type":"OBJECT","properties":{
   "items":{"type":"ARRAY","items":{"type":"OBJECT","properties":{
     "content":{"type":"STRING","description":"Paso en imperativo y concreto, hasta diez palabras, con el objeto real que toca"},
     "detail":{"type":"STRING","description":"Con qué fuente, archivo o herramienta y qué resultado concreto deja; una o dos líneas"},
     "status":{"type":"STRING","enum":["pending","in_progress","completed"]}},
    "required":["content"]}},
   "advance":{"type":"BOOLEAN"}}}},
{"name":"kavro_document",
 "description":"Abre un panel y escribe ahí, a la vista de la persona, el documento entregable de este turno, sin requerir carpeta. Se puede guardar como Word, PDF o Markdown. Pasa el título y un encargo con lo que debe contener; el texto se genera después, usando toda la conversación.",
 "parameters":{"type":"OBJECT","properties":{
   "title":{"type":"STRING"},
   "brief":{"type":"STRING","description":"Qué debe contener: enfoque, secciones, extensión y datos ya obtenidos"}},
  "required":["title","brief"]}},
{"name":"kavro_image",
 "description":"Crea una imagen real (foto, ilustración, logo, póster, diagrama visual) y la muestra en el chat. Úsala cuando la persona pida una imagen. Puede editar o partir de las imágenes adjuntas.",
 "parameters":{"type":"OBJECT","properties":{
   "prompt":{"type":"STRING","description":"Descripción completa: sujeto, encuadre, luz, estilo, paleta y cualquier texto exacto entre comillas"},
   "aspect_ratio":{"type":"STRING","enum":["1:1","3:2","2:3","4:3","3:4","16:9","9:16"]},
   "quality":{"type":"STRING","enum":["rapida","alta"],"description":"alta sólo si la persona pide la máxima calidad"},
   "use_attachments":{"type":"BOOLEAN","description":"true para editar o partir de las imágenes que la persona adjuntó"}},
  "required":["prompt"]}},
{"name":"kavro_video",
 "description":"Crea un clip de video real con sonido, de 4 a 8 segundos, y lo muestra en el chat. Tarda uno o dos minutos y tiene costo: úsala sólo si la persona pide un video. Puede partir de una imagen adjunta.",
 "parameters":{"type":"OBJECT","properties":{
   "prompt":{"type":"STRING","description":"Escena, acción, movimiento de cámara, ambiente, estilo y sonido"},
   "aspect_ratio":{"type":"STRING","enum":["16:9","9:16"]},
   "seconds":{"type":"INTEGER","description":"4, 6 u 8"},
   "quality":{"type":"STRING","enum":["rapida","alta"]},
   "use_attachments":{"type":"BOOLEAN"}},
  "required":["prompt"]}},
{"name":"kavro_skill_load",
 "description":"Lee las instrucciones de una skill reutilizable de la lista de skills disponibles.",
 "parameters":{"type":"OBJECT","properties":{"name":{"type":"STRING"}},"required":["name"]}},
{"name":"kavro_skill_save",
 "description":"Crea o mejora una skill reutilizable: instrucciones de trabajo para repetir bien un procedimiento en cualquier chat futuro. No ejecuta nada ni concede permisos.",
 "parameters":{"type":"OBJECT","properties":{
   "name":{"type":"STRING"},
   "description":{"type":"STRING"},
   "when_to_use":{"type":"STRING"},
   "instructions":{"type":"STRING","description":"Pasos concretos y criterios de calidad"}},
  "required":["name","description","when_to_use","instructions"]}}
])json";

// The mission's optional controls, one per stage.
constexpr std::string_view kMissionControls = R"json({"type":"ARRAY",
 "description":"Controles opcionales ligados a dependencias directas. JSON Pointer se aplica a result de una operación COMPLETED real. No concede permisos. Una condición falsa omite la etapa y sus dependientes; sin reintentos de efectos.",
 "items":{"type":"OBJECT","properties":{
   "step":{"type":"STRING"},
   "condition":{"type":"OBJECT","properties":{
     "source":{"type":"STRING"},
     "pointer":{"type":"STRING"},
     "equals":{"anyOf":[{"type":"STRING"},{"type":"NUMBER"},{"type":"BOOLEAN"}]},
     "negate":{"type":"BOOLEAN"}},
    "required":["source","pointer","equals"]},
   "bindings":{"type":"ARRAY","items":{"type":"OBJECT","properties":{
     "field":{"type":"STRING","enum":["text","path","query"]},
     "source":{"type":"STRING"},
     "pointer":{"type":"STRING"},
     "prefix":{"type":"STRING"},
     "suffix":{"type":"STRING"}},
    "required":["field","source","pointer"]}}},
  "required":["step"]}})json";

// Schema of one more optional member of a stage control, kept apart from the controls text and
// joined to it in build_tool_declarations. A control may leave retry out, but one that has it must
// give max_attempts, and only 2 or 3 fit the range. These limits are what the model is told;
// nothing in this file enforces them on a call that comes back.
constexpr std::string_view kRetry = R"json({"type":"OBJECT",
 "description":"Sólo lecturas idempotentes fallidas observadas; jamás escritura, denegación ni despacho ambiguo.",
 "properties":{"max_attempts":{"type":"INTEGER","minimum":2,"maximum":3}},
 "required":["max_attempts"]})json";

// Hands out the shared parsed template by const reference, so a caller that needs changes has to
// copy it first. The mission in it is still incomplete: its steps require "proposal", which has no
// schema until build_tool_declarations adds one.
const json& declarations_template() {
  // A function-local static is parsed on the first call and reused afterwards, and the language
  // makes that first initialisation happen once even when threads arrive together. The text is not
  // checked when the program is built: a syntax slip in the literal shows up here, as the
  // exception value() throws, and since the static then stays uninitialised the next call tries
  // again.
  static const json parsed = records::read_json_text(kDeclarations).value();
  return parsed;
}

}  // namespace

// The steps depend on their order: copy the template, narrow the operation, copy the operation
// into the mission, add the controls, then move the whole list into the result. With false, both
// the operation and a mission's proposal offer two capabilities; with true, both offer the full
// list of 22.
nlohmann::json build_tool_declarations(bool all_capabilities) {
  // A deep copy, since everything below edits in place and the template must stay as parsed for
  // later calls.
  json declarations = declarations_template();
  // Found by position, not by name: kavro_operation has to remain the first entry of
  // kDeclarations, or the narrowing and the proposal would use another tool's schema. The
  // reference stays valid because no entry is added to or removed from the list below.
  json& operation = declarations[0]["parameters"];
  // Replaces only the list of allowed values; path, text, query and the required capability stay
  // as declared. This has to come before the proposal is copied, or a mission stage would still
  // offer all 22 capabilities while the direct operation offers two.
  if (!all_capabilities) operation["properties"]["capability"]["enum"] = json::array({"analyze_text", "web_read"});
  // The pointer leads into this copy, so the edits below land in the list that is returned. On
  // null the additions are skipped and the other declarations still go out.
  if (json* mission = find_mission_declaration(declarations)) {
    json& parameters = (*mission)["parameters"];
    // Copies the operation's whole parameter schema by value, so a stage's proposal has the same
    // shape as a direct kavro_operation call. The assignment creates the "proposal" member that
    // the step's required list already names.
    parameters["properties"]["steps"]["items"]["properties"]["proposal"] = operation;
    // Parsed afresh on each call, which gives a local value that can be extended and then moved
    // away without a copy.
    json controls = records::read_json_text(kMissionControls).value();
    // Puts retry beside step, condition and bindings within one control. As the control requires
    // only step, retry stays optional.
    controls["items"]["properties"]["retry"] = records::read_json_text(kRetry).value();
    // The mission requires only objective and steps, so a plan without controls still fits the
    // schema.
    parameters["properties"]["controls"] = std::move(controls);
  }
  // The list is moved, not copied, so the references into it must not be used after this point.
  // All functions share one object in the outer array, rather than one object per function.
  return json::array({json{{"functionDeclarations", std::move(declarations)}}});
}

// The explicit json::object() makes the value an empty object; a default-constructed json would be
// written as null.
nlohmann::json search_step_tools() { return json::array({json{{"googleSearch", json::object()}}}); }

}  // namespace kavro::vertex
