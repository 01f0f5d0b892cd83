#pragma once
// A provider key in memory: one buffer, never copied implicitly, overwritten with zeros when
// it goes.
#include <cstddef>
#include <memory>
#include <string_view>

namespace kavro::platform {

class OwnerKey {
 public:
  OwnerKey() = default;
  explicit OwnerKey(std::string_view bytes);
  OwnerKey(const OwnerKey&) = delete;
  OwnerKey& operator=(const OwnerKey&) = delete;
  OwnerKey(OwnerKey&& other) noexcept;
  OwnerKey& operator=(OwnerKey&& other) noexcept;
  ~OwnerKey();

  std::string_view view() const { return {bytes_.get(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Overwrites the key with zeros and empties it.
  void wipe();

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace kavro::platform
