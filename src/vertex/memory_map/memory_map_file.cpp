/*
 * Loads and saves the memory map as one JSON file, under the same size limit both ways. Loading
 * answers with the default map for whatever it does not accept, so its callers get no error to
 * handle; saving turns the map into bytes, checks their size, and only then starts the atomic
 * write. Nothing is kept between calls.
 */
#include "vertex/memory_map/memory_map_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/fd_io.hpp"
#include "common/state_file.hpp"
#include "common/stored_state_file.hpp"
#include "common/unique_fd.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::vertex::memory_map {
namespace {

using nlohmann::json;

}  // namespace

// The int 3 is held as a signed number, so this object itself would not pass the
// is_number_unsigned test that memory_map_load applies to a parsed map.
nlohmann::json default_memory_map() { return json{{"chats", json::object()}, {"version", 3}}; }

std::optional<std::string> memory_map_bytes(const std::filesystem::path& path) {
  auto opened = common::open_stored_state_file(path);
  if (!opened) return std::nullopt;
  struct stat status {};
  // Only a size hint for the read: a failed fstat gives 0 and the read goes on.
  const std::uint64_t size = ::fstat(opened->get(), &status) == 0 && status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  auto bytes = common::read_capped(opened->get(), kMemoryMapSizeLimit, size);
  // A file of exactly the limit is accepted; one byte more is refused.
  if (!bytes || bytes->size() > kMemoryMapSizeLimit) return std::nullopt;
  return bytes;
}

nlohmann::json memory_map_load(const std::filesystem::path& path) {
  auto bytes = memory_map_bytes(path);
  if (!bytes) return default_memory_map();
  json map = records::read_json_text_or_discarded(*bytes);
  if (map.is_discarded() || !map.is_object()) return default_memory_map();
  const auto version = map.find("version");
  const auto chats = map.find("chats");
  // The end tests come first, since a missing member must not be dereferenced. A version of "3" as
  // text does not pass.
  if (version == map.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() != 3 ||
      chats == map.end() || !chats->is_object()) {
    return default_memory_map();
  }
  return map;
}

std::expected<void, std::string> memory_map_save(const std::filesystem::path& path, const nlohmann::json& map) {
  constexpr std::string_view kSaveFailed = "No se pudo guardar la memoria";
  std::string bytes;
  try {
    // dump throws when a text in the map is not valid UTF-8; the file has not been touched by
    // then.
    bytes = map.dump();
  } catch (const json::exception&) {
    return std::unexpected("No se pudo preparar la memoria");
  }
  if (bytes.size() > kMemoryMapSizeLimit) return std::unexpected("La memoria superó su límite local");
  auto written = common::write_state_file_atomically(path.parent_path(), path.filename().string(), bytes);
  if (!written) {
    switch (written.error()) {
      case common::StateFileError::rename_failed:
      case common::StateFileError::folder_sync_failed: return std::unexpected("No se pudo confirmar la memoria");
      case common::StateFileError::pending_blocked:
        return std::unexpected(common::pending_blocked_text(kSaveFailed, path.filename().string()));
      default: return std::unexpected(std::string(kSaveFailed));
    }
  }
  return {};
}

}  // namespace kavro::vertex::memory_map
