#pragma once
// A file pasted into the chat window (an image, as the interface sends it): its Base64 text is
// decoded strictly, the inline record is built from the name and bytes, and the record joins
// the chat through the batch attach.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "intake/intake_state.hpp"
#include "records/attachment_records.hpp"

namespace kavro::intake {

inline constexpr std::size_t kPasteMaxBase64Characters = 11'000'000;
inline constexpr std::string_view kPasteTooLargeText = "Imagen demasiado grande";
inline constexpr std::string_view kPasteInvalidText = "Imagen inválida";

// The chat's attachments after adding the pasted file `name` whose bytes are the canonical
// standard Base64 `data`, or the refusal (the inline record's and the batch attach's texts
// unchanged).
std::expected<std::vector<records::ChatAttachment>, std::string> intake_paste(IntakeState& state,
                                                                            std::string_view conversation,
                                                                            std::string_view name,
                                                                            std::string_view data);

}  // namespace kavro::intake
