#pragma once
// The verdict on a chat turn's answer, the last step before the turn's message is stored: it
// reconciles what the answer says with what the turn observed.
//   1. A partial turn the user must see ("PARTIAL_BLOCKED_BY_OBSERVED_EXECUTION",
//      "PARTIAL_BLOCKED_BY_OBSERVED_PERMISSION", "PARTIAL_NATIVE_OBJECTIVE_EVIDENCE") gets the
//      partial-delivery notice in front: what stays unproven and the work observed (test runs
//      that passed, files written); a short answer (under 200 characters) is replaced by them.
//   2. Operation and mission identifiers ("op-" or "mission-" and six or more digits or dashes,
//      also inside a word) become "esa acción", and inline math becomes plain text, in
//      `content` and `chat_synthesis`.
//   3. A turn that waits for the user ends there.
//   4. A document (a report the turn wrote, an artifact text, a fenced Markdown block, a long
//      answer) goes to a managed report when the delivery rules want it, and the message gains
//      `presentation` (the decision with its `chat_summary`), `generated_artifact` and, when it
//      differs from the content, `artifact_content`. An Office export already delivered leaves a
//      presentation with its chat summary and no report.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

inline constexpr std::string_view kPartialNoticeHead =
    "**Entrega parcial.** Conservo todo el trabajo, pero esto quedó sin acreditar:\n";
inline constexpr std::string_view kPartialClosingOffer =
    "Puedes pedirme que retome lo pendiente; no repetiré lo que ya quedó hecho.";
inline constexpr std::string_view kIdentifierReplacement = "esa acción";

// `message` (the turn's assistant message, a JSON object) is changed in place. `objective` is
// the turn's request text; `conversation_id` and `private_folder` name the managed report.
// The only failure is the report writer's error code; the changes of stages 1 and 2 stay, and
// no presentation or artifact is written.
std::expected<void, std::string> verify_turn_completion(nlohmann::json& message, std::string_view objective,
                                                        std::string_view conversation_id,
                                                        const std::filesystem::path& private_folder);

// Stage 2 alone on one text: identifiers replaced, then inline math made plain.
std::string scrub_turn_text(std::string_view text);

}  // namespace kavro::vertex
