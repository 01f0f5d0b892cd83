/*
 * Builds a store from the default data with consent given and writes it as JSON under the given
 * home; the long-chat variant only supplies the conversations.
 */
#include "ui/long_chat_store.hpp"

#include <fstream>

#include "e2e/long_chat.hpp"
#include "vertex/connection/configured_identity.hpp"

namespace kavro::bench::ui {

namespace fs = std::filesystem;

void write_store(const fs::path& home, std::vector<vertex::Conversation> chats) {
  using namespace kavro::vertex;
  Data data = default_data(configured_identity());
  data.consent = true;
  data.conversations = std::move(chats);
  // Read from `data` because `chats` has been moved from; with no chats the default selection
  // stays.
  if (!data.conversations.empty()) data.selected = data.conversations.front().id;
  const fs::path folder = home / ".kavro" / "private-r8";
  fs::create_directories(folder);
  std::ofstream(folder / "gateway-r7.json", std::ios::binary) << store_to_json_text(data).value();
}

void write_long_chat(const fs::path& home) { write_store(home, {testing::long_chat()}); }

}  // namespace kavro::bench::ui
