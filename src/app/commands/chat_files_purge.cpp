/*
 * Builds the callable that erases what deleted chats left outside the conversation store. All
 * steps work from one set of ids: media and reports are deleted, older JSON copies are rewritten,
 * then the attachment references, the agent journal and the memory map are cleaned and saved. The
 * live states are looked up when the callable runs, not when it is built. It returns nothing, so a
 * removal or save that fails is not reported to the caller.
 */
#include "app/commands/chat_files_purge.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/managed_states.hpp"
#include "common/state_file.hpp"
#include "records/json_members.hpp"
#include "records/json_text_reader.hpp"
#include "flow_control/agent_runtime.hpp"
#include "intake/intake_state.hpp"
#include "intake/reference_registry.hpp"
#include "vertex/media_gen/media_names.hpp"
#include "vertex/memory_map/memory_map_file.hpp"
#include "vertex/memory_map/memory_map_refresh.hpp"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using Ids = std::set<std::string, std::less<>>;

constexpr std::string_view kReportsFolder = "reports";
constexpr std::string_view kReportPrefix = "research-";
constexpr std::string_view kReportSuffix = ".md";
constexpr std::size_t kDigestLength = 64;

bool is_hex_digest(std::string_view text) {
  // Upper-case hex digits do not count, so a name carrying them is not taken for a managed report.
  return text.size() == kDigestLength && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The chat whose report `name` is ("research-{chat}-{64 hex}.md"), or empty.
std::string_view report_chat(std::string_view name) {
  if (!name.starts_with(kReportPrefix) || !name.ends_with(kReportSuffix)) return {};
  // The prefix holds no dot, so it cannot overlap the suffix; a name that passes both tests has at
  // least 12 characters and the subtraction cannot wrap.
  const std::string_view middle = name.substr(kReportPrefix.size(), name.size() - kReportPrefix.size() - kReportSuffix.size());
  // The least middle is one chat character, a dash and 64 digits, 66 in all. For chat "a1" the
  // middle has 67 characters, the dash is at index 67 - 64 - 1 = 2, and the first two characters
  // are the chat. Counting from the end lets the chat id itself contain dashes.
  if (middle.size() < kDigestLength + 2 || middle[middle.size() - kDigestLength - 1] != '-') return {};
  if (!is_hex_digest(middle.substr(middle.size() - kDigestLength))) return {};
  return middle.substr(0, middle.size() - kDigestLength - 1);
}

// Nothing below a link is followed: a media folder that is a link loses the link only.
void remove_media(const fs::path& root, const Ids& ids) {
  for (const std::string& id : ids) {
    // The id becomes the last part of a path that is deleted recursively, so one that is not a
    // media chat id must never reach remove_all.
    if (!vertex::media_gen::is_media_chat_id(id)) continue;
    std::error_code ignored;
    fs::remove_all(root / vertex::media_gen::kMediaFolderName / id, ignored);
  }
}

void remove_reports(const fs::path& root, const Ids& ids) {
  std::error_code error;
  const fs::path folder = root / kReportsFolder;
  // A linked reports folder is left alone, because listing it would delete files that live
  // elsewhere.
  if (fs::is_symlink(folder, error)) return;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    // The name must stay a named string: report_chat returns a view into it.
    const std::string name = entry->path().filename().string();
    const std::string_view chat = report_chat(name);
    if (chat.empty() || !ids.contains(chat)) continue;
    std::error_code ignored;
    // The second test catches links whose target is missing or is a folder; remove takes the link
    // and not its target. A real folder with a report's name stays.
    if (entry->is_regular_file(ignored) || entry->is_symlink(ignored)) fs::remove(entry->path(), ignored);
  }
}

void forget_attachments(intake::IntakeState& intake, const Ids& ids) {
  // This lock is released at the end of the if, before the registry is locked.
  if (auto waiting = intake.attachments.lock(); !waiting.poisoned()) {
    for (const std::string& id : ids) waiting->erase(id);
  }
  auto registry = intake.registry.lock();
  if (registry.poisoned() || registry->unavailable) return;
  // Kept whole so that a failed save can put memory back in step with the file.
  intake::ReferenceRegistry kept = *registry;
  const auto size_before = registry->references.size();
  std::erase_if(registry->references, [&](const auto& entry) { return ids.contains(entry.second.conversation); });
  // The chat is the part of the key before the first slash, "c1" in "c1/x"; a key without a slash
  // is compared whole.
  std::erase_if(registry->granted, [&](const std::string& key) {
    return ids.contains(std::string_view(key).substr(0, key.find('/')));
  });
  if (registry->references.size() == size_before) return;
  if (!intake::reference_registry_save(*registry)) *registry = std::move(kept);
  // Views use the same key form and are dropped while the registry lock is still held.
  if (auto views = intake.views.lock(); !views.poisoned()) {
    std::erase_if(*views, [&](const auto& entry) {
      return ids.contains(std::string_view(entry.first).substr(0, entry.first.find('/')));
    });
  }
}

bool event_of(const nlohmann::json& event, const Ids& ids) {
  const auto chat = records::text_of(records::member(event, "conversation_id"));
  return chat && ids.contains(*chat);
}

void forget_journal(flow_control::AgentRuntime& runtime, const Ids& ids) {
  auto state = runtime.journal_state.lock();
  // A journal that could not be read is left untouched, so it is not overwritten with a partial
  // one.
  if (state.poisoned() || state->journal_illegible) return;
  agent::Journal& journal = state->journal;
  const agent::Journal kept = journal;
  std::erase_if(journal.operations, [&](const agent::Operation& op) { return ids.contains(op.conversation); });
  std::erase_if(journal.missions, [&](const agent::Mission& mission) { return ids.contains(mission.conversation); });
  std::erase_if(journal.events, [&](const records::JsonValue& event) { return event_of(*event, ids); });
  for (const std::string& id : ids) journal.mode_preferences.erase(id);
  // Without a change there is nothing to write; with one, a failed save restores the earlier
  // journal.
  if (journal == kept) return;
  if (!flow_control::agent_journal_save(*state)) state->journal = kept;
}

// The chat's memories, under the memory map's writer lock when there is one.
void forget_memories(const fs::path& root, vertex::memory_map::MemoryMapState* memory, const Ids& ids) {
  // Starts out owning nothing, so with no memory state the file is still cleaned, just without a
  // lock. When taken, the lock covers both load and save, so no other holder of it can write in
  // between.
  std::unique_lock<std::mutex> writer;
  if (memory != nullptr) writer = std::unique_lock(memory->writer);
  const fs::path path = root / vertex::memory_map::kMemoryMapFileName;
  if (!vertex::memory_map::memory_map_bytes(path)) return;
  nlohmann::json map = vertex::memory_map::memory_map_load(path);
  nlohmann::json& chats = map["chats"];
  bool changed = false;
  // The erase stands left of the or, so it runs for every id even after one has changed the map.
  for (const std::string& id : ids) changed = chats.erase(id) > 0 || changed;
  if (changed) (void)vertex::memory_map::memory_map_save(path, map);
}

// The copies of the private folder's files that an earlier version left: the backups the move
// from an earlier release kept of the store, the journal and the attachment references, and the
// store of the revision before. Each is read as JSON and written again without the chats (through
// the one atomic write); a copy that is not of that shape, or holds none of them, is left as it is.
constexpr std::string_view kBackupsFolder = "migration-backups";
constexpr std::string_view kStoreBackupPrefix = "gateway-r7.json-";
constexpr std::string_view kJournalBackupPrefix = "agent-r7.json-";
constexpr std::string_view kReferencesBackupPrefix = "attachment-references-r8.json-";
constexpr std::string_view kPreviousStore = "gateway-r6.json";
// 512 MiB; a copy of exactly this size is still read.
constexpr std::uintmax_t kCopySizeLimit = 536'870'912;

using CopyScrub = bool (*)(nlohmann::json& copy, const Ids& ids);

// Takes out of the array `key` of `copy` (or of `copy` itself, with no key) each object whose
// member `member` names one of the chats. True when one went.
bool drop_records(nlohmann::json& copy, const char* key, const char* member, const Ids& ids) {
  // The pointer moves from the whole copy to the named member, which lets one function serve both
  // nested arrays and a file that is itself an array.
  nlohmann::json* records = &copy;
  if (key != nullptr) {
    const auto found = copy.is_object() ? copy.find(key) : copy.end();
    if (found == copy.end()) return false;
    records = &*found;
  }
  if (!records->is_array()) return false;
  const auto before = records->size();
  records->erase(std::remove_if(records->begin(), records->end(),
                                [&](const nlohmann::json& record) {
                                  const auto chat = records::text_of(records::member(record, member));
                                  // A record whose member gives no text is kept, as it cannot be
                                  // tied to a chat.
                                  return chat && ids.contains(*chat);
                                }),
                 records->end());
  return records->size() != before;
}

bool drop_chats_from_store(nlohmann::json& store, const Ids& ids) {
  bool changed = drop_records(store, "conversations", "id", ids);
  // Marks are keyed by chat id, so they are erased by key and not searched like the conversations.
  if (auto marks = store.is_object() ? store.find("chat_metadata") : store.end(); marks != store.end() && marks->is_object()) {
    for (const std::string& id : ids) changed = marks->erase(id) > 0 || changed;
  }
  return changed;
}

bool drop_chats_from_journal(nlohmann::json& journal, const Ids& ids) {
  bool changed = drop_records(journal, "operations", "conversation", ids);
  // The call comes before the or so that missions are scrubbed even when operations already
  // changed; the events line keeps the same order.
  changed = drop_records(journal, "missions", "conversation", ids) || changed;
  changed = drop_records(journal, "events", "conversation_id", ids) || changed;
  if (auto modes = journal.is_object() ? journal.find("mode_preferences") : journal.end(); modes != journal.end() && modes->is_object()) {
    for (const std::string& id : ids) changed = modes->erase(id) > 0 || changed;
  }
  return changed;
}

bool drop_chats_from_references(nlohmann::json& references, const Ids& ids) {
  return drop_records(references, nullptr, "conversation", ids);
}

void scrub_copy(const fs::path& folder, const std::string& name, const Ids& ids, CopyScrub scrub) {
  std::error_code error;
  const fs::path path = folder / name;
  // If the size cannot be read, file_size returns the largest value, which exceeds the limit, so
  // that failure also skips the copy.
  if (fs::is_symlink(path, error) || !fs::is_regular_file(path, error) || fs::file_size(path, error) > kCopySizeLimit) return;
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Text that is not JSON gives a discarded value, neither object nor array, so the scrub reports
  // no change and the file is not rewritten.
  nlohmann::json copy = records::read_json_text_or_discarded(text);
  if (!scrub(copy, ids)) return;
  (void)common::write_state_file_atomically(folder, name, copy.dump());
}

void scrub_copies(const fs::path& root, const Ids& ids) {
  scrub_copy(root, std::string(kPreviousStore), ids, drop_chats_from_store);
  std::error_code error;
  const fs::path backups = root / kBackupsFolder;
  if (fs::is_symlink(backups, error)) return;
  for (fs::directory_iterator entry(backups, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // The three prefixes exclude one another, so a backup meets at most one scrub; other names are
    // passed over.
    if (name.starts_with(kStoreBackupPrefix)) scrub_copy(backups, name, ids, drop_chats_from_store);
    if (name.starts_with(kJournalBackupPrefix)) scrub_copy(backups, name, ids, drop_chats_from_journal);
    if (name.starts_with(kReferencesBackupPrefix)) scrub_copy(backups, name, ids, drop_chats_from_references);
  }
}

}  // namespace

vertex::ChatFilesPurge chat_files_purge(fs::path root, const ManagedStates& states,
                                        std::shared_ptr<vertex::memory_map::MemoryMapState> memory) {
  return [root = std::move(root), &states, memory = std::move(memory)](const std::vector<std::string>& chats) {
    // The set drops repeated ids, and its transparent comparison allows lookups by string view.
    const Ids ids(chats.begin(), chats.end());
    remove_media(root, ids);
    remove_reports(root, ids);
    scrub_copies(root, ids);
    if (auto intake = states.get<intake::IntakeState>()) forget_attachments(*intake, ids);
    if (auto runtime = states.get<flow_control::AgentRuntime>()) forget_journal(*runtime, ids);
    // The given state wins over the registered one; with neither, the pointer is null and the file
    // is cleaned without the lock.
    forget_memories(root, memory ? memory.get() : states.get<vertex::memory_map::MemoryMapState>().get(), ids);
  };
}

}  // namespace kavro::app
