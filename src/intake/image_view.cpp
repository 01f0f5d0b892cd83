/*
 * Looks up one image view in the shared state by its joined chat and attachment key, copies the
 * shown fields out under the `views` lock, and declares the table that names those fields in the
 * record.
 */
#include "intake/image_view.hpp"

#include "records/record_table.hpp"

namespace kavro::intake {

const records::RecordTable& record_table(std::type_identity<ImagePreview>) {
  using namespace records;
  static const RecordTable table("ImagePreview", refuse_undeclared, {
      required<&ImagePreview::bytes>("bytes"),
      required<&ImagePreview::has_source>("has_source"),
      required<&ImagePreview::id>("id"),
      required<&ImagePreview::mime>("mime"),
      required<&ImagePreview::name>("name"),
      required<&ImagePreview::preview>("preview"),
      required<&ImagePreview::sha256>("sha256"),
  });
  return table;
}

std::expected<ImagePreview, std::string> intake_image_preview(IntakeState& state, std::string_view conversation,
                                                              std::string_view attachment) {
  auto views = state.views.lock();
  if (views.poisoned()) return std::unexpected(std::string(kViewBusyText));
  const auto found = views->find(reference_key(conversation, attachment));
  if (found == views->end()) return std::unexpected(std::string(kReselectImageText));
  // A reference into the map, valid only while `views` is locked; the return below copies the
  // fields before the lock is released.
  const records::ChatAttachment& view = found->second;
  // Only whether a source path is stored goes out, not the path itself; a view without a preview
  // keeps it null.
  return ImagePreview{.bytes = view.bytes,
                      .has_source = view.source_path.has_value(),
                      .id = view.id,
                      .mime = view.mime,
                      .name = view.name,
                      .preview = view.preview,
                      .sha256 = view.sha256};
}

}  // namespace kavro::intake
