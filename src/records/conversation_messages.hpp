#pragma once
// A conversation's messages, oldest first, with the revision that readers keeping text written
// from them check (see conversation_text_cache.hpp). Appending leaves the revision as it is: what
// was written for the first messages still holds. Every other change moves it on: removing,
// replacing or editing messages, assigning a whole list. The one change that leaves it as it is
// beside appending is a message's "status" member alone (set_status_only), which no reader of the
// kept text reads.
//
// Reading is that of a const vector. The revision is no part of the value: two lists of the same
// messages compare equal. A copy keeps the revision of what it copies (its kept text comes with
// it); an assignment moves it past both revisions, so text kept for the old list never holds for
// the new one.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "records/json_text_value.hpp"

namespace kavro::records {

class ConversationMessages {
 public:
  using List = std::vector<JsonTextValue>;
  using value_type = JsonTextValue;
  using size_type = List::size_type;
  using const_reference = const JsonTextValue&;
  using const_iterator = List::const_iterator;
  using iterator = const_iterator;

  ConversationMessages() = default;
  ConversationMessages(List messages) : list_(std::move(messages)) {}  // NOLINT(google-explicit-constructor)
  ConversationMessages(std::initializer_list<JsonTextValue> messages) : list_(messages) {}
  ConversationMessages(const ConversationMessages&) = default;
  ConversationMessages(ConversationMessages&& other) noexcept
      : list_(std::move(other.list_)), revision_(other.revision_), status_changes_(other.status_changes_) {
    other.list_.clear();
    ++other.revision_;
  }
  ConversationMessages& operator=(const ConversationMessages& other);
  ConversationMessages& operator=(ConversationMessages&& other) noexcept;
  ConversationMessages& operator=(List messages) noexcept;
  ConversationMessages& operator=(std::initializer_list<JsonTextValue> messages) { return *this = List(messages); }
  ~ConversationMessages() = default;

  // Reading.
  std::uint64_t revision() const noexcept { return revision_; }
  // How many status-only changes (set_status_only) this list has seen: with the revision and the
  // size, what tells a writer of the messages that they may have changed since it wrote them.
  std::uint64_t status_changes() const noexcept { return status_changes_; }
  const List& list() const noexcept { return list_; }
  std::span<const JsonTextValue> view() const noexcept { return list_; }
  operator std::span<const JsonTextValue>() const noexcept { return list_; }  // NOLINT(google-explicit-constructor)
  size_type size() const noexcept { return list_.size(); }
  bool empty() const noexcept { return list_.empty(); }
  const_iterator begin() const noexcept { return list_.begin(); }
  const_iterator end() const noexcept { return list_.end(); }
  const_iterator cbegin() const noexcept { return list_.cbegin(); }
  const_iterator cend() const noexcept { return list_.cend(); }
  auto rbegin() const noexcept { return list_.rbegin(); }
  auto rend() const noexcept { return list_.rend(); }
  const JsonTextValue& operator[](size_type i) const { return list_[i]; }
  const JsonTextValue& at(size_type i) const { return list_.at(i); }
  const JsonTextValue& front() const { return list_.front(); }
  const JsonTextValue& back() const { return list_.back(); }

  // Appending: the revision stays.
  void reserve(size_type n) { list_.reserve(n); }
  void push_back(const JsonTextValue& message) { list_.push_back(message); }
  void push_back(JsonTextValue&& message) { list_.push_back(std::move(message)); }
  template <class... Args>
  const JsonTextValue& emplace_back(Args&&... args) {
    return list_.emplace_back(std::forward<Args>(args)...);
  }

  // Changing the messages already there: the revision moves on.
  JsonTextValue& edit(size_type i) {
    ++revision_;
    return list_.at(i);
  }
  void pop_back() {
    ++revision_;
    list_.pop_back();
  }
  // The last message, taken off the end.
  JsonTextValue take_back() {
    JsonTextValue last = std::move(edit(list_.size() - 1));
    list_.pop_back();
    return last;
  }
  const_iterator insert(const_iterator at, JsonTextValue message) {
    ++revision_;
    return list_.insert(at, std::move(message));
  }
  const_iterator erase(const_iterator at) {
    ++revision_;
    return list_.erase(at);
  }
  const_iterator erase(const_iterator first, const_iterator last) {
    ++revision_;
    return list_.erase(first, last);
  }
  void clear() noexcept {
    ++revision_;
    list_.clear();
  }

  // Message `i`'s "status" member set to `status`, nothing else changed: the revision stays, as no
  // reader of the kept text reads the status.
  void set_status_only(size_type i, std::string_view status);

  friend bool operator==(const ConversationMessages& a, const ConversationMessages& b) { return a.list_ == b.list_; }

 private:
  List list_;
  std::uint64_t revision_ = 0;
  std::uint64_t status_changes_ = 0;
};

}  // namespace kavro::records
