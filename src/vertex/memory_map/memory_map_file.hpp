#pragma once
// The file of the memory map, memory-r8.json in the private folder: one compact JSON object
// {"chats": {chat id: {"memories": [...], "signature": text}}, "version": 3} with every object's
// keys in byte order, at most 8,388,608 bytes. Written whole through memory-r8.pending.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex::memory_map {

inline constexpr std::string_view kMemoryMapFileName = "memory-r8.json";
inline constexpr std::size_t kMemoryMapSizeLimit = 8'388'608;

// {"chats": {}, "version": 3}
nlohmann::json default_memory_map();

// The bytes of the file in `path` when it is a readable regular file of at most
// kMemoryMapSizeLimit bytes; nothing otherwise. The file is never touched.
std::optional<std::string> memory_map_bytes(const std::filesystem::path& path);

// The map in `path`; the default map, silently, when the file is missing, unreadable, not a
// regular file, over the limit, not JSON, or not an object with "version" 3 and an object
// "chats". The file is never touched.
nlohmann::json memory_map_load(const std::filesystem::path& path);

// Writes `map` whole as the new `path`. Errors: "No se pudo preparar la memoria", "La memoria
// superó su límite local", "No se pudo guardar la memoria" (with what stands in the way when a
// folder holds memory-r8.pending), "No se pudo confirmar la memoria";
// the file keeps its previous content after each.
std::expected<void, std::string> memory_map_save(const std::filesystem::path& path, const nlohmann::json& map);

}  // namespace kavro::vertex::memory_map
