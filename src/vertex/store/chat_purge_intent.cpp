/*
 * Keeps the list of chat ids about to be purged in a small JSON file: written before the purge,
 * read back later and removed at the end. Reading is lenient: a file that cannot be opened, is too
 * large or has another shape gives no ids rather than an error.
 */
#include "vertex/store/chat_purge_intent.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/state_file.hpp"
#include "common/stored_state_file.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::vertex {
namespace {

constexpr std::size_t kIntentSizeLimit = 4'000'000;  // bytes: far more than every id of a full store

// Gives the whole text or nothing: a failed read or a size above the limit drops what was read, so
// a partial list is not parsed.
std::optional<std::string> read_bounded(int fd) {
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    // Checked before appending, so the text never grows past the limit.
    if (text.size() + static_cast<std::size_t>(got) > kIntentSizeLimit) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::expected<void, std::string> write_purge_intent(const std::filesystem::path& folder,
                                                    const std::vector<std::string>& ids) {
  const std::string text = nlohmann::json{{"chats", ids}}.dump();
  if (!common::write_state_file_atomically(folder, kPurgeIntentFileName, text)) {
    return std::unexpected(std::string("No se pudo guardar historial"));
  }
  return {};
}

std::vector<std::string> read_purge_intent(const std::filesystem::path& folder) {
  auto fd = common::open_stored_state_file(folder / kPurgeIntentFileName);
  if (!fd) return {};
  const auto text = read_bounded(fd->get());
  if (!text) return {};
  const nlohmann::json read = records::read_json_text_or_discarded(*text);
  if (!read.is_object()) return {};
  const auto chats = read.find("chats");
  if (chats == read.end() || !chats->is_array()) return {};
  std::vector<std::string> ids;
  for (const auto& id : *chats) {
    // Elements that are not texts are skipped and the others kept: ["a", 7, "b"] gives "a" and
    // "b".
    if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  return ids;
}

void remove_purge_intent(const std::filesystem::path& folder) {
  // With an error code the removal reports failure without throwing, so the pending file is still
  // tried after it.
  std::error_code ignored;
  std::filesystem::remove(folder / kPurgeIntentFileName, ignored);
  if (const auto pending = common::state_file_pending_name(kPurgeIntentFileName)) {
    std::filesystem::remove(folder / *pending, ignored);
  }
}

}  // namespace kavro::vertex
