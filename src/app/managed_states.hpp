#pragma once
// The managed states of the application: one value per type for the whole run, registered
// once (a second registration of the same type is refused) and shared by reference with every
// command and thread that asks for its type.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace kavro::app {

class ManagedStates {
 public:
  // Registers `state` under its type and a name ("BrowserState", …); false when the type or
  // the name is registered already.
  template <typename T>
  bool add(std::string_view name, std::shared_ptr<T> state) {
    return add_erased(std::type_index(typeid(T)), name, std::static_pointer_cast<void>(std::move(state)));
  }

  // The state of type T, or null when none was registered.
  template <typename T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(get_erased(std::type_index(typeid(T))));
  }

  bool has(std::string_view name) const;
  // Names in registration order.
  std::vector<std::string> names() const;

 private:
  bool add_erased(std::type_index type, std::string_view name, std::shared_ptr<void> state);
  std::shared_ptr<void> get_erased(std::type_index type) const;

  struct Entry {
    std::type_index type;
    std::string name;
    std::shared_ptr<void> state;
  };
  // Guards `entries_`: written during start-up on the main thread, read by commands, tasks and
  // the supervisor thread. Held only to find or append an entry.
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace kavro::app
