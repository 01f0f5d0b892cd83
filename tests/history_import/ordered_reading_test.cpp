// Conversations converted on several threads come out in the export's order: a failure ends the
// reading at its place, a stop drops what was converted ahead, and no more than the read-ahead is
// ever held.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history_import/ordered_reading.hpp"

namespace kavro::history_import {
namespace {

struct OrderCase {
  const char* name;
  std::size_t threads;
  std::size_t elements;
  std::optional<std::size_t> read_fails_at;     // next() fails at this element
  std::optional<std::size_t> convert_fails_at;  // convert() fails for this element
  std::optional<std::size_t> stop_after;        // on_chat answers false at this element
  std::vector<std::string> handed;              // what on_chat gets, in order
  std::optional<ImportFailure> failure;
};

std::vector<std::string> names(std::size_t from, std::size_t to) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < to; ++i) out.push_back("c" + std::to_string(i));
  return out;
}

TEST(OrderedReading, HandsChatsOnInOrderAndEndsAtTheFirstFailureOrStop) {
  const std::vector<OrderCase> cases = {
      {"every chat in order, four threads", 4, 200, {}, {}, {}, names(0, 200), {}},
      {"every chat in order, one after another", 0, 50, {}, {}, {}, names(0, 50), {}},
      {"an empty export", 4, 0, {}, {}, {}, {}, {}},
      {"a text that cannot be read ends there", 4, 100, 37, {}, {}, names(0, 37), ImportFailure::CutOff},
      {"a chat that does not convert ends there", 3, 100, {}, 61, {}, names(0, 61), ImportFailure::OtherShape},
      {"the first chat failing hands nothing on", 4, 100, {}, 0, {}, {}, ImportFailure::OtherShape},
      {"a stop keeps the chats before it", 4, 100, {}, {}, 20, names(0, 21), {}},
      {"a stop one after another", 0, 100, {}, {}, 20, names(0, 21), {}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t read = 0;  // next() is called by one thread at a time
    std::atomic<int> converted{0};
    std::vector<std::string> handed;
    std::mutex dropped_mutex;
    std::vector<std::string> dropped;
    OrderedReading reading{
        .next = [&]() -> std::expected<std::optional<std::string>, ImportFailure> {
          if (c.read_fails_at && read == *c.read_fails_at) return std::unexpected(ImportFailure::CutOff);
          if (read == c.elements) return std::nullopt;
          return std::optional<std::string>(std::to_string(read++));
        },
        .convert = [&](std::string& text) -> std::expected<ImportedChat, ImportFailure> {
          const std::size_t index = std::stoul(text);
          // Later chats finish first now and then, so that order is the pipeline's doing.
          if (index % 7 == 0) std::this_thread::yield();
          ++converted;
          if (c.convert_fails_at && index == *c.convert_fails_at) return std::unexpected(ImportFailure::OtherShape);
          ImportedChat chat;
          chat.conversation.id = "c" + text;
          return chat;
        },
        .on_chat = [&](ImportedChat&& chat) {
          handed.push_back(chat.conversation.id);
          return !(c.stop_after && handed.size() == *c.stop_after + 1);
        },
        .on_dropped = [&](ImportedChat&& chat) {
          std::lock_guard lock(dropped_mutex);
          dropped.push_back(chat.conversation.id);
        },
    };
    auto result = read_in_order(reading, c.threads);
    EXPECT_EQ(handed, c.handed);
    if (c.failure) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.failure);
    } else {
      EXPECT_TRUE(result.has_value());
    }
    // Every chat converted successfully was either handed on or dropped, never both, and never
    // more than the read-ahead past the last one handed on.
    int failed_conversions = c.convert_fails_at && *c.convert_fails_at < read ? 1 : 0;
    EXPECT_EQ(static_cast<std::size_t>(converted.load() - failed_conversions), handed.size() + dropped.size());
    for (const std::string& id : dropped) EXPECT_EQ(std::find(handed.begin(), handed.end(), id), handed.end()) << id;
    EXPECT_LE(dropped.size(), kReadAhead);
  }
}

TEST(OrderedReading, ReadsNoFurtherAheadThanItsWindow) {
  struct WindowCase {
    const char* name;
    std::size_t bytes;  // of each conversation
    std::size_t total;  // conversations
    std::size_t most;   // conversations read and not yet taken
  };
  // Besides the window: the one being taken, and the one a reader holds as it waits for room.
  const std::vector<WindowCase> cases = {
      {"small conversations: bounded by their count", 16, 2 * kReadAhead + 40, kReadAhead + 2},
      {"large ones: bounded by their bytes", 1 << 20, 80, kReadAheadBytes / (1 << 20) + 2},
      {"one larger than the whole window is still read", kReadAheadBytes + 1, 6, 2},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t total = c.total;
    std::size_t read = 0;
    std::size_t most_ahead = 0;
    std::size_t taken = 0;
    std::mutex counts;  // guards read's view against on_chat's
    OrderedReading reading{
        .next = [&]() -> std::expected<std::optional<std::string>, ImportFailure> {
          std::lock_guard lock(counts);
          if (read == total) return std::nullopt;
          ++read;
          most_ahead = std::max(most_ahead, read - taken);
          return std::optional<std::string>(std::string(c.bytes, 'x'));
        },
        .convert = [](std::string&) -> std::expected<ImportedChat, ImportFailure> { return ImportedChat{}; },
        .on_chat = [&](ImportedChat&&) {
          std::lock_guard lock(counts);
          ++taken;
          return true;
        },
        .on_dropped = {},
    };
    ASSERT_TRUE(read_in_order(reading, 4).has_value());
    EXPECT_EQ(taken, total);
    EXPECT_LE(most_ahead, c.most);
  }
}

}  // namespace
}  // namespace kavro::history_import
