#include "host/consented_chat.hpp"

#include "records/conversation.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/connection/store_data.hpp"

namespace kavro::testing {

void write_consented_chat(const std::filesystem::path& home, const std::string& chat_id) {
  vertex::Data data = vertex::default_data(vertex::configured_identity());
  data.consent = true;
  records::Conversation chat;
  chat.id = chat_id;
  chat.name = "Chat";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  data.conversations.push_back(chat);
  std::filesystem::create_directories(home / ".kavro" / "private-r8");
  write_file(home / ".kavro" / "private-r8" / "gateway-r7.json", vertex::store_to_json_text(data).value());
  write_file(home / "adc.json",
             R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
}

void use_test_credentials(HostOptions& options) {
  options.environment["GOOGLE_APPLICATION_CREDENTIALS"] = (options.home / "adc.json").string();
}

}  // namespace kavro::testing
