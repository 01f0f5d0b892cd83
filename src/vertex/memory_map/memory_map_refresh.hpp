#pragma once
// The memory map's refresh and its view.
//
// Listed chats: the store's conversations, in store order, with at least one message, not
// archived (chat_metadata[id].archived is true) and not in the Papelera. A listed chat is pending when its entry in the
// map has no signature equal to its current one ("{message count}:{time of the last message}").
// A refresh sends the pending chats' transcripts (at most 12,000 characters each, from the
// start) in batches of at most 48,000 characters to the light model, four batches at a time,
// keeps up to 8 normalised memories per chat of every usable answer, drops the chats that are
// no longer listed, and writes the file when a chat was read and the store's `retain` is on.
//
// An answer counts as a failed batch (its chats keep their entries and stay pending) when the
// generation failed, its content is not a text, no JSON object can be cut from it, or that
// object has no "chats" array. Memories whose text or topics look like a secret are dropped.
// Writers are serialised: the write re-reads the file under the writer lock and applies this
// refresh's entries to it, so an on-demand and a background refresh never lose each other's work.
//
// A refresh reads a snapshot of the store taken under its lock (memory_map_snapshot) that copies no
// chat: each listed chat is carried by its id, name, signature, time and exchanges (worked out once
// per signature and kept), and, when the snapshot is for reading, the transcript of a chat the map
// may not hold read (a chat the last refresh of this run saw read at its current signature has none).
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/json_value.hpp"
#include "records/record.hpp"

#include "vertex/store/store_data.hpp"

namespace kavro::vertex::memory_map {

inline constexpr std::string_view kAuthFailed =
    "No pude autenticar con Google para leer tus chats; el mapa guardado sigue igual.";
inline constexpr std::size_t kBatchChars = 48'000;
inline constexpr std::size_t kBatchesAtOnce = 4;
inline constexpr std::size_t kMemoriesPerChat = 8;
inline constexpr std::uint64_t kBackgroundInterval = 120'000;  // ms between background starts

// What the view needs of a listed chat, worked out at `signature`.
struct ChatFigures {
  std::string signature;
  std::uint64_t time = 0;
  std::uint64_t exchanges = 0;
};

// The process-wide state of the memory map's writers.
struct MemoryMapState {
  std::atomic<bool> running{false};          // a background refresh runs
  std::atomic<std::uint64_t> last_start{0};  // when the last background refresh started (ms)
  std::mutex writer;                         // held while the file is re-read, merged and written
  std::mutex seen_guard;                     // guards `seen` and `figures`, held to look up or replace them
  std::unordered_map<std::string, std::string> seen;  // the signature each chat id was read at, as the last refresh left the map
  std::unordered_map<std::string, ChatFigures> figures;  // by chat id, the listed chats of the last snapshot
};

// One listed chat of a snapshot: its transcript only when it is for reading and the map may not
// hold the chat read.
struct MemoryMapChat {
  std::string id;
  std::string name;
  std::string signature;
  std::uint64_t time = 0;
  std::uint64_t exchanges = 0;
  std::optional<std::string> transcript{};
};
// What a refresh reads of the store: the listed chats in store order and the store's `retain`.
struct MemoryMapSnapshot {
  std::vector<MemoryMapChat> chats{};
  bool retain = true;
};
// Taken with the store's lock held. A chat's figures are read from its messages only when its
// signature moved since the last snapshot; its transcript (bounded as a refresh sends it) only
// `for_reading`, and only when `state` has not seen it read at its current signature.
MemoryMapSnapshot memory_map_snapshot(MemoryMapState& state, const vertex::Data& data, bool for_reading);

// What a refresh needs of the cloud: an access token (none when the job could not run) and one
// summary generation of a prompt with that token (the GenerationResult or an error text).
struct MemoryMapModel {
  std::function<std::optional<std::expected<std::string, std::string>>()> fetch_token;
  std::function<std::expected<nlohmann::json, std::string>(const std::string& token, const std::string& prompt)> generate;
};

// The instruction that opens every batch's prompt (1,428 bytes).
const std::string& memory_map_instruction();

std::string chat_signature(const records::Conversation& conversation);
// The ids of the listed chats, in store order.
std::vector<std::string> listed_chat_ids(const vertex::Data& data);

// The instruction followed by the texts joined with line feeds.
std::string generation_join_item_texts(const std::vector<std::string>& texts);

// The object cut from the first "{" to the last "}" of `text`, when it parses.
std::optional<nlohmann::json> extract_answer_object(std::string_view text);

// One memory of an answer in its stored form, or nothing when it is dropped.
std::optional<nlohmann::json> normalise_memory(const nlohmann::json& element);

// The view of the map: the listed chats, their exchanges (user messages) and pending chats, the
// memories of the listed chats (each stored memory as the file holds it, with its "id"
// ("chat:position"), "chat", "chat_name" and "time"), and what this refresh read, failed and
// spent.
struct MemoryMapView {
  std::uint64_t chats = 0;
  std::uint64_t exchanges = 0;
  std::uint64_t failed = 0;
  std::vector<records::JsonValue> memories;
  std::uint64_t pending = 0;
  std::uint64_t read = 0;
  std::uint64_t tokens = 0;
};
const records::RecordTable& record_table(std::type_identity<MemoryMapView>);

// The refresh (with `refresh` false: load, prune in memory and view only). Result: the view or
// an error text.
// A listed chat pending in the map but carried without its transcript (another writer dropped its
// entry, or the snapshot was not for reading) is not read this time; the next snapshot carries it.
std::expected<MemoryMapView, std::string> memory_map_refresh(MemoryMapState& state, const std::filesystem::path& root,
                                                             MemoryMapSnapshot snapshot, bool refresh,
                                                             const MemoryMapModel& model);

// True when no background refresh runs and the last one started 120,000 ms or more before `now_ms`.
bool memory_map_refresh_due(const MemoryMapState& state, std::uint64_t now_ms);

// Claims the running flag (returns at once when it was set), notes `now_ms` as the last start
// and hands `spawn` a task that runs a refresh and clears the flag when it ends.
void memory_map_refresh_start(std::shared_ptr<MemoryMapState> state, MemoryMapSnapshot snapshot,
                              std::filesystem::path root, MemoryMapModel model, std::uint64_t now_ms,
                              const std::function<void(std::function<void()>)>& spawn);

}  // namespace kavro::vertex::memory_map
