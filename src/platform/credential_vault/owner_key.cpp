/*
 * Owns one heap buffer for a key and zeroes it on every release, with moves handing over the
 * buffer itself so that no second copy arises.
 */
#include "platform/credential_vault/owner_key.hpp"

#include <string.h>

#include <utility>

namespace kavro::platform {

OwnerKey::OwnerKey(std::string_view bytes)
    : bytes_(std::make_unique<char[]>(bytes.size() + 1)), size_(bytes.size()) {
  if (!bytes.empty()) ::memcpy(bytes_.get(), bytes.data(), bytes.size());
}

// Zeroing the source's size keeps its view() empty once its buffer is gone.
OwnerKey::OwnerKey(OwnerKey&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

OwnerKey& OwnerKey::operator=(OwnerKey&& other) noexcept {
  if (this != &other) {
    // Must come before the assignment below, which would free the old key without overwriting it.
    wipe();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

OwnerKey::~OwnerKey() { wipe(); }

void OwnerKey::wipe() {
  if (bytes_) ::explicit_bzero(bytes_.get(), size_);
  bytes_.reset();
  size_ = 0;
}

}  // namespace kavro::platform
