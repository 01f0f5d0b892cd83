/*
 * Keeps at most one running ingest per chat by means of an entry in `cancels`. A job begins by
 * adding the entry, publishes progress while it works, and ends by removing the entry and
 * publishing a last record. `cancels` and `progress` are locked one after the other, not together.
 */
#include "intake/ingest_session.hpp"

namespace kavro::intake {

std::expected<common::CancelFlag, std::string> intake_begin_chat_ingest(IntakeState& state,
                                                                        std::string_view conversation) {
  if (conversation.empty() || conversation.size() > kIngestChatIdMaxBytes) {
    return std::unexpected(std::string(kChatInvalidText));
  }
  auto cancels = state.cancels.lock();
  if (cancels.poisoned()) return std::unexpected(std::string(kIngestBusyText));
  // The check and the insertion below share one hold of the lock, so two simultaneous callers
  // cannot both open a session.
  if (cancels->contains(conversation)) return std::unexpected(std::string(kIngestRunningText));
  common::CancelFlag flag = common::make_cancel_flag();
  cancels->emplace(std::string(conversation), flag);
  return flag;
}

void intake_release_chat_ingest(IntakeState& state, std::string_view conversation) {
  auto cancels = state.cancels.lock();
  if (cancels.poisoned()) return;
  if (auto found = cancels->find(conversation); found != cancels->end()) cancels->erase(found);
}

void intake_end_chat_ingest(IntakeState& state, std::string_view conversation,
                            const std::expected<std::span<const records::ChatAttachment>, std::string>& outcome) {
  // Releasing first means that whoever polls READY or STOPPED finds this session's entry already
  // gone.
  intake_release_chat_ingest(state, conversation);
  intake_publish_progress(state, conversation,
                          outcome ? IntakeProgress(IntakeReady{.files = outcome->size()})
                                  : intake_stopped(outcome.error()));
}

IntakeProgress intake_stopped(std::string reason) {
  return IntakeStopped{.reason = std::move(reason)};
}

void intake_publish_progress(IntakeState& state, std::string_view conversation, IntakeProgress progress) {
  auto entries = state.progress.lock();
  if (entries.poisoned()) return;
  auto found = entries->find(conversation);
  if (found == entries->end()) {
    entries->emplace(std::string(conversation), std::move(progress));
  } else {
    // Assigning replaces the whole variant, so no field of the earlier progress lingers.
    found->second = std::move(progress);
  }
}

}  // namespace kavro::intake
