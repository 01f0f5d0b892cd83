/*
 * Builds in memory a fixed two-message conversation, a request and its answer, in which only the
 * report's text and title vary.
 */
#include "e2e/report_chat.hpp"

#include "common/digest.hpp"

#include <nlohmann/json.hpp>

namespace kavro::testing {

records::Conversation report_chat(const std::string& report, const std::string& title) {
  using nlohmann::json;
  records::Conversation chat;
  // Each call gives the same id, so two of these chats seeded together would share it.
  chat.id = "r1";
  chat.name = "Informes";
  chat.model = "gemini-3.7-flash";
  chat.thinking = "LOW";
  chat.messages.emplace_back(json{{"role", "user"}, {"content", "Hazme un informe"}});
  // The digest is computed from the same `report` stored as the content, so the two agree for any
  // text, even an empty one.
  chat.messages.emplace_back(json{{"role", "assistant"},
                                  {"content", "Aquí tienes el informe anual."},
                                  {"artifact_content", report},
                                  {"generated_artifact",
                                   {{"status", "FILE_CREATED_AND_READBACK_VERIFIED"},
                                    {"sha256", common::sha256_hex(report)},
                                    {"title", title}}}});
  return chat;
}

}  // namespace kavro::testing
