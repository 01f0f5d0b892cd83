#pragma once
// The answer's text as the window builds it from a turn's messages: each `text` appended, a
// `stream_reset` empties it, a `stream_replace` puts its text in place. A `stream_replace` that
// would leave the window's text as it is (the final answer the window already holds, streamed
// word by word) is not sent again: the window gets the answer's text once.
#include "vertex/events/event_channel.hpp"

namespace kavro::vertex {

// Passes every message on to `target` in order but a message holding only a `stream_replace`
// whose text is the one the window holds. The text is kept under a lock held for each delivery,
// so that what it holds is what the window got, in its order.
EventChannel shown_text_channel(EventChannel target);

}  // namespace kavro::vertex
