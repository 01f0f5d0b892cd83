#pragma once
// An export read as a stream, in two passes over the same bytes: the check reads every
// conversation's text for its JSON and its shape (conversation_shape.hpp) and keeps none, so an
// export with anything wrong anywhere is refused before a chat is written; then the reading
// converts each into a chat and hands it over in order. Either holds one conversation at a time
// (its text, and for the reading its value and its chat) beside a piece of the stream.
// The format is told by the shape of the first conversation (a `mapping`: ChatGPT; a
// `chat_messages` array: Claude); every other one must have the same shape.
#include <cstdint>
#include <expected>
#include <functional>

#include "common/cancel_flag.hpp"
#include "history_import/export_archive.hpp"
#include "history_import/import_failure.hpp"
#include "history_import/imported_chat.hpp"
#include "history_import/ordered_reading.hpp"

namespace kavro::history_import {

struct ExportSummary {
  ExportFormat format = ExportFormat::ChatGpt;  // ChatGpt for an export without conversations
  std::uint64_t chats = 0;
};

// Failures: those of the archive's parts and of their text (json_array_stream.hpp), OtherShape
// for a conversation of another shape, InvalidJson for one that does not read, Stopped.
std::expected<ExportSummary, ImportFailure> check_export(const ExportArchive& archive, const common::CancelFlag& stop);

// What a reading may do besides handing chats on.
struct ExportReading {
  // Where a ChatGPT message's images are looked up (one lookup at a time).
  ChatImageLookup images;
  // More work on each chat on the thread that converted it, beside the others' (a failure ends
  // the reading at that chat, in order).
  std::function<std::expected<void, ImportFailure>(ImportedChat& chat)> prepare;
  // The chats converted ahead and never handed on (the reading stopped or failed first).
  std::function<void(ImportedChat&& chat)> on_dropped;
  std::size_t threads = conversion_threads();
};

// Hands every chat to `on_chat` in the export's order, on the calling thread, while the reading's
// threads convert the conversations after it (ordered_reading.hpp); `on_chat` answers false to
// stop there (no failure). The failures of the check, should the bytes have changed since.
using ChatSink = std::function<bool(ImportedChat&& chat)>;
std::expected<void, ImportFailure> read_export(const ExportArchive& archive, ExportFormat format, const ChatSink& on_chat,
                                               const ExportReading& reading = {});

}  // namespace kavro::history_import
