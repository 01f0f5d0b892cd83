#pragma once
// Adding picked files to a chat: every chosen path is opened in order inside the chat's ingest
// session and, only when all opened, the whole selection joins the chat through the batch
// attach. One refused file refuses the pick; nothing of it is attached.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel_flag.hpp"
#include "intake/intake_state.hpp"
#include "records/attachment_records.hpp"

namespace kavro::intake {

inline constexpr std::size_t kPickMaxPaths = 6;
inline constexpr std::string_view kPickTooManyText = "Máximo seis archivos";
inline constexpr std::string_view kPickCancelledText = "Selección cancelada";
inline constexpr std::string_view kPickerUnavailableText = "Selector no disponible";
inline constexpr std::string_view kPickInterruptedText = "Ingesta interrumpida";
inline constexpr std::string_view kPickDialogTitle = "KAVRO · Adjuntar hasta 500 MB; los archivos grandes permanecen locales";

// The work of a pick inside the chat's open session (`cancel` is its flag): opens each path in
// order, stopping at the first refusal, attaches the selection, then closes the session with
// the outcome as the chat's final progress. The chat's attachments afterwards, or the refusal.
std::expected<std::vector<records::ChatAttachment>, std::string> intake_pick_ingest(IntakeState& state,
                                                                                  std::string_view conversation,
                                                                                  const std::vector<std::string>& paths,
                                                                                  const common::CancelFlag& cancel);

}  // namespace kavro::intake
