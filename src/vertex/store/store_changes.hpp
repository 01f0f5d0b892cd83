#pragma once
// What a window reads of the conversation store after a change: not the whole store, but what the
// saves since the one it last read changed. Saves are numbered as they are made (HistoryWriter);
// each window holds the number of the store it shows and asks for what came after it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "records/record.hpp"
#include "vertex/store/store_data.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::vertex {

// How many saves' changes are kept for windows to read; a window further behind reads everything.
inline constexpr std::size_t kRecentChangesKept = 512;

// What the chat list shows of a chat whose messages a read does not give: how many it has and the
// first 160 characters of the last one's text (none when it has no text).
struct ChatRow {
  std::uint64_t count = 0;
  std::optional<std::string> last;
  bool operator==(const ChatRow&) const = default;
};
const records::RecordTable& record_table(std::type_identity<ChatRow>);

// The chats whose messages a window reads. `open`: the chats whose messages it holds (a change to
// one comes with its tail, or whole); none: every chat with its messages, as a read without it
// always gave. `load`: chats to give whole in this read even when unchanged. The store's selected
// chat comes with its messages in a whole read. Every other chat given comes as a row.
struct ReadScope {
  std::optional<std::vector<std::string>> open;
  std::vector<std::string> load;
};

// The most chats a window names in `open` or `load`, and the longest id it may name.
inline constexpr std::size_t kReadScopeMostChats = 256;
inline constexpr std::size_t kReadScopeLongestId = 256;
inline constexpr std::string_view kReadScopeInvalid = "Lista de chats inválida";

// `open` and `load` as a window sends them, checked: at most kReadScopeMostChats each, every id a
// non-empty text of at most kReadScopeLongestId bytes. Error: kReadScopeInvalid.
std::expected<ReadScope, std::string> read_scope_of(std::optional<std::vector<std::string>> open, std::vector<std::string> load);

// A window's read of the store: everything (`whole`), or what changed after the number it asked
// from. The settings are always given. Without `whole`: `conversations` holds the chats changed
// (in the store's order; each with the messages from the first one that changed, see `tails`),
// `chat_metadata` their marks (a chat changed without marks has
// none), `removed` the chats gone, `order` every chat's id in order when chats were added or
// removed; `schedules` and `activity` are given only with `whole`. A chat given without its
// messages (see ReadScope) has its row in `rows` and no messages.
struct StoreChanges {
  std::uint64_t revision = 0;  // the number of the last save this read holds
  bool whole = true;
  std::uint32_t version = kStoreVersion;
  bool consent = false;
  std::string principal;
  std::string project;
  bool retain = true;
  std::string selected;
  std::vector<Conversation> conversations;
  // For a chat of `conversations` given without the messages the window holds: how many first
  // messages it keeps (its `messages` are those after them). A chat not named is given whole.
  std::unordered_map<std::string, std::uint64_t> tails;
  std::unordered_map<std::string, ChatRow> rows;
  std::unordered_map<std::string, JsonValue> chat_metadata;
  std::vector<std::string> removed;
  std::optional<std::vector<std::string>> order;
  std::optional<std::vector<JsonValue>> schedules;
  std::optional<std::vector<JsonValue>> activity;
};
const records::RecordTable& record_table(std::type_identity<StoreChanges>);

// Keeps save `number`'s change among the recent ones (the store's lock is held); `kept` as in
// RecentChange.
void record_recent_change(HistoryWriter& writer, std::uint64_t number, const StoreChange& change,
                          std::optional<KeptMessages> kept = std::nullopt);

// What changed after save `since`, read from `store` (its lock held): everything when `since` is
// none (nothing read yet), newer than the last save, or older than the changes kept, or when one
// of the saves after it changed everything.
// Chats outside `scope` come as rows.
std::expected<StoreChanges, std::string> store_changes_since(const VertexStore& store, std::optional<std::uint64_t> since,
                                                             const ReadScope& scope = {});

// The same under the store's lock. Errors: "Estado ocupado", the unreadable notice.
std::expected<StoreChanges, std::string> vertex_changes(VertexState& state, std::optional<std::uint64_t> since,
                                                        const ReadScope& scope = {});

}  // namespace kavro::vertex
