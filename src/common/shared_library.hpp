#pragma once
// A shared library opened while the program runs, for one that only some runs need: its
// functions are looked up by name into a table of the caller's. Header-only, so a target that
// uses it needs only the dynamic loader (${CMAKE_DL_LIBS}).
#include <dlfcn.h>

#include <optional>
#include <type_traits>

namespace kavro::common {

class SharedLibrary {
 public:
  // The library under `name` (a soname), or nothing when it cannot be opened. It stays open for
  // the rest of the process unless `close` is called.
  static std::optional<SharedLibrary> open(const char* name) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::nullopt;
    return SharedLibrary(handle);
  }

  // `slot` set to the function `name`; a name the library lacks leaves it null and the library
  // incomplete.
  template <typename Function>
  void bind(Function& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<Function>>(dlsym(handle_, name));
    complete_ = complete_ && slot != nullptr;
  }

  // Whether every bound name was found.
  bool complete() const { return complete_; }

  // For a library found incomplete, none of whose functions will be called.
  void close() { dlclose(handle_); }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}

  void* handle_;
  bool complete_ = true;
};

}  // namespace kavro::common
