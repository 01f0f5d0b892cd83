#pragma once
// What the private folder keeps for a chat beside the conversation store, removed when the chat
// is deleted for good: its generated media (media/{id}), its managed reports
// (reports/research-{id}-{digest}.md), its attachment references and the attachments waiting to
// be sent, its operations, missions, mode and events in the agent journal, its memories, and its
// entries in the copies an earlier version left of the store, the journal and the attachment
// references (migration-backups, gateway-r6.json). Files an approved operation wrote into the
// person's authorised folder are theirs and stay.
#include <filesystem>
#include <memory>

#include "vertex/connection/conversation_commands.hpp"

namespace kavro::vertex::memory_map {
struct MemoryMapState;
}  // namespace kavro::vertex::memory_map

namespace kavro::app {

class ManagedStates;

// The purge for the private folder `root`, reaching the attachment, agent and memory states
// registered in `states` when it runs (a state not registered is skipped); `states` outlives it.
// Takes their locks under the store's, as the documented lock order allows. `memory`, when given,
// is the memory map's state itself (the one registered later in the start, which a purge at the
// start's read of the store may run before).
vertex::ChatFilesPurge chat_files_purge(std::filesystem::path root, const ManagedStates& states,
                                        std::shared_ptr<vertex::memory_map::MemoryMapState> memory = nullptr);

}  // namespace kavro::app
