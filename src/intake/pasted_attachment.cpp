/*
 * Turns pasted Base64 text into one inline record and attaches it as a batch of one, returning at
 * the first refusal.
 */
#include "intake/pasted_attachment.hpp"

#include "common/base64.hpp"
#include "common/try.hpp"
#include "intake/batch_attach.hpp"
#include "intake/inline_attachment.hpp"

namespace kavro::intake {

std::expected<std::vector<records::ChatAttachment>, std::string> intake_paste(IntakeState& state,
                                                                            std::string_view conversation,
                                                                            std::string_view name,
                                                                            std::string_view data) {
  // The text's length is checked before decoding, so an oversized paste costs no decoding;
  // 11,000,000 Base64 characters stand for at most 8,250,000 bytes.
  if (data.size() > kPasteMaxBase64Characters) return std::unexpected(std::string(kPasteTooLargeText));
  auto bytes = common::base64_decode_strict(data);
  if (!bytes) return std::unexpected(std::string(kPasteInvalidText));
  auto record = KAVRO_TRY(attachment_inline_record(name, std::move(*bytes)));
  std::vector<records::ChatAttachment> batch;
  batch.push_back(std::move(record));
  // Nothing cancels a paste: it is one short step on the main thread.
  return intake_attach_batch(state, conversation, std::move(batch), common::make_cancel_flag());
}

}  // namespace kavro::intake
