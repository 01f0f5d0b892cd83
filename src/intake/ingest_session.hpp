#pragma once
// The ingest session of a chat: every intake job of a chat (adding picked files, analysing a
// stored reference, preparing attachments before a turn) runs inside one, at most one per chat.
// The session owns a cancel flag that the user can set, and publishes one progress object per
// chat that the interface polls.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "common/cancel_flag.hpp"
#include "intake/intake_progress.hpp"
#include "intake/intake_state.hpp"
#include "records/attachment_records.hpp"

namespace kavro::intake {

// Files are read in chunks of this size, and progress is published after each further
// `kProgressEveryBytes` read.
inline constexpr std::size_t kReadChunkBytes = 65'536;
inline constexpr std::uint64_t kProgressEveryBytes = 4'000'000;

inline constexpr std::size_t kIngestChatIdMaxBytes = 80;

inline constexpr std::string_view kChatInvalidText = "Chat inválido";
inline constexpr std::string_view kIngestRunningText = "Ya hay una ingesta activa en este chat";

// Opens the chat's session: its new cancel flag (not set), registered in `cancels`. Refusals:
// "Chat inválido" (an id of 0 or more than 80 bytes; its characters are not looked at here),
// "Ingesta ocupada", "Ya hay una ingesta activa en este chat".
std::expected<common::CancelFlag, std::string> intake_begin_chat_ingest(IntakeState& state,
                                                                        std::string_view conversation);

// Ends the chat's session without publishing anything: its `cancels` entry goes (a poisoned lock
// skips that), so the chat accepts the next ingest.
void intake_release_chat_ingest(IntakeState& state, std::string_view conversation);

// Closes the chat's session: its `cancels` entry goes (a poisoned lock skips that), and the final
// progress is published: {files: attachments the chat holds, status: "READY"} after `attachments`,
// the chat's list after the ingest, or {reason: the error text, status: "STOPPED"}.
void intake_end_chat_ingest(IntakeState& state, std::string_view conversation,
                            const std::expected<std::span<const records::ChatAttachment>, std::string>& outcome);

// The progress of a chat whose ingest ended with the error `reason`: {reason, status "STOPPED"}.
IntakeProgress intake_stopped(std::string reason);

// Replaces the chat's progress with `progress`. A poisoned `progress` lock drops it without a
// word: progress is never worth failing the work that reports it.
void intake_publish_progress(IntakeState& state, std::string_view conversation, IntakeProgress progress);

}  // namespace kavro::intake
