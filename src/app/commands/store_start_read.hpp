#pragma once
// The conversation store read as the program starts. A home of years of history takes seconds to
// read (3,000 chats, 240 MB: about 2 s of a quiet machine's time), so with a window it is read on
// a thread of its own while the window and its page start, instead of before them.
//
// The thread holds the store's lock from before this returns until the store is read and
// `loaded` has run on it: whatever takes the lock meanwhile (a task, a turn, the schedule) waits
// and finds the store as a start that read it first would. The calls of the page that need the
// store are held meanwhile by the LoadGate registered as "VertexStoreLoad", so that the main
// thread never waits for the read; it opens once `loaded` ran. Without a window (the command
// host, the set-up tests) the store is read at once, as before.
#include <filesystem>
#include <functional>
#include <memory>

#include "vertex/store/store_identity.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::app {

struct SetupContext;

// Reads the store of the private folder `root` into `state`; `loaded` runs on it under the same
// hold of its lock, `after` once the lock is left (on the reading thread, or without a window on
// the runtime's blocking pool, and there only when the store holds chats).
void read_store_at_start(SetupContext& context, std::shared_ptr<vertex::VertexState> state, std::filesystem::path root,
                         vertex::ConfiguredIdentity identity, std::function<void(vertex::VertexStore&)> loaded,
                         std::function<void()> after);

}  // namespace kavro::app
