#pragma once
// A chat whose answer delivered a report as a verified Markdown file, `title` ("Informe anual.md"
// unless given), holding `report`: the seed of the window tests that open, save or export a report.
#include "records/conversation.hpp"

#include <string>

namespace kavro::testing {

records::Conversation report_chat(const std::string& report, const std::string& title = "Informe anual.md");

}  // namespace kavro::testing
