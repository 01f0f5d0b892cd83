#pragma once
// The messages a turn sends on its event channel, and every progress line its senders use.
// A message is one JSON object recognised by its keys alone (no type tag); objects write their
// keys in ascending byte order, nested ones too; the numbers are unsigned integers.
//
//   {"text"}                                   a fragment of the streamed answer ("" included)
//   {"stream_reset": true}                     drop the streamed answer shown so far
//   {"stream_replace"}                         replace the shown answer by this text
//   {"kind", "stage"}                          a progress line: kind "status" or "narration"
//   {"capability", "kind": "status", "stage"}  a line about one proposed operation
//   {"kind": "step", "operation_id", "operation_status", "stage"}  a line tied to an operation
//   {"stage"}                                  a progress line without a kind
//   {"message_index", "stage": "voice_reply_ready"}  the dictated reply can be read aloud
//   {"plan"}                                   the whole visible plan, every time it changes
//   {"usage"}                                  the turn's running token total
//   {"media"}                                  one generated image or video record
//   {"document_start": {id, title}}, {"document_delta": {id, text}}, {"document_reset": {id}},
//   {"document_done": {id, sha256, text, title}}, {"document_failed": {id}}  a live document
//
// Order the interface relies on: messages of one channel arrive as sent; a model call of the
// tool loop is announced ("Pensando" / "Analizando lo observado") before its text; a
// `stream_reset` goes out only when text of that call was shown; a repeated call sends its
// notice, then the reset, before the new attempt's text; the plan is always sent whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

// Messages.
nlohmann::json text_message(std::string_view fragment);
nlohmann::json stream_reset_message();
nlohmann::json stream_replace_message(std::string_view text);
nlohmann::json status_message(std::string_view stage);     // kind "status"
nlohmann::json narration_message(std::string_view stage);  // kind "narration"
nlohmann::json stage_message(std::string_view stage);      // no kind
nlohmann::json operation_status_message(std::string_view stage, std::string_view capability);
nlohmann::json step_message(std::string_view stage, std::string_view operation_id, std::string_view operation_status);
nlohmann::json plan_message(const nlohmann::json& items);
nlohmann::json usage_message(std::uint64_t total_tokens);
nlohmann::json media_message(const nlohmann::json& record);
nlohmann::json document_start_message(std::string_view id, std::string_view title);
nlohmann::json document_delta_message(std::string_view id, std::string_view text);
nlohmann::json document_reset_message(std::string_view id);
nlohmann::json document_done_message(std::string_view id, std::string_view title, std::string_view text,
                                     std::string_view sha256);
nlohmann::json document_failed_message(std::string_view id);

// Progress lines with fixed text (their kind in the comment; "none" sends stage_message).
inline constexpr std::string_view kStagePreparingAttachments = "Preparando adjuntos locales";  // none
inline constexpr std::string_view kStageCountingContext = "Contando contexto";                  // none
inline constexpr std::string_view kStageThinking = "Pensando";                                  // status
inline constexpr std::string_view kStageAnalysingObserved = "Analizando lo observado";          // status
inline constexpr std::string_view kStageCheckingSource = "Comprobando la fuente";               // status
inline constexpr std::string_view kStageReadingSource = "Leyendo la fuente";                    // status, with capability
inline constexpr std::string_view kStageAllSourcesRead =
    "Ya recuperé todas las fuentes indicadas. Ahora contrastaré sus afirmaciones y elaboraré el informe con su "
    "contenido completo disponible.";                                                           // none
inline constexpr std::string_view kStageCompacting = "Compactando contexto";                    // none
inline constexpr std::string_view kStageMessageReceived = "Recibí tu mensaje; lo tomo en cuenta.";  // narration
inline constexpr std::string_view kStageFinalSelfCheck = "Reviso el resultado punto por punto antes de cerrar.";  // narration
inline constexpr std::string_view kStageChecksOwed =
    "Quedan comprobaciones por acreditar. Corrijo lo pendiente antes de entregar.";            // narration
inline constexpr std::string_view kStageDelegation =
    "Dos especialistas revisan por separado; sólo leen y comprueban.";                         // narration
inline constexpr std::string_view kStageFilesExhausted =
    "Límite de archivos generados en este mensaje; pregunta antes de seguir";                  // status
inline constexpr std::string_view kStageCreatingImage = "Creando la imagen";                    // status
inline constexpr std::string_view kStageCreatingVideo = "Creando el video; suele tardar uno o dos minutos";  // status
inline constexpr std::string_view kStageReviewingCitations = "Revisando citas y hechos";        // status
inline constexpr std::string_view kStageChatSummary = "Preparando el resumen del chat";         // status
inline constexpr std::string_view kStageDecidingResearch = "Decidiendo qué investigar";         // status
inline constexpr std::string_view kStageReportInPanel = "Escribo el informe en el panel para que lo veas avanzar.";  // narration
inline constexpr std::string_view kStageWritingReport = "Escribiendo el informe";               // status
inline constexpr std::string_view kStagePreparingSummary = "Preparando el resumen";             // status
inline constexpr std::string_view kStageDesigningDocument = "Diseñando la estructura del documento";  // status
inline constexpr std::string_view kStageMessageReceivedWhileDesigning =
    "Recibí tu mensaje; lo tomo en cuenta en lo que sigue.";                                    // narration
inline constexpr std::string_view kStageRateLimitedHead = "Google limitó las peticiones. Reintento en ";  // status
inline constexpr std::string_view kStageSwitchedAfterLimit = "Google limitó este modelo. Sigo con otro.";    // status
inline constexpr std::string_view kStageSwitchedAfterSlow = "Google tarda en responder. Sigo con otro modelo.";  // status
inline constexpr std::string_view kStageVoiceReplyReady = "voice_reply_ready";

// Progress lines put together from a value (numbers in decimal).
std::string recalled_memories_stage(std::uint64_t count);    // status
std::string searching_stage(std::string_view query);         // status: "Buscando: " + query
std::string candidates_found_stage(std::uint64_t count);     // narration
std::string reading_domains_stage(const std::vector<std::string>& domains);  // status: joined by ", "
std::string skill_saved_stage(std::string_view name);        // narration
std::string writing_document_stage(std::string_view title);  // status
std::string video_waiting_stage(std::uint64_t seconds);      // status
std::string research_searched_stage(std::uint64_t angles, std::uint64_t sources);  // narration
std::string designing_section_stage(std::uint64_t index, std::uint64_t count, std::string_view title);  // status
std::string specialist_stage(std::string_view role, std::string_view text);  // status, or a step
std::string rate_limited_stage(std::uint64_t seconds);       // status

// The narration of text the model wrote beside its calls (or before the user's message): the
// text without white space at either end, cut to its first 1,500 characters; none when empty.
std::optional<std::string> model_text_narration(std::string_view text);

}  // namespace kavro::vertex
