/*
 * Runs a pick in two steps, opening the paths into a local batch and handing that batch over
 * whole, then reports the result to the chat's session. Nothing joins the chat's list until the
 * last path has opened.
 */
#include "intake/attachment_pick.hpp"

#include "common/try.hpp"
#include "intake/batch_attach.hpp"
#include "intake/ingest_session.hpp"
#include "intake/open_attachment.hpp"

namespace kavro::intake {
namespace {

std::expected<std::vector<records::ChatAttachment>, std::string> open_and_attach(IntakeState& state,
                                                                               std::string_view conversation,
                                                                               const std::vector<std::string>& paths,
                                                                               const common::CancelFlag& cancel) {
  std::vector<records::ChatAttachment> batch;
  batch.reserve(paths.size());
  for (const std::string& path : paths) {
    // A refusal leaves the function here, and the records opened so far go with the local batch.
    auto record = KAVRO_TRY(intake_open_attachment(state, conversation, path, cancel));
    batch.push_back(std::move(record));
  }
  return intake_attach_batch(state, conversation, std::move(batch), cancel);
}

}  // namespace

std::expected<std::vector<records::ChatAttachment>, std::string> intake_pick_ingest(IntakeState& state,
                                                                                  std::string_view conversation,
                                                                                  const std::vector<std::string>& paths,
                                                                                  const common::CancelFlag& cancel) {
  auto outcome = open_and_attach(state, conversation, paths, cancel);
  // Both branches end the session, so a refused pick closes it too. The span looks into the vector
  // held by outcome, and the error is copied, because outcome is still to be returned.
  if (outcome) {
    intake_end_chat_ingest(state, conversation, std::span<const records::ChatAttachment>(*outcome));
  } else {
    intake_end_chat_ingest(state, conversation, std::unexpected(outcome.error()));
  }
  return outcome;
}

}  // namespace kavro::intake
