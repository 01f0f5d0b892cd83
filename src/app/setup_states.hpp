#pragma once
// The persistent states of set-up: the private storage handle first, then each owner's loader
// in the fixed order (attachment registry, agent journal, conversation store, governance
// state). A loader takes its own copy of the storage root and registers its state (and anything
// its commands need) with the application. A stored file it cannot accept is the owner's to
// handle; a loader fails only where the start must stop (the governance state's built-in
// catalogue that does not parse).
#include "app/storage_open.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::app {

class AppHandle;
class CommandBodies;
class ManagedStates;
class TaskRuntime;

struct SetupContext {
  ManagedStates& states;
  CommandBodies& bodies;  // loaders register the bodies of their commands here
  AppHandle* app;
  TaskRuntime& runtime;
  std::filesystem::path storage_root;
};

struct StateLoader {
  std::string_view state;  // the registered name, for tests and diagnostics
  std::function<std::expected<void, std::string>(SetupContext&)> load;
};

// The loaders whose owners are built, in set-up order. Each owner adds its line here.
std::vector<StateLoader> persistent_state_loaders();

// The private storage as a managed state: the storage's open handles held for the whole run.
struct PrivateStorage {
  OpenedStorage opened;
};

// Registers `storage` as `PrivateStorage`, then runs every loader in order; the first loader that
// fails stops there with its text, which stops the start.
std::expected<void, std::string> load_persistent_states(SetupContext& context, OpenedStorage storage);

}  // namespace kavro::app
