/*
 * Holds the field tables that drive how the three attachment records are read and written, and the
 * list forms built on them. Text output runs each record through the codec for its type straight
 * into the caller's buffer and cuts the buffer back if one of them fails. The value form builds a
 * JSON tree record by record instead, and reading hands the whole text to the generic record
 * reader. Each table is a function-local static, built on the first call and shared by later ones.
 */
#include "records/attachment_records.hpp"

#include "common/try.hpp"
#include "records/record_table.hpp"

namespace kavro::records {

const RecordTable& record_table(std::type_identity<ChatAttachment>) {
  // `source_path` and `parts` are the back-end's own: no form carries them.
  static const RecordTable table("ChatAttachment", refuse_undeclared, {
      required<&ChatAttachment::id>("id"),
      required<&ChatAttachment::name>("name"),
      required<&ChatAttachment::mime>("mime"),
      required<&ChatAttachment::bytes>("bytes"),
      required<&ChatAttachment::sha256>("sha256"),
      required<&ChatAttachment::status>("status"),
      omitted_when_absent<&ChatAttachment::preview>("preview"),
  });
  return table;
}

const RecordTable& record_table(std::type_identity<PickedFile>) {
  static const RecordTable table("PickedFile", refuse_undeclared, {
      required<&PickedFile::name>("name"),
      required<&PickedFile::path>("path"),
      required<&PickedFile::directory>("directory"),
      required<&PickedFile::bytes>("bytes"),
  });
  return table;
}

const RecordTable& record_table(std::type_identity<StoredReference>) {
  static const RecordTable table("StoredReference", refuse_undeclared, {
      required<&StoredReference::id>("id"),
      required<&StoredReference::conversation>("conversation"),
      required<&StoredReference::name>("name"),
      required<&StoredReference::mime>("mime"),
      required<&StoredReference::bytes>("bytes"),
      required<&StoredReference::sha256>("sha256"),
      required<&StoredReference::path>("path"),
      required<&StoredReference::selected_at_ms>("selected_at_ms"),
  });
  return table;
}

namespace {

// Writes the items through one codec, stopping at the first that fails; an empty list gives "[]".
// The caller's earlier text in `out` is kept in either case.
template <class T>
Status write_list(std::span<const T> items, std::string& out) {
  const std::size_t mark = out.size();
  JsonWriter writer(out);
  const Codec& codec = codec_of<T>();
  bool written = writer.open('[');
  for (std::size_t i = 0; written && i < items.size(); ++i) {
    if (i > 0) writer.raw(',');
    written = codec.write(&items[i], writer);
  }
  if (written) {
    writer.close(']');
    return {};
  }
  // By now the opening bracket, earlier items and part of the failing one may be in `out`; cutting
  // back to `mark` removes them all.
  out.resize(mark);
  return std::unexpected(writer.error());
}

}  // namespace

Status chat_attachments_write_json(std::span<const ChatAttachment> attachments, std::string& out) {
  return write_list(attachments, out);
}

std::expected<nlohmann::json, std::string> chat_attachments_to_json_value(std::span<const ChatAttachment> attachments) {
  nlohmann::json list = nlohmann::json::array();
  for (const ChatAttachment& attachment : attachments) {
    // Starts at nesting one because each object stands inside the list.
    auto value = KAVRO_TRY(to_json_value(attachment, Nesting{1}));
    list.push_back(std::move(value));
  }
  return list;
}

Status picked_files_write_json(std::span<const PickedFile> entries, std::string& out) { return write_list(entries, out); }

Status stored_references_write_json(std::span<const StoredReference> references, std::string& out) {
  return write_list(references, out);
}

std::expected<std::vector<StoredReference>, std::string> stored_references_from_json_text(std::string_view text) {
  return read_json_text_as<std::vector<StoredReference>>(text);
}

// The pointers refer into the caller's span, so they are valid only while those attachments stay
// in place.
std::vector<const ChatAttachment*> image_attachments_with_preview(std::span<const ChatAttachment> attachments) {
  std::vector<const ChatAttachment*> images;
  for (const ChatAttachment& attachment : attachments) {
    if (attachment.preview && attachment.mime.starts_with("image/")) images.push_back(&attachment);
  }
  return images;
}

}  // namespace kavro::records
