/*
 * Builds on disk the home folder that a chat turn needs: a store serialized from default data with
 * consent switched on and one conversation added, and a credentials file beside it. The
 * environment variable is set in a separate step, on options whose home must be the folder that
 * was written.
 */
#include "host/consented_chat.hpp"

#include "records/conversation.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

namespace kavro::testing {

std::filesystem::path consented_store_file(const std::filesystem::path& home) {
  return home / ".kavro" / "private-r8" / "gateway-r7.json";
}

void write_consented_chat(const std::filesystem::path& home, const std::string& chat_id,
                          const std::vector<nlohmann::json>& messages) {
  vertex::Data data = vertex::default_data(vertex::configured_identity());
  data.consent = true;
  records::Conversation chat;
  chat.id = chat_id;
  chat.name = "Chat";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  for (const nlohmann::json& message : messages) chat.messages.emplace_back(message);
  data.conversations.push_back(chat);
  // Creates both levels, .kavro and private-r8, when the home is new.
  std::filesystem::create_directories(consented_store_file(home).parent_path());
  // value() throws when the store cannot be serialized, so the test stops here.
  write_file(consented_store_file(home), vertex::store_to_json_text(data).value());
  write_file(home / "adc.json",
             R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
}

void use_test_credentials(HostOptions& options) {
  options.environment["GOOGLE_APPLICATION_CREDENTIALS"] = (options.home / "adc.json").string();
}

}  // namespace kavro::testing
