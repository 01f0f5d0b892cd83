#include "history_import/ordered_reading.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kavro::history_import {
namespace {

using Converted = std::expected<ImportedChat, ImportFailure>;

// The conversion of one conversation read: its result once converted.
struct Slot {
  std::uint64_t bytes = 0;
  std::optional<Converted> result;
};

class Pipeline {
 public:
  explicit Pipeline(const OrderedReading& reading) : reading_(reading) {}

  // A converting thread: reads the next conversation, converts it, and goes on until the end,
  // a failure read or the stop.
  void convert_all() {
    for (;;) {
      // Held while reading: the slots are made in the order the conversations are read.
      std::unique_lock one_reader(read_mutex_);
      {
        std::unique_lock state(state_mutex_);
        changed_.wait(state, [&] { return stopped_ || ended_ || has_room(); });
        if (stopped_ || ended_) return;
      }
      auto element = read_next();
      Slot* slot = nullptr;
      {
        std::lock_guard state(state_mutex_);
        if (!element || !*element) {
          ended_ = true;
          if (!element) slots_.push_back(Slot{0, Converted(std::unexpected(element.error()))});
          changed_.notify_all();
          return;
        }
        slots_.push_back(Slot{(*element)->size(), std::nullopt});
        slot = &slots_.back();  // a deque's elements stay where they are as others come and go
        ahead_bytes_ += slot->bytes;
      }
      one_reader.unlock();
      Converted result = convert(**element);
      std::lock_guard state(state_mutex_);
      slot->result = std::move(result);
      changed_.notify_all();
    }
  }

  // The chats in order to `on_chat`, on the calling thread.
  std::expected<void, ImportFailure> hand_on() {
    for (;;) {
      std::optional<Converted> result;
      {
        std::unique_lock state(state_mutex_);
        changed_.wait(state, [&] { return (!slots_.empty() && slots_.front().result) || (ended_ && slots_.empty()); });
        if (slots_.empty()) return {};
        result = std::move(slots_.front().result);
        ahead_bytes_ -= slots_.front().bytes;
        slots_.pop_front();
        changed_.notify_all();
      }
      if (!*result) return std::unexpected(result->error());
      if (!reading_.on_chat(std::move(**result))) return {};
    }
  }

  // Stops the converting threads (each ends the conversion it is in).
  void stop() {
    std::lock_guard state(state_mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  // After the threads ended: the chats converted and not handed on.
  void drop_rest() {
    for (Slot& slot : slots_) {
      if (slot.result && *slot.result && reading_.on_dropped) reading_.on_dropped(std::move(**slot.result));
    }
    slots_.clear();
  }

 private:
  bool has_room() const { return slots_.empty() || (slots_.size() < kReadAhead && ahead_bytes_ < kReadAheadBytes); }

  std::expected<std::optional<std::string>, ImportFailure> read_next() {
    try {
      return reading_.next();
    } catch (...) {
      return std::unexpected(ImportFailure::Unreadable);
    }
  }
  Converted convert(std::string& text) {
    try {
      return reading_.convert(text);
    } catch (...) {  // nothing thrown may leave a thread of its own
      return std::unexpected(ImportFailure::Unreadable);
    }
  }

  const OrderedReading& reading_;
  std::mutex read_mutex_;   // one reader of the stream at a time; taken before state_mutex_
  std::mutex state_mutex_;  // guards the slots, the bytes ahead and the two ends below
  std::condition_variable changed_;
  std::deque<Slot> slots_;  // the conversations read and not yet handed on, in order
  std::uint64_t ahead_bytes_ = 0;
  bool ended_ = false;    // the last conversation (or a failure) was read
  bool stopped_ = false;  // the hand-on ended first
};

std::expected<void, ImportFailure> read_one_after_another(const OrderedReading& reading) {
  for (;;) {
    auto element = reading.next();
    if (!element) return std::unexpected(element.error());
    if (!*element) return {};
    auto chat = reading.convert(**element);
    if (!chat) return std::unexpected(chat.error());
    if (!reading.on_chat(std::move(*chat))) return {};
  }
}

}  // namespace

std::expected<void, ImportFailure> read_in_order(const OrderedReading& reading, std::size_t threads) {
  if (threads == 0) return read_one_after_another(reading);
  Pipeline pipeline(reading);
  std::vector<std::jthread> converting;
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      converting.emplace_back([&pipeline] { pipeline.convert_all(); });
    } catch (const std::system_error&) {
      break;  // fewer threads than asked: those started do the work
    }
  }
  if (converting.empty()) return read_one_after_another(reading);
  auto handed = pipeline.hand_on();
  pipeline.stop();
  converting.clear();  // joined
  pipeline.drop_rest();
  return handed;
}

std::size_t conversion_threads() {
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(processors - 1, 1, 4);
}

}  // namespace kavro::history_import
