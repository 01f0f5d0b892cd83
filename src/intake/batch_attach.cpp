/*
 * Joins a batch of opened records to a chat's list, and reads, selects from and trims that list.
 * An attach checks the limits, records local files in a copy of the registry, saves that copy,
 * then publishes image views and last of all merges the records. It takes the locks in the order
 * attachments, registry, views and holds the first throughout; code that takes several of them
 * must keep that order. Ids are settled while references are recorded, so the views and the list
 * come after.
 */
#include "intake/batch_attach.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/fail.hpp"
#include "common/identifier.hpp"
#include "common/try.hpp"
#include "intake/ingest_session.hpp"
#include "intake/reference_registry.hpp"
#include "private_storage/handle_scope.hpp"
#include "records/attachment_status.hpp"

namespace kavro::intake {
namespace {

using Failure = std::unexpected<std::string>;
using common::fail;

using common::cancelled;

// The chat's records plus the batch within the limits of one send.
bool within_send_limits(const std::vector<records::ChatAttachment>* pending,
                        const std::vector<records::ChatAttachment>& batch) {
  // The batch counts in full, even a file the chat already holds, because ids are matched only
  // later.
  const std::size_t count = (pending != nullptr ? pending->size() : 0) + batch.size();
  if (count > kChatMaxAttachments) return false;
  std::uint64_t inline_bytes = 0;
  if (pending != nullptr) {
    for (const auto& record : *pending) inline_bytes += inline_content_bytes(record);
  }
  for (const auto& record : batch) inline_bytes += inline_content_bytes(record);
  return inline_bytes <= kChatMaxInlineBytes;
}

// Records the batch's local files in the working copy of the registry: a file selected again in
// this chat keeps its earlier id, every one is granted for this run.
std::expected<void, std::string> record_references(ReferenceRegistry& registry, std::string_view conversation,
                                                   std::vector<records::ChatAttachment>& batch) {
  for (records::ChatAttachment& record : batch) {
    // A record without a local path gets no reference and keeps the id it came with.
    if (!record.source_path) continue;
    std::error_code error;
    // Resolves links and relative parts, so one file reached by two paths compares equal below. It
    // also needs the file to exist still.
    std::filesystem::path canonical = std::filesystem::canonical(*record.source_path, error);
    if (error) return fail(kSelectedFileUnavailableText);
    // Chat, digest, size and path must all agree. A file edited since its last selection has
    // another digest, so it keeps its new id and gets an entry of its own.
    for (const auto& [key, known] : registry.references) {
      if (known.conversation == conversation && known.sha256 == record.sha256 && known.bytes == record.bytes &&
          private_storage::same_path_components(known.path.native(), canonical.native())) {
        record.id = known.id;
        break;
      }
    }
    // Built after the id is settled, so a file selected again overwrites its entry, with a new
    // time, and does not add a second one.
    std::string key = reference_key(conversation, record.id);
    registry.references[key] = records::StoredReference{record.id,     std::string(conversation),
                                                        record.name,   record.mime,
                                                        record.bytes,  record.sha256,
                                                        std::move(canonical), common::unix_time_ms_now()};
    registry.granted.insert(std::move(key));
  }
  return {};
}

// The name of a reduced image's view: the name before its last '.', then "-preview.jpg".
std::string preview_name(std::string_view name) {
  // "foto.png" gives "foto-preview.jpg" and "a.b.png" gives "a.b-preview.jpg"; a name without a
  // dot is kept whole before the suffix.
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot)) + "-preview.jpg";
}

// Stores a view of every image of the batch that carries a preview, evicting other views while
// the previews of all would pass their budget.
void publish_views(std::unordered_map<std::string, records::ChatAttachment>& views, std::string_view conversation,
                   const std::vector<records::ChatAttachment>& batch) {
  for (const records::ChatAttachment* image : records::image_attachments_with_preview(batch)) {
    const std::uint64_t size = image->preview->size();
    // Summed anew for each test, as every eviction changes it. Views of all chats share the
    // budget, and the one evicted is whichever the unordered map puts first, not the oldest.
    auto total = [&views] {
      std::uint64_t sum = 0;
      for (const auto& [key, view] : views) sum += view.preview ? view.preview->size() : 0;
      return sum;
    };
    while (!views.empty() && total() + size > kViewsMaxPreviewBytes) views.erase(views.begin());
    // A copy, so the record that joins the chat keeps its own name and type while the view
    // describes the reduced JPEG.
    records::ChatAttachment view = *image;
    if (view.status == records::AttachmentStatus::READY_IMAGE_DERIVATIVE) {
      view.mime = "image/jpeg";
      view.name = preview_name(view.name);
    }
    views[reference_key(conversation, image->id)] = std::move(view);
  }
}

}  // namespace

// What a record weighs against the send limit. A 12,000,000-byte photo reduced to a 300,000-byte
// preview counts 300,000; a READY_NOT_ANALYZED file counts its full size, and any other status
// counts nothing.
std::uint64_t inline_content_bytes(const records::ChatAttachment& attachment) {
  if (attachment.status == records::AttachmentStatus::READY_IMAGE_DERIVATIVE) {
    return attachment.preview ? attachment.preview->size() : 0;
  }
  if (attachment.status == records::AttachmentStatus::READY_NOT_ANALYZED) return attachment.bytes;
  return 0;
}

std::expected<std::vector<records::ChatAttachment>, std::string> intake_attach_batch(
    IntakeState& state, std::string_view conversation, std::vector<records::ChatAttachment> batch,
    const common::CancelFlag& cancel) {
  if (!common::is_safe_identifier(conversation)) return fail(kChatInvalidText);
  // Held until the return, so the list measured against the limits is the same one the batch is
  // merged into.
  auto attachments = state.attachments.lock();
  if (attachments.poisoned()) return fail(kAttachmentsBusyText);
  if (cancelled(cancel)) return fail(kBatchCancelledText);
  const auto pending = attachments->find(conversation);
  if (!within_send_limits(pending == attachments->end() ? nullptr : &pending->second, batch)) {
    return fail(kBatchLimitText);
  }

  auto registry = state.registry.lock();
  if (registry.poisoned()) return fail(kReferencesBusyText);
  // Every batch is refused while the registry is unavailable, one without local files too.
  if (registry->unavailable) return fail(kRegistryRefusedText);
  // Changes go to a copy: a file that has vanished, a full registry, a cancel or a failed save
  // leaves the live registry as it was.
  ReferenceRegistry working = *registry;
  KAVRO_TRY(record_references(working, conversation, batch));
  // Counted after the references are recorded, so files selected again take no extra room.
  if (working.references.size() > kRegistryMaxEntries) return fail(kRegistryFullForBatchText);
  // The last point at which a cancel counts; from the save on, the flag is not looked at.
  if (cancelled(cancel)) return fail(kBatchCancelledText);
  // Saved before it replaces the live registry, so memory never holds references whose save
  // failed.
  KAVRO_TRY(reference_registry_save(working));
  *registry = std::move(working);

  {
    auto views = state.views.lock();
    if (views.poisoned()) return fail(kViewsBusyText);
    publish_views(*views, conversation, batch);
  }

  // Creates the chat's list on its first batch.
  auto& list = (*attachments)[std::string(conversation)];
  for (records::ChatAttachment& record : batch) {
    // A record whose id is already held replaces the old one in its place, so the order of the
    // list stays; new ones go to the end.
    auto same = std::find_if(list.begin(), list.end(), [&](const auto& held) { return held.id == record.id; });
    if (same != list.end()) {
      *same = std::move(record);
    } else {
      list.push_back(std::move(record));
    }
  }
  return list;
}

std::expected<std::vector<records::ChatAttachment>, std::string> intake_chat_attachments(IntakeState& state,
                                                                                        std::string_view conversation) {
  auto attachments = state.attachments.lock();
  if (attachments.poisoned()) return fail(kAttachmentsBusyText);
  std::vector<records::ChatAttachment> copy;
  if (auto found = attachments->find(conversation); found != attachments->end()) copy = found->second;
  // Dropped from the copy only; the stored records keep their previews. A chat without attachments
  // gives an empty list.
  for (auto& record : copy) record.preview.reset();
  return copy;
}

std::expected<std::vector<nlohmann::json>, std::string> intake_select_chat_attachments(
    IntakeState& state, std::string_view conversation, const std::vector<std::string>& ids) {
  auto attachments = state.attachments.lock();
  if (attachments.poisoned()) return fail(kAttachmentsBusyText);
  std::vector<nlohmann::json> parts;
  const auto found = attachments->find(conversation);
  if (found == attachments->end()) return parts;
  for (const auto& record : found->second) {
    // The parts follow the order of the chat's list, not that of ids, and an id the chat does not
    // hold is passed over.
    if (std::find(ids.begin(), ids.end(), record.id) == ids.end()) continue;
    const nlohmann::json& content = *record.parts;
    // An array is spread into its elements, so two records with two parts each give four entries,
    // not two arrays.
    if (content.is_array()) {
      parts.insert(parts.end(), content.begin(), content.end());
    } else {
      parts.push_back(content);
    }
  }
  return parts;
}

void intake_remove_chat_attachments(IntakeState& state, std::string_view conversation,
                                    const std::vector<std::string>& ids) {
  auto attachments = state.attachments.lock();
  // With no result to carry an error, a poisoned lock leaves the list unchanged.
  if (attachments.poisoned()) return;
  const auto found = attachments->find(conversation);
  if (found == attachments->end()) return;
  // Only the chat's list shrinks: the registry's references and the stored views are not touched
  // here.
  std::erase_if(found->second, [&](const records::ChatAttachment& record) {
    return std::find(ids.begin(), ids.end(), record.id) != ids.end();
  });
}

}  // namespace kavro::intake
