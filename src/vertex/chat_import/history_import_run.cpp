#include "vertex/chat_import/history_import_run.hpp"

#include <set>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "history_import/export_reader.hpp"
#include "history_import/import_failure.hpp"
#include "records/conversation_versions.hpp"
#include "records/record.hpp"
#include "records/json_members.hpp"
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

class BatchWriter {
 public:
  BatchWriter(VertexState& state, ImportDone& done) : state_(state), done_(done) {}

  void add(ImportedChat&& chat) {
    for (const auto& message : chat.conversation.messages) {
      const json& content = records::member(*message, "content");
      bytes_ += 64 + (content.is_string() ? content.get_ref<const std::string&>().size() : 0);
    }
    batch_.push_back(std::move(chat));
  }
  bool full(std::size_t batch_chats) const { return batch_.size() >= batch_chats || bytes_ >= kImportBatchBytes; }

  // Adds the batch to the store and saves it; a failed save takes it back.
  std::expected<void, std::string> commit() {
    if (batch_.empty()) return {};
    auto store = state_.lock();
    if (store.poisoned()) return std::unexpected(std::string(kStateBusyText));
    Data& data = store->data;
    StoreChange change{.everything = false, .membership = true};
    const std::size_t before = data.conversations.size();
    std::uint64_t imported = 0;
    std::uint64_t archived = 0;
    std::optional<std::string> first;
    for (ImportedChat& chat : batch_) {
      // A chat the store came to hold since the check (another window's import): skipped.
      if (find_conversation(data, chat.conversation.id) != nullptr) {
        ++done_.already;
        continue;
      }
      // The branches set aside join the chat as its versions, checked as a store read checks them.
      if (!chat.versions.empty()) {
        auto versions = records::from_json_text<records::ConversationVersions>(chat.versions);
        if (versions) chat.conversation.versions = std::move(*versions);
        if (!versions || !records::settle_conversation_versions(chat.conversation)) {
          undo_batch(data, before);
          return std::unexpected(std::string(history_import::import_failure_text(history_import::ImportFailure::OtherShape)));
        }
      }
      const std::string id = chat.conversation.id;
      change.chats.insert(id);
      data.chat_metadata[id] = std::move(chat.marks);
      data.conversations.push_back(std::move(chat.conversation));
      ++imported;
      archived += chat.archived ? 1 : 0;
      if (!first) first = id;
    }
    batch_.clear();
    bytes_ = 0;
    if (imported == 0) return {};
    if (auto saved = vertex_history_save(*store, change); !saved) {
      undo_batch(data, before);
      return std::unexpected(saved.error());
    }
    store->folded.refresh_some(std::span<const Conversation>(data.conversations).subspan(before));
    done_.imported += imported;
    done_.archived += archived;
    if (!done_.first) done_.first = std::move(first);
    return {};
  }

 private:
  // Takes the batch's chats added after the first `before` out of the store again.
  static void undo_batch(Data& data, std::size_t before) {
    for (std::size_t i = before; i < data.conversations.size(); ++i) data.chat_metadata.erase(data.conversations[i].id);
    data.conversations.resize(before);
  }

  VertexState& state_;
  ImportDone& done_;
  std::vector<ImportedChat> batch_;
  std::size_t bytes_ = 0;
};

}  // namespace

std::expected<ImportDone, std::string> import_history(VertexState& state, const std::filesystem::path& path,
                                                      const common::CancelFlag& stop, const ImportEvents& on_event,
                                                      std::size_t batch_chats) {
  std::set<std::string> held;
  {
    auto store = state.lock();
    if (store.poisoned()) return std::unexpected(std::string(kStateBusyText));
    if (auto notice = history_unreadable_notice(*store)) return std::unexpected(std::move(*notice));
    held = held_origins(store->data);
  }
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
  BatchWriter writer(state, done);
  std::uint64_t handled = 0;
  std::optional<std::string> failure;
  auto tell = [&] {
    if (on_event) on_event(json{{"phase", "importing"}, {"done", handled}, {"total", done.total}});
  };
  tell();
  auto read = history_import::read_export(*archive, summary->format, [&](ImportedChat&& chat) {
    if (common::cancelled(stop)) {
      done.stopped = true;
      return false;
    }
    if (held.contains(origin_key(history_import::format_name(chat.format), chat.source_id))) {
      ++done.already;
    } else {
      held.insert(origin_key(history_import::format_name(chat.format), chat.source_id));
      writer.add(std::move(chat));
    }
    ++handled;
    if (writer.full(batch_chats)) {
      if (auto committed = writer.commit(); !committed) {
        failure = committed.error();
        return false;
      }
      tell();
    }
    return true;
  });
  if (failure) return std::unexpected(std::move(*failure));
  if (!read) return std::unexpected(fail_text(read.error()));
  if (auto committed = writer.commit(); !committed) return std::unexpected(committed.error());
  if (!done.stopped) handled = done.total;
  tell();
  return done;
}

}  // namespace kavro::vertex
