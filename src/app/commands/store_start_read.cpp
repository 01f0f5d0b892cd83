#include "app/commands/store_start_read.hpp"

#include <latch>
#include <thread>
#include <utility>

#include "app/app_handle.hpp"
#include "app/load_gate.hpp"
#include "app/managed_states.hpp"
#include "app/runtime/task_runtime.hpp"
#include "app/setup_states.hpp"
#include "vertex/store/store_file.hpp"

namespace kavro::app {
namespace {

void read_into(vertex::VertexStore& store, const std::filesystem::path& root, const vertex::ConfiguredIdentity& identity,
               const std::function<void(vertex::VertexStore&)>& loaded) {
  store = vertex::load_vertex_store(root, identity);
  if (loaded) loaded(store);
}

}  // namespace

void read_store_at_start(SetupContext& context, std::shared_ptr<vertex::VertexState> state, std::filesystem::path root,
                         vertex::ConfiguredIdentity identity, std::function<void(vertex::VertexStore&)> loaded,
                         std::function<void()> after) {
  AppHandle* app = context.app;
  if (app == nullptr || app->shell() == nullptr) {
    bool holds_chats = false;
    {
      auto store = state->lock();
      read_into(*store, root, identity, loaded);
      holds_chats = !store->data.conversations.empty();
    }
    // A store with no chat leaves `after` nothing to do: the blocking pool's threads are not
    // started for it (most runs of the command host start over a fresh home).
    if (after && holds_chats) context.runtime.post_blocking(std::move(after));
    return;
  }
  auto gate = std::make_shared<LoadGate>();
  context.states.add<LoadGate>("VertexStoreLoad", gate);
  // The thread takes the lock before set-up goes on, so that no one finds the store unread.
  auto locked = std::make_shared<std::latch>(1);
  // Never joined, as the supervisor's: it ends with the read (or with the process).
  std::thread([state, root = std::move(root), identity = std::move(identity), loaded = std::move(loaded),
               after = std::move(after), gate, locked, app] {
    {
      auto store = state->lock();
      locked->count_down();
      read_into(*store, root, identity, loaded);
    }
    app->run_on_main([gate] { gate->open(); });
    if (after) after();
  }).detach();
  locked->wait();
}

}  // namespace kavro::app
