#pragma once
// A value behind a mutex that remembers when a holder left by an exception ("poisoned"), so
// every managed state can answer its busy code ("STATE_LOCK", "Estado ocupado", ...).
#include <exception>
#include <mutex>

namespace kavro::common {

template <typename T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() {
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    // True when an earlier holder left by an exception; the value may be half-changed.
    bool poisoned() const { return poisoned_at_entry_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner)
        : owner_(owner), guard_(owner->mutex_), poisoned_at_entry_(owner->poisoned_),
          exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> guard_;
    bool poisoned_at_entry_;
    int exceptions_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Lock lock() { return Lock(this); }

 private:
  std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;  // guarded by mutex_
};

}  // namespace kavro::common
