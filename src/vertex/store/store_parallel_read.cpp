#include "vertex/store/store_parallel_read.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "records/conversation_versions.hpp"
#include "records/json_reader.hpp"
#include "records/record.hpp"

namespace kavro::vertex {
namespace {

constexpr std::string_view kChatsMember = "conversations";
// Levels around a chat: the store's object and the chats' array.
constexpr int kLevelsAroundAChat = 2;

// Where the chats' array stands in the store's text, and each chat's text in it.
struct ChatPlaces {
  std::size_t array_begin = 0;  // its "["
  std::size_t array_end = 0;    // past its "]"
  std::vector<std::string_view> chats;
};

// Each chat's text, found by checking each value as a reader skips it; nothing when the text is
// not an object naming its chats once, as an array.
std::optional<ChatPlaces> chat_places(std::string_view text) {
  records::JsonReader reader(text);
  ChatPlaces places;
  bool found = false;
  bool first = true;
  bool has = false;
  std::string_view key;
  if (!reader.begin_object("a store")) return std::nullopt;
  for (;;) {
    if (!reader.next_key(first, has, key)) return std::nullopt;
    if (!has) break;
    const bool chats = key == kChatsMember;
    if (!reader.object_colon()) return std::nullopt;
    if (!chats) {
      if (!reader.skip_value()) return std::nullopt;
      continue;
    }
    if (found || reader.peek() != '[') return std::nullopt;
    found = true;
    places.array_begin = reader.index();
    if (!reader.begin_array("a list")) return std::nullopt;
    bool first_chat = true;
    bool more = false;
    for (;;) {
      if (!reader.next_element(first_chat, more)) return std::nullopt;
      if (!more) break;
      reader.peek();
      const std::size_t begin = reader.index();
      if (!reader.skip_value()) return std::nullopt;
      places.chats.push_back(text.substr(begin, reader.index() - begin));
    }
    if (!reader.end_array()) return std::nullopt;
    places.array_end = reader.index();
  }
  if (!reader.end_object() || !reader.finish() || !found) return std::nullopt;
  return places;
}

}  // namespace

std::optional<Data> store_read_in_parallel(std::string_view text, unsigned threads) {
  const auto places = chat_places(text);
  if (!places) return std::nullopt;
  std::string rest;
  rest.reserve(text.size() - (places->array_end - places->array_begin) + 2);
  rest.append(text.substr(0, places->array_begin)).append("[]").append(text.substr(places->array_end));
  auto data = records::from_json_text<Data>(rest);
  if (!data) return std::nullopt;

  const std::vector<std::string_view>& chats = places->chats;
  std::vector<Conversation> read(chats.size());
  std::atomic<bool> failed = false;
  // Each thread reads a run of chats of about the same number of bytes.
  const std::size_t total = places->array_end - places->array_begin;
  const std::size_t share = total / threads + 1;
  auto read_run = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && !failed.load(std::memory_order_relaxed); ++i) {
      auto chat = records::from_json_text<Conversation>(chats[i], records::Nesting{kLevelsAroundAChat});
      if (!chat || !records::settle_conversation_versions(*chat)) {
        failed = true;
        return;
      }
      read[i] = std::move(*chat);
    }
  };
  std::vector<std::jthread> workers;
  std::size_t from = 0;
  while (from < chats.size()) {
    std::size_t to = from;
    std::size_t bytes = 0;
    while (to < chats.size() && (bytes < share || to == from)) bytes += chats[to++].size();
    if (to == chats.size()) {
      read_run(from, to);  // the last run on this thread
    } else {
      workers.emplace_back(read_run, from, to);
    }
    from = to;
  }
  workers.clear();  // joined
  if (failed) return std::nullopt;
  data->conversations = std::move(read);
  return std::move(*data);
}

}  // namespace kavro::vertex
