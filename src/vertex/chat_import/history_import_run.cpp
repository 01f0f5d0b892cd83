#include "vertex/chat_import/history_import_run.hpp"

#include <algorithm>
#include <any>
#include <set>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "history_import/export_reader.hpp"
#include "history_import/import_failure.hpp"
#include "records/conversation_versions.hpp"
#include "records/record.hpp"
#include "records/json_members.hpp"
#include "vertex/chat_import/imported_images.hpp"
#include "vertex/store/folded_chats.hpp"
#include "vertex/store/store_file.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using history_import::ImportedChat;

std::string fail_text(history_import::ImportFailure failure) {
  return std::string(history_import::import_failure_text(failure));
}

// The key a chat's origin is remembered by: "format:id".
std::string origin_key(std::string_view format, std::string_view id) {
  std::string key(format);
  key += ':';
  key += id;
  return key;
}

// The origins of the chats the store already holds, from their `imported_from` marks.
std::set<std::string> held_origins(const Data& data) {
  std::set<std::string> origins;
  for (const auto& [id, marks] : data.chat_metadata) {
    const json& from = records::member(*marks, "imported_from");
    const json& format = records::member(from, "format");
    const json& source = records::member(from, "id");
    if (format.is_string() && source.is_string()) {
      origins.insert(origin_key(format.get_ref<const std::string&>(), source.get_ref<const std::string&>()));
    }
  }
  return origins;
}

// On a converting thread: the chat's branches set aside read as its versions, checked as a store
// read checks them, and its texts folded for search (kept with the chat, `prepared`). A chat whose
// versions do not read ends the import there (its pictures, if any, are swept by the next import
// as a kill's would be).
std::expected<void, history_import::ImportFailure> prepare_chat(ImportedChat& chat) {
  if (!chat.versions.empty()) {
    auto versions = records::from_json_text<records::ConversationVersions>(chat.versions);
    if (versions) chat.conversation.versions = std::move(*versions);
    if (!versions || !records::settle_conversation_versions(chat.conversation)) {
      return std::unexpected(history_import::ImportFailure::OtherShape);
    }
    chat.versions.clear();
  }
  common::SearchFolder folder;
  chat.prepared = FoldedChats::fold(chat.conversation, folder);
  return {};
}

class BatchWriter {
 public:
  BatchWriter(VertexState& state, ImportDone& done, std::filesystem::path root)
      : state_(state), done_(done), root_(std::move(root)) {}

  void add(ImportedChat&& chat) {
    for (const auto& message : chat.conversation.messages) {
      const auto text = message.text();  // read as it is held: no tree built
      bytes_ += 64 + (text ? text->size() : 0);
    }
    unsaved_.push_back(chat.conversation.id);
    batch_.push_back(std::move(chat));
  }
  bool full(std::size_t batch_chats) const { return batch_.size() >= batch_chats || bytes_ >= kImportBatchBytes; }

  // Adds the batch to the store and saves it, appended to the store's log (`SaveForm::appended`)
  // or as the store's rule has it; a failed save takes it back. The last commit of an import is
  // written as the rule has it, so that a log the batches grew is folded once, at the end.
  std::expected<void, std::string> commit(SaveForm form) {
    if (batch_.empty()) return form == SaveForm::as_needed && deferred_ ? fold() : std::expected<void, std::string>{};
    auto store = state_.lock();
    if (store.poisoned()) return std::unexpected(std::string(kStateBusyText));
    Data& data = store->data;
    StoreChange change{.everything = false, .membership = true};
    const std::size_t before = data.conversations.size();
    std::uint64_t imported = 0;
    std::uint64_t archived = 0;
    std::optional<std::string> first;
    std::vector<std::pair<std::string, FoldedChat>> folded;  // made as each chat was read
    for (ImportedChat& chat : batch_) {
      // A chat the store came to hold since the check (another window's import): skipped.
      if (find_conversation(data, chat.conversation.id) != nullptr) {
        std::erase(unsaved_, chat.conversation.id);  // its pictures are the held chat's
        ++done_.already;
        continue;
      }
      const std::string id = chat.conversation.id;
      if (auto* texts = std::any_cast<FoldedChat>(&chat.prepared)) folded.emplace_back(id, std::move(*texts));
      change.chats.insert(id);
      data.chat_metadata[id] = std::move(chat.marks);
      data.conversations.push_back(std::move(chat.conversation));
      ++imported;
      archived += chat.archived ? 1 : 0;
      if (!first) first = id;
    }
    batch_.clear();
    bytes_ = 0;
    if (imported == 0) {
      unsaved_.clear();
      if (form == SaveForm::as_needed && deferred_) return fold(*store);
      return {};
    }
    // A save appended where the store's rule would have written it whole: the last one folds.
    const bool deferring = form == SaveForm::appended && history_fold_due(*store);
    if (auto saved = vertex_history_save(*store, change, kStoreSizeLimit, form); !saved) {
      undo_batch(data, before);
      discard();
      return std::unexpected(saved.error());
    }
    unsaved_.clear();
    deferred_ = (deferred_ || deferring) && form == SaveForm::appended;
    for (auto& [id, texts] : folded) store->folded.add(std::move(id), std::move(texts));
    store->folded.refresh_some(std::span<const Conversation>(data.conversations).subspan(before));
    done_.imported += imported;
    done_.archived += archived;
    if (!done_.first) done_.first = std::move(first);
    return {};
  }

  // Writes the store as its rule has it after saves appended past it: the log folded.
  std::expected<void, std::string> fold() {
    auto store = state_.lock();
    if (store.poisoned()) return std::unexpected(std::string(kStateBusyText));
    return fold(*store);
  }
  std::expected<void, std::string> fold(const VertexStore& store) {
    deferred_ = false;
    if (!history_fold_due(store)) return {};
    return vertex_history_save(store, StoreChange{.everything = false});
  }

  // Whether a chat read since the last save is `id`.
  bool holds(std::string_view id) const { return std::ranges::find(unsaved_, id) != unsaved_.end(); }

  // Takes back the pictures of the chats read and not saved.
  void discard() {
    for (const std::string& id : unsaved_) remove_imported_media(root_, id);
    unsaved_.clear();
    batch_.clear();
    bytes_ = 0;
  }

 private:
  // Takes the batch's chats added after the first `before` out of the store again.
  static void undo_batch(Data& data, std::size_t before) {
    for (std::size_t i = before; i < data.conversations.size(); ++i) data.chat_metadata.erase(data.conversations[i].id);
    data.conversations.resize(before);
  }

  VertexState& state_;
  ImportDone& done_;
  std::filesystem::path root_;
  std::vector<ImportedChat> batch_;
  std::vector<std::string> unsaved_;  // the ids of the chats read since the last save
  std::size_t bytes_ = 0;
  bool deferred_ = false;  // a save was appended where it would have been written whole
};

}  // namespace

std::expected<ImportDone, std::string> import_history(VertexState& state, const std::filesystem::path& path,
                                                      const common::CancelFlag& stop, const ImportEvents& on_event,
                                                      std::size_t batch_chats) {
  std::set<std::string> held;
  std::set<std::string> held_chats;
  std::filesystem::path root;
  {
    auto store = state.lock();
    if (store.poisoned()) return std::unexpected(std::string(kStateBusyText));
    if (auto notice = history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
    held = held_origins(store->data);
    for (const Conversation& chat : store->data.conversations) held_chats.insert(chat.id);
    root = store->folder;
  }
  // The pictures a kill left of chats the store never came to hold.
  sweep_imported_media(root, {held_chats.begin(), held_chats.end()});
  auto archive = history_import::ExportArchive::open(path);
  if (!archive) return std::unexpected(fail_text(archive.error()));
  // Told once the file is a ZIP or a JSON text that may be an export: a file that is neither is
  // refused before anything is shown.
  if (on_event) on_event(json{{"phase", "checking"}});
  auto summary = history_import::check_export(*archive, stop);
  if (!summary) return std::unexpected(fail_text(summary.error()));

  ImportDone done;
  done.format = std::string(history_import::format_name(summary->format));
  done.total = summary->chats;
  BatchWriter writer(state, done, root);
  const ImportedImages images(*archive, root, held_chats);
  std::uint64_t handled = 0;
  std::optional<std::string> failure;
  auto tell = [&] {
    if (on_event) on_event(json{{"phase", "importing"}, {"done", handled}, {"total", done.total}});
  };
  tell();
  // The pictures of a chat read and never added (read as the stop came, or read ahead of it),
  // unless the store or the batch holds that chat.
  const auto drop = [&](ImportedChat&& chat) {
    if (!held_chats.contains(chat.conversation.id) && !writer.holds(chat.conversation.id)) {
      remove_imported_media(root, chat.conversation.id);
    }
    return false;
  };
  auto read = history_import::read_export(*archive, summary->format, [&](ImportedChat&& chat) {
    if (common::cancelled(stop)) {
      done.stopped = true;
      return drop(std::move(chat));
    }
    if (held.contains(origin_key(history_import::format_name(chat.format), chat.source_id))) {
      ++done.already;
    } else {
      held.insert(origin_key(history_import::format_name(chat.format), chat.source_id));
      writer.add(std::move(chat));
    }
    ++handled;
    if (writer.full(batch_chats)) {
      if (auto committed = writer.commit(SaveForm::appended); !committed) {
        failure = committed.error();
        return false;
      }
      tell();
    }
    return true;
  }, {.images = [&images](std::string_view chat_id, std::string_view file_id) { return images.keep(chat_id, file_id); },
      .prepare = prepare_chat,
      .on_dropped = [&drop](ImportedChat&& chat) { drop(std::move(chat)); }});
  if (failure) return std::unexpected(std::move(*failure));
  if (!read) {
    writer.discard();
    return std::unexpected(fail_text(read.error()));
  }
  if (auto committed = writer.commit(SaveForm::as_needed); !committed) return std::unexpected(committed.error());
  if (!done.stopped) handled = done.total;
  tell();
  return done;
}

}  // namespace kavro::vertex
