#pragma once
// An export's conversations converted on several threads and handed on in the export's order.
// One thread at a time reads the next conversation's text (the stream is one), then converts it
// while another reads the next; the caller takes the chats in order, so what it does with one (a
// save) goes on beside the conversion of those after it. At most kReadAhead conversations are
// read ahead of the one handed on, and within kReadAheadBytes of text unless none is: memory
// stays a small multiple of the largest conversation.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "history_import/import_failure.hpp"
#include "history_import/imported_chat.hpp"

namespace kavro::history_import {

inline constexpr std::size_t kReadAhead = 256;
inline constexpr std::uint64_t kReadAheadBytes = 32ull << 20;

struct OrderedReading {
  // The next conversation's text (nothing after the last one), or why it cannot be read.
  std::function<std::expected<std::optional<std::string>, ImportFailure>()> next;
  // A conversation's text as a chat, or why not; called on several threads at once.
  std::function<std::expected<ImportedChat, ImportFailure>(std::string& text)> convert;
  // Each chat in the export's order, on the calling thread; false stops the reading there.
  std::function<bool(ImportedChat&& chat)> on_chat;
  // Each chat converted ahead and never handed on (the reading stopped or failed first).
  std::function<void(ImportedChat&& chat)> on_dropped;
};

// Reads every conversation through `reading` with `threads` converting (none: one after the other
// on the calling thread). The first failure in the export's order ends it; a chat before it was
// handed on, none after.
std::expected<void, ImportFailure> read_in_order(const OrderedReading& reading, std::size_t threads);

// The threads an import converts with on this machine: its processors but one, at most four.
std::size_t conversion_threads();

}  // namespace kavro::history_import
