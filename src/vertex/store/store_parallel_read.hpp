#pragma once
// A long store's text read with its chats shared among threads. Reading years of history (3,000
// chats, 240 MB) one chat after another took seconds at start, most of it copying each message's
// text into memory of its own; the chats are read on their own, so they are read side by side.
//
// The text's members are found first (the chats' places in their array, each checked as a value);
// then every chat is read on its own, at the depth it stands at, while the rest of the store is
// read with an empty array in the chats' place. What comes out is exactly what the reading of the
// whole text in order gives; a text this does not read (not an object, the chats named twice or
// not an array, a chat or member refused) gives nothing, and the caller reads it in order, which
// tells its exact failure.
#include <optional>
#include <string_view>

#include "vertex/store/store_data.hpp"

namespace kavro::vertex {

// `threads` at least 2.
std::optional<Data> store_read_in_parallel(std::string_view text, unsigned threads);

}  // namespace kavro::vertex
