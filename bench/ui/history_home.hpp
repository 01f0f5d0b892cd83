#pragma once
// A home with years of history, written straight into the store file in the form the program
// reads today: `chats` chats of 100 messages on average (from 10 to 190, the newest one 100),
// questions of a line or two and answers of a few hundred to a few thousand characters with code
// blocks, tables and lists. The same count gives the same bytes; 3,000 chats take about a second.
#include <cstdint>
#include <filesystem>
#include <string>

namespace kavro::bench::ui {

inline constexpr int kNewestChatMessages = 100;

struct HistoryHome {
  std::string newest_id;       // the newest chat, selected, first in the list
  std::string newest_name;
  std::string newest_last;     // a text that only the newest chat's last answer holds
  std::uint64_t messages = 0;  // in every chat
  std::uint64_t store_bytes = 0;
};

// Writes the store under `home` for the account `principal` of the cloud project `project`.
HistoryHome write_history_home(const std::filesystem::path& home, int chats, const std::string& principal,
                               const std::string& project);

// A word some answers hold, the newest chat's among them, in no question, chat name or answer of
// the fake cloud: the benchmark's search.
inline constexpr const char* kSearchedWord = "conciliación";

}  // namespace kavro::bench::ui
