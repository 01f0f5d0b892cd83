/*
 * Converts the gateway's enumerations to their texts and back. The writers and the exact-match
 * readers both rest on the enumeration's own list of variants, so they cannot drift apart; the
 * display names of tasks come from a separate table indexed by ordinal.
 */
#include "gateway/governance/enums.hpp"

#include <array>

#include "records/read_errors.hpp"

namespace kavro::gateway {
namespace {

template <records::Enumeration E>
std::expected<E, std::string> from_name(std::string_view text) {
  // A text such as "Qwen" matches no variant, because case counts, and falls through to the
  // refusal, which lists the accepted texts.
  if (auto value = records::enum_from_name<E>(text)) return *value;
  return std::unexpected(records::unknown_variant(text, enum_info(std::type_identity<E>{}).variants));
}

// The order must follow Task: CODE has ordinal 7 and so takes the eighth entry, "Code". Dropping
// an entry still compiles and leaves an empty name at the end.
constexpr std::array<std::string_view, kTaskCount> kTaskDisplayNames = {
    "Conversation", "Writing",  "Summary",  "Translation", "Extraction", "Document", "Reasoning",
    "Code",         "Debugging", "Research", "Planning",    "Multimodal", "Tools",    "HighRisk",
};

}  // namespace

std::string_view provider_name(Provider provider) { return records::enum_name(provider); }
std::string_view task_name(Task task) { return records::enum_name(task); }
std::string_view gate_name(Gate gate) { return records::enum_name(gate); }
std::string_view reason_code_name(Code code) { return records::enum_name(code); }
std::string_view check_status_name(Status status) { return records::enum_name(status); }
std::string_view privacy_name(Privacy privacy) { return records::enum_name(privacy); }

std::string_view task_display_name(Task task) {
  const auto index = static_cast<std::size_t>(task);
  // A value cast from outside the enumeration gets an empty name instead of a read past the table.
  return index < kTaskDisplayNames.size() ? kTaskDisplayNames[index] : std::string_view{};
}

void provider_write_json(Provider provider, std::string& out) {
  // Provider texts are lower-case ASCII letters: nothing to escape.
  out.push_back('"');
  out.append(provider_name(provider));
  out.push_back('"');
}

std::expected<Provider, std::string> provider_from_name(std::string_view text) { return from_name<Provider>(text); }
std::expected<Task, std::string> task_from_name(std::string_view text) { return from_name<Task>(text); }
std::expected<Privacy, std::string> privacy_from_name(std::string_view text) { return from_name<Privacy>(text); }

}  // namespace kavro::gateway
