#pragma once
// IntakeState: the one shared state of the attachments, built once at start-up and kept for the
// whole run. Per conversation it holds the attachments waiting to be sent, the last ingest
// progress, the cancel flag of a running ingest, the image views the interface shows, and the
// reference registry: the large local files attached to chats, kept across runs in
// "attachment-references-r8.json" of the private folder.
//
// Locks: each member has its own. An operation that holds several takes them in the order
// `attachments`, `registry`, `views`; `progress` and `cancels` are only ever taken alone. No
// lock is held across I/O except `registry`, whose holder writes the registry file.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/cancel_flag.hpp"
#include "common/guarded.hpp"
#include "intake/intake_progress.hpp"
#include "intake/local_processors.hpp"
#include "records/attachment_records.hpp"

namespace kavro::intake {

// What each member answers when its lock is poisoned.
inline constexpr std::string_view kViewsBusyText = "Vistas ocupadas";        // batch attach, removal
inline constexpr std::string_view kViewBusyText = "Vista ocupada";           // image preview, image action
inline constexpr std::string_view kAttachmentsBusyText = "Adjuntos ocupados";
inline constexpr std::string_view kIngestBusyText = "Ingesta ocupada";       // progress and cancels
inline constexpr std::string_view kReferencesBusyText = "Referencias ocupadas";

// The key of an attachment across the state: the conversation id, "/", the attachment id.
std::string reference_key(std::string_view conversation, std::string_view attachment);

struct ReferenceRegistry {
  // The private folder: its canonical path after a successful load, the path as given after a
  // failed one.
  std::filesystem::path root;
  // Reference key -> stored reference.
  std::map<std::string, records::StoredReference, std::less<>> references;
  // Keys selected during this run: only these may be used. Never stored; empty at start-up.
  std::set<std::string, std::less<>> granted;
  // The load failed: the registry is never written, and neither listed nor added to, this run.
  bool unavailable = false;
};

struct IntakeState {
  // Reference key -> image view (a copy of an image attachment whose preview is shown).
  common::Guarded<std::unordered_map<std::string, records::ChatAttachment>> views;
  // Conversation id -> the chat's attachments not yet consumed by a turn, in order.
  common::Guarded<std::map<std::string, std::vector<records::ChatAttachment>, std::less<>>> attachments;
  // Conversation id -> the chat's last ingest progress.
  common::Guarded<std::map<std::string, IntakeProgress, std::less<>>> progress;
  // Conversation id -> the cancel flag of the chat's running ingest; present while it runs.
  common::Guarded<std::map<std::string, common::CancelFlag, std::less<>>> cancels;
  common::Guarded<ReferenceRegistry> registry;
  // The analysers files are handed to by name: set once at set-up, only read afterwards.
  LocalProcessors processors;
};

}  // namespace kavro::intake
