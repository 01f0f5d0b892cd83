#pragma once
// The conversation store and the cloud connection at set-up: the store's loader, which
// registers `VertexState` and `CloudConnection` and the bodies of the commands built on them
// (vertex_snapshot, vertex_manage, vertex_cancel, vertex_connect, vertex_compact, vertex_memory_map,
// the chat turn commands, the voice commands and vertex_schedule with the supervisor's work check)
// and the memory map's writer state ("MemoryMapState").
namespace kavro::app {

struct SetupContext;

// Loads the conversation store from the private folder and registers it. The cloud connection
// takes a host map and a wall clock from the managed states when a test build registered them
// ("HostMap", "WallClock"); the product registers neither.
void load_vertex_state(SetupContext& context);

}  // namespace kavro::app
