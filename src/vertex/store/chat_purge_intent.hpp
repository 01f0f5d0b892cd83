#pragma once
// What a delete for good is about to remove, written before the store without those chats is
// saved and removed once their files are gone: "chats-purging-r8.json" in the private folder, a
// JSON object {"chats": [ids]}. A start that finds it finishes the job for the chats the store no
// longer holds (their files go) and forgets the others (the store was never saved without them),
// so a delete cut short leaves each chat whole in the store or gone, never half.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::vertex {

inline constexpr std::string_view kPurgeIntentFileName = "chats-purging-r8.json";

// Writes the ids through the one atomic write. Error: "No se pudo guardar historial".
std::expected<void, std::string> write_purge_intent(const std::filesystem::path& folder,
                                                    const std::vector<std::string>& ids);
// The ids of a delete cut short; none when there is no such file or it cannot be read.
std::vector<std::string> read_purge_intent(const std::filesystem::path& folder);
// Removes the file (and a pending save of it); nothing when it is not there.
void remove_purge_intent(const std::filesystem::path& folder);

}  // namespace kavro::vertex
