#pragma once
// The records of a chat's attachments that cross to the interface, the model turn or the disk:
// ChatAttachment (a file or pasted image attached to a chat and not yet sent), PickedFile (one
// entry of a folder listing in an authorised workspace) and StoredReference (a large local file
// that stays on the machine, kept in the attachment registry), with their JSON forms.
//
// Every form is the records library's compact text or JSON value: ChatAttachment's interface
// form writes `id`, `name`, `mime`, `bytes`, `sha256`, `status` and, only when present,
// `preview`; its value form (the `attachments` of a turn's record) has the same keys in byte
// order. Its `source_path` and `parts` never leave the back-end in any form.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/attachment_status.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"

namespace kavro::records {

struct ChatAttachment {
  std::string id;                                   // "att-…", set by whoever makes the record
  std::string name;                                 // the file name shown to the user
  std::string mime;                                 // the media type
  std::uint64_t bytes = 0;                          // the file's size
  std::string sha256;                               // 64 lower-case hexadecimal characters
  AttachmentStatusText status;                      // the attachment's state code
  std::optional<std::string> preview;               // a data URL the interface shows (images)
  std::optional<std::filesystem::path> source_path; // internal: the chosen file; none when pasted
  JsonValue parts;                                  // internal: the model content (a part or an array)

  bool operator==(const ChatAttachment&) const = default;
};
const RecordTable& record_table(std::type_identity<ChatAttachment>);

struct PickedFile {
  std::string name;         // the entry's name
  std::string path;         // relative to the workspace root, '/'-separated
  bool directory = false;   // true for a folder
  std::uint64_t bytes = 0;  // the size the listing records

  bool operator==(const PickedFile&) const = default;
};
const RecordTable& record_table(std::type_identity<PickedFile>);

struct StoredReference {
  std::string id;                   // the attachment's id
  std::string conversation;         // the chat's id
  std::string name;
  std::string mime;
  std::uint64_t bytes = 0;
  std::string sha256;
  std::filesystem::path path;       // the file's canonical path
  std::uint64_t selected_at_ms = 0; // when it was attached, ms since the Unix epoch

  bool operator==(const StoredReference&) const = default;
};
const RecordTable& record_table(std::type_identity<StoredReference>);

// Appends the interface form of a list of attachments: a JSON array of their objects.
Status chat_attachments_write_json(std::span<const ChatAttachment> attachments, std::string& out);
// The value form of a list of attachments: a JSON array of objects with their keys in byte order.
std::expected<nlohmann::json, std::string> chat_attachments_to_json_value(std::span<const ChatAttachment> attachments);

// Appends a folder listing: a JSON array of PickedFile objects.
Status picked_files_write_json(std::span<const PickedFile> entries, std::string& out);

// Appends a list of stored references as the registry file holds them: a compact JSON array of
// objects with the eight keys in declared order. Fails, leaving `out` as it was, with
// "path contains invalid UTF-8 characters" when a path is not UTF-8 text.
Status stored_references_write_json(std::span<const StoredReference> references, std::string& out);
// Reads a whole JSON array of stored references: keys in any order; a missing, repeated or
// unknown key, a value of the wrong type or text that is not UTF-8 fails the whole read.
std::expected<std::vector<StoredReference>, std::string> stored_references_from_json_text(std::string_view text);

// The image attachments that carry a preview, in list order: those with a `preview` whose
// `mime` begins with "image/" (exactly, so "Image/png" does not count).
std::vector<const ChatAttachment*> image_attachments_with_preview(std::span<const ChatAttachment> attachments);

}  // namespace kavro::records
