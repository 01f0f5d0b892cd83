#pragma once
// The search of the chats (`vertex_search`): every word of a query, found as a word or the start
// of one, in any order, case and accents aside (common/search_fold.hpp), in the chats' names and
// in every message the chats show, archived chats included, and in every version of their turns
// set aside (a hit there says which versions to choose to show it). A search within one chat (its
// find bar) looks at the path shown alone, as a find in a page does.
//
// It runs over the store the state holds, under its lock, folding only what changed since the
// last search (store/folded_chats.hpp) in the chats it reaches, newest first: a search that found
// its page of messages in the newest chats does not wait for the older ones to be folded.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vertex/store/vertex_state.hpp"
#include "vertex/search/search_results.hpp"

namespace kavro::vertex::search {

inline constexpr std::uint64_t kDefaultLimit = 50;
inline constexpr std::uint64_t kMaxLimit = 10'000;
inline constexpr std::string_view kLimitRefused = "Límite de resultados no válido";
inline constexpr std::string_view kConversationMissing = "Conversación inexistente";

struct SearchRequest {
  std::string query;
  std::optional<std::string> chat;  // only this conversation's messages
  std::uint64_t offset = 0;         // messages passed over, in the answer's order
  std::uint64_t limit = kDefaultLimit;
};

// The chats ordered as the list's "Recientes" orders them (newest change first); in each, its shown
// messages newest first, then those of its versions set aside; from `offset`, at most `limit`
// messages. A query without words answers nothing. Errors: "Estado ocupado", "Límite de resultados
// no válido" (a limit of 0 or above 10,000), "Conversación inexistente" (a chat that is not in the
// store).
std::expected<SearchResults, std::string> vertex_search(VertexState& state, const SearchRequest& request);

// How many chats the fold ahead of the first search folds each time it holds the store's lock.
inline constexpr std::size_t kFoldedAheadPerLock = 32;

// Folds every chat of the store for the search ahead of the first query, a few chats at a time, the
// store's lock left between them, so that a search reaching far into the history finds them folded
// and the commands meanwhile wait at most for a few chats. Ends early when the lock is poisoned.
void fold_ahead_of_search(VertexState& state);

}  // namespace kavro::vertex::search
