/*
 * Answers the interface's questions about a chat's attachments and carries out its cancel and
 * remove requests. Reads copy what they need while the lock is held, so callers never hold
 * references into the shared state. A chat without an entry gets an empty or idle answer, not an
 * error; a poisoned lock gives that member's busy text. Removal is the one operation that touches
 * several members, and the order of its steps follows the lock order of the state.
 */
#include "intake/intake_queries.hpp"

#include <algorithm>

#include "common/fail.hpp"
#include "common/identifier.hpp"
#include "intake/ingest_session.hpp"
#include "intake/local_analysis.hpp"
#include "records/record_table.hpp"

namespace kavro::intake {
namespace {

using Failure = std::unexpected<std::string>;
using common::fail;

// Leaves room for the ids made at intake: "att-", 13 digits of milliseconds, "-" and 64 hex digits
// make 82 bytes.
constexpr std::size_t kAttachmentArgumentMaxBytes = 160;

}  // namespace

const records::RecordTable& record_table(std::type_identity<ReferenceSummary>) {
  using namespace records;
  static const RecordTable table("ReferenceSummary", refuse_undeclared, {
      required<&ReferenceSummary::bytes>("bytes"),
      required<&ReferenceSummary::directory_access>("directory_access"),
      required<&ReferenceSummary::id>("id"),
      required<&ReferenceSummary::mime>("mime"),
      required<&ReferenceSummary::name>("name"),
      required<&ReferenceSummary::original_transferred>("original_transferred"),
      required<&ReferenceSummary::selected_at_ms>("selected_at_ms"),
      required<&ReferenceSummary::sha256>("sha256"),
      required<&ReferenceSummary::status>("status"),
  });
  return table;
}

// Goes through the whole registry and picks by the stored conversation. `directory_access` and
// `original_transferred` are not set here, so they stay false.
std::vector<ReferenceSummary> intake_reference_status(const ReferenceRegistry& registry, std::string_view conversation) {
  std::vector<ReferenceSummary> entries;
  for (const auto& [key, reference] : registry.references) {
    if (reference.conversation != conversation) continue;
    entries.push_back(ReferenceSummary{
        .bytes = reference.bytes,
        .id = reference.id,
        .mime = reference.mime,
        .name = reference.name,
        .selected_at_ms = reference.selected_at_ms,
        .sha256 = reference.sha256,
        .status = registry.granted.contains(key) ? ReferenceStatus::LOCAL_REFERENCE_READY
                                                 : ReferenceStatus::RESELECT_REQUIRED,
    });
  }
  return entries;
}

std::expected<std::vector<records::ChatAttachment>, std::string> intake_snapshot(IntakeState& state,
                                                                               std::string_view conversation) {
  auto attachments = state.attachments.lock();
  if (attachments.poisoned()) return fail(kAttachmentsBusyText);
  const auto found = attachments->find(conversation);
  if (found == attachments->end()) return std::vector<records::ChatAttachment>{};
  return found->second;
}

std::expected<IntakeProgress, std::string> intake_progress(IntakeState& state, std::string_view conversation) {
  auto progress = state.progress.lock();
  if (progress.poisoned()) return fail(kIngestBusyText);
  const auto found = progress->find(conversation);
  if (found == progress->end()) return IntakeIdle{};
  return found->second;
}

std::expected<void, std::string> intake_cancel(IntakeState& state, std::string_view conversation) {
  auto cancels = state.cancels.lock();
  if (cancels.poisoned()) return fail(kIngestBusyText);
  // No running ingest counts as success. The entry itself stays: the flag is only a request, and
  // the chat refuses a new ingest until the running job releases its session.
  if (const auto found = cancels->find(conversation); found != cancels->end() && found->second) {
    found->second->store(true);
  }
  return {};
}

std::expected<std::vector<ReferenceSummary>, std::string> intake_references(IntakeState& state,
                                                                           std::string_view conversation) {
  // Stricter than opening an ingest, which looks only at the length of the id.
  if (!common::is_safe_identifier(conversation)) return fail(kChatInvalidText);
  std::vector<ReferenceSummary> entries;
  {
    // The lock covers only the copying; sorting works on the local list after it is released. The
    // sort is stable, so times 20, 10, 10 come out as second, third, first, with equal times in
    // key order.
    auto registry = state.registry.lock();
    if (registry.poisoned()) return fail(kReferencesBusyText);
    if (registry->unavailable) return fail(kRegistryBlockedText);
    entries = intake_reference_status(*registry, conversation);
  }
  // Oldest selection first.
  std::ranges::stable_sort(entries, {}, &ReferenceSummary::selected_at_ms);
  return entries;
}

std::expected<std::vector<records::ChatAttachment>, std::string> intake_remove(IntakeState& state,
                                                                             std::string_view conversation,
                                                                             std::string_view attachment) {
  // The attachment id is checked for length only; an id that matches nothing removes nothing and
  // still returns the list.
  if (!common::is_safe_identifier(conversation) || attachment.size() > kAttachmentArgumentMaxBytes) {
    return fail(kReferenceInvalidText);
  }
  // Comes first, so a failure here leaves the attachment untouched. It signals the ingest without
  // waiting for it to end.
  if (auto stopped = intake_cancel(state, conversation); !stopped) return Failure(std::move(stopped.error()));
  const std::string key = reference_key(conversation, attachment);
  {
    // Held in its own block: `views` comes last in the lock order, so it must be released before
    // `attachments` is taken.
    auto views = state.views.lock();
    if (views.poisoned()) return fail(kViewsBusyText);
    views->erase(key);
  }
  auto attachments = state.attachments.lock();
  if (attachments.poisoned()) return fail(kAttachmentsBusyText);
  std::vector<records::ChatAttachment> remaining;
  if (auto list = attachments->find(conversation); list != attachments->end()) {
    std::erase_if(list->second, [&](const records::ChatAttachment& record) { return record.id == attachment; });
    // Copied under the lock as the answer; a chat without a list leaves it empty.
    remaining = list->second;
  }
  // Taken while `attachments` is still held, which is the order the state prescribes.
  auto registry = state.registry.lock();
  if (registry.poisoned()) return fail(kReferencesBusyText);
  // Only the grant goes. The stored reference stays in the registry and is listed as
  // RESELECT_REQUIRED from now on.
  registry->granted.erase(key);
  return remaining;
}

}  // namespace kavro::intake
