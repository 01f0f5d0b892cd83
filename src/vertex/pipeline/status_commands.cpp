/*
 * Answers two polls from the store under its lock: a chat's token figures and the ids of running
 * chats. For the figures it walks the chat's messages twice, backwards to find the latest usage
 * object and then forwards to add up each message's tokens on top of the compaction's. The sum
 * reads stored text directly where a message has it, and must give the same count as the tree
 * reading. Results are copies, so they stay valid after the lock is released.
 */
#include "vertex/pipeline/status_commands.hpp"

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "records/json_text_members.hpp"
#include "records/json_value.hpp"
#include "records/record_table.hpp"

namespace kavro::vertex::pipeline {
namespace {

using nlohmann::json;

// The value when it is a JSON integer that is not negative.
std::optional<std::uint64_t> whole_count(const json& value) {
  // Unsigned goes first because the library also counts it as an integer, and a value above the
  // signed maximum would turn negative if read as signed. A float such as 12.0 passes neither test
  // and gives no count.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// The two counts are alternatives and never added: 900 in `turn_total_tokens` beside 700 in
// `usage` gives 900. A negative or non-integer first value falls through to `usage`, and a message
// with neither counts as 0.
std::uint64_t message_tokens(const json& message) {
  if (!message.is_object()) return 0;
  if (const auto total = message.find("turn_total_tokens"); total != message.end()) {
    if (auto count = whole_count(*total)) return *count;
  }
  if (const auto usage = message.find("usage"); usage != message.end() && usage->is_object()) {
    if (const auto total = usage->find("totalTokenCount"); total != usage->end()) {
      if (auto count = whole_count(*total)) return *count;
    }
  }
  return 0;
}

// The same read from the message's stored text where it has one, so that no tree is kept for it.
std::uint64_t message_tokens(const records::JsonTextValue& message) {
  const auto text = message.text();
  // Without stored text the tree is read by the overload above, so a change to the order of
  // preference has to be made in both.
  if (!text) return message_tokens(message.get());
  static constexpr std::string_view kKeys[] = {"turn_total_tokens", "usage"};
  static constexpr std::string_view kUsageKeys[] = {"totalTokenCount"};
  const auto count_of = [](std::string_view raw) -> std::optional<std::uint64_t> {
    if (raw.empty()) return std::nullopt;
    const auto value = records::json_value_from_text(raw);
    return value ? whole_count(*value) : std::nullopt;
  };
  // The results follow the order of the keys: `values[0]` belongs to `turn_total_tokens` and
  // `values[1]` to `usage`.
  std::string_view values[2];
  if (!records::object_member_texts(*text, kKeys, values)) return 0;
  if (auto count = count_of(values[0])) return *count;
  std::string_view total[1];
  if (records::object_member_texts(values[1], kUsageKeys, total)) {
    if (auto count = count_of(total[0])) return *count;
  }
  return 0;
}

}  // namespace

const records::RecordTable& record_table(std::type_identity<ContextFigures>) {
  using namespace records;
  // Built on the first call and shared by later ones, so the returned reference stays valid.
  static const RecordTable table("ContextFigures", refuse_undeclared, {
      required<&ContextFigures::accumulated>("accumulated"),
      required<&ContextFigures::active_tokens>("active_tokens"),
      required<&ContextFigures::compacted_messages>("compacted_messages"),
      required<&ContextFigures::count_source>("count_source"),
      required<&ContextFigures::last_usage>("last_usage"),
      required<&ContextFigures::model_context_limit>("model_context_limit"),
      required<&ContextFigures::model_context_limit_status>("model_context_limit_status"),
      required<&ContextFigures::original_messages>("original_messages"),
      required<&ContextFigures::output_reserve>("output_reserve"),
      required<&ContextFigures::owner_target>("owner_target"),
      required<&ContextFigures::safe_threshold>("safe_threshold"),
      required<&ContextFigures::summary_hash>("summary_hash"),
  });
  return table;
}

std::expected<ContextFigures, std::string> vertex_context(VertexState& state, std::string_view id) {
  auto store = state.lock();
  if (store.poisoned()) return std::unexpected(std::string(kStateBusyText));
  for (const records::Conversation& chat : store->data.conversations) {
    if (chat.id != id) continue;
    json last_usage;
    // Going from the newest message back, the walk stops at the first `usage` that is an object; a
    // null or other value there is passed over for an older one.
    for (auto it = chat.messages.rbegin(); it != chat.messages.rend(); ++it) {
      const json& message = it->get();
      if (!message.is_object()) continue;
      if (const auto usage = message.find("usage"); usage != message.end() && usage->is_object()) {
        last_usage = *usage;
        break;
      }
    }
    // A sum that would pass the largest count stays there.
    std::uint64_t accumulated = chat.compaction_tokens;
    for (const records::JsonTextValue& message : chat.messages) {
      const std::uint64_t tokens = message_tokens(message);
      // The room left is compared before adding, since unsigned addition would wrap to a small
      // number. With 5 left below the maximum, 10 tokens give the maximum, while 5 still add
      // exactly.
      accumulated = tokens > UINT64_MAX - accumulated ? UINT64_MAX : accumulated + tokens;
    }
    // Fields not named here keep the defaults of the struct, which hold the fixed limits and the
    // count's source.
    return ContextFigures{.accumulated = accumulated,
                          .active_tokens = chat.context_tokens,
                          .compacted_messages = chat.compacted,
                          .last_usage = std::move(last_usage),
                          .original_messages = static_cast<std::uint64_t>(chat.messages.size()),
                          .summary_hash = chat.summary_hash};
  }
  return std::unexpected(std::string(kConversationMissing));
}

std::expected<std::vector<std::string>, std::string> vertex_running(VertexState& state) {
  auto store = state.lock();
  if (store.poisoned()) return std::unexpected(std::string(kStateBusyText));
  std::vector<std::string> ids;
  // Being a key of `running` is what counts; the flag stored beside the id is not read.
  for (const auto& [id, flag] : store->running) ids.push_back(id);
  return ids;
}

}  // namespace kavro::vertex::pipeline
