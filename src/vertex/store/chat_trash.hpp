#pragma once
// The Papelera: a chat deleted by the person stays in the store with the time it went there
// (`deleted_at` among its marks) until it is restored, deleted for good, or kept there 30 days.
// A chat in the Papelera runs no turn and no scheduled task, and the search leaves it out.
// A store written before the Papelera existed has no such mark: every chat in it is outside.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vertex/store/store_data.hpp"

namespace kavro::vertex {

inline constexpr std::string_view kTrashedAtKey = "deleted_at";
// How long a chat stays in the Papelera before a start deletes it for good.
inline constexpr std::uint64_t kTrashKeptMs = 30ull * 24 * 60 * 60 * 1000;

// The refusals of the Papelera's actions, in the store's own words.
inline constexpr std::string_view kTrashBusy =
    "No se puede eliminar mientras responde o ejecuta una misión: detenla primero";
inline constexpr std::string_view kAlreadyInTrash = "La conversación ya está en la Papelera";
inline constexpr std::string_view kNotInTrash = "La conversación no está en la Papelera";
inline constexpr std::string_view kChatInTrash = "La conversación está en la Papelera: restáurala para continuar";

// When chat `id` went to the Papelera (ms), or none when it is not there.
std::optional<std::uint64_t> trashed_at(const Data& data, std::string_view id);
bool in_trash(const Data& data, std::string_view id);

// The ids of the chats in the Papelera, in store order.
std::vector<std::string> trashed_chats(const Data& data);
// Those that went there at least 30 days before `now`.
std::vector<std::string> trashed_long_ago(const Data& data, std::uint64_t now);

// Moves chat `id` to the Papelera at `now`: its scheduled tasks waiting to run are paused and it
// is no longer the selected chat. Errors: "Conversación inexistente", kAlreadyInTrash.
std::expected<void, std::string> move_to_trash(Data& data, std::string_view id, std::uint64_t now);
// Brings chat `id` back where it was; its paused tasks stay paused. Error: kNotInTrash.
std::expected<void, std::string> restore_from_trash(Data& data, std::string_view id, std::uint64_t now);

// Removes every chat of `ids` from the store: the conversation, its marks, its scheduled tasks
// and the selection of it.
void remove_chats(Data& data, const std::vector<std::string>& ids);

}  // namespace kavro::vertex
