#include "gateway/router/classification_json.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace kavro::gateway::router {
namespace {

// The pieces of `Pieces` (an array of texts) joined into one constant text.
template <const auto& Pieces>
constexpr auto joined() {
  constexpr std::size_t size = [] {
    std::size_t total = 0;
    for (const std::string_view piece : Pieces) total += piece.size();
    return total;
  }();
  std::array<char, size> bytes{};
  std::size_t at = 0;
  for (const std::string_view piece : Pieces) {
    for (const char c : piece) bytes[at++] = c;
  }
  return bytes;
}

// The constant members with the keys around them: from the object's opening brace to the quote
// that opens `depth`'s value, and from the quote that closes `model`'s value to the one that
// opens `reason`'s.
constexpr std::string_view kHeadPieces[] = {
    R"({"benefit":")",        Classification::benefit,        R"(","classifier_reused":")",
    Classification::classifier_reused, R"(","decision_owner":")", Classification::decision_owner,
    R"(","depth":")"};
static_assert(!Classification::permissions_granted);
constexpr std::string_view kMiddlePieces[] = {
    R"(","permissions_granted":false,"policy":")", Classification::policy, R"(","pricing":")",
    Classification::pricing, R"(","provider_role":")", Classification::provider_role, R"(","reason":")"};
constexpr auto kHead = joined<kHeadPieces>();
constexpr auto kMiddle = joined<kMiddlePieces>();

}  // namespace

void write_json(const Classification& c, std::string& out) {
  // Every text is a PlainText, and the names of the enumerations and tasks are ASCII
  // identifiers: nothing to escape.
  out.append(kHead.data(), kHead.size());
  out.append(records::enum_name(c.depth));
  out.append(R"(","model":")");
  out.append(c.model);
  out.append(kMiddle.data(), kMiddle.size());
  out.append(c.reason);
  out.append(c.research ? R"(","research":true,"task":")" : R"(","research":false,"task":")");
  out.append(task_display_name(c.task));
  out.append(R"(","thinking":")");
  out.append(records::enum_name(c.thinking));
  out.append(R"("})");
}

nlohmann::json classification_object(const Classification& c) {
  nlohmann::json object(nlohmann::json::value_t::object);
  auto& members = object.get_ref<nlohmann::json::object_t&>();
  // The members in their keys' byte order, each placed last: no key is compared on the way.
  const auto add = [&members](std::string_view key, nlohmann::json value) {
    members.emplace_hint(members.end(), key, std::move(value));
  };
  add("benefit", c.benefit.view());
  add("classifier_reused", c.classifier_reused.view());
  add("decision_owner", c.decision_owner.view());
  add("depth", records::enum_name(c.depth));
  add("model", c.model.view());
  add("permissions_granted", c.permissions_granted);
  add("policy", c.policy.view());
  add("pricing", c.pricing.view());
  add("provider_role", c.provider_role.view());
  add("reason", c.reason.view());
  add("research", c.research);
  add("task", task_display_name(c.task));
  add("thinking", records::enum_name(c.thinking));
  return object;
}

}  // namespace kavro::gateway::router
