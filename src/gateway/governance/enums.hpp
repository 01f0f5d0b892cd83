#pragma once
// The gateway's closed vocabularies: providers, request tasks, policy gates, their reason
// codes and outcomes, and the data classes of a workspace. Each value is held as its ordinal
// (a byte, which may index tables of the program) and travels as its text, case-sensitive.
// Readers take the text as a JSON string or as an object whose only member is the text with
// the value null ({"ollama":null}); anything else is refused with the record reader's text
// ("unknown variant `Qwen`, expected one of `qwen`, `gemini`, ...").
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "records/enum.hpp"

namespace kavro::gateway {

KAVRO_ENUM(Provider, qwen, gemini, groq, deepseek, ollama, openai, anthropic);

KAVRO_ENUM(Task, CONVERSATION, WRITING, SUMMARY, TRANSLATION, EXTRACTION, DOCUMENT, REASONING, CODE, DEBUGGING,
           RESEARCH, PLANNING, MULTIMODAL, TOOLS, HIGH_RISK);

KAVRO_ENUM(Gate, WORKSPACE_POLICY, PROVIDER_CONNECTION, MODEL_AVAILABILITY, PROVIDER_PERMISSION, REGION, PRIVACY,
           CAPABILITY, REQUESTED_CAPABILITY, CONTEXT, PRICE, BUDGET, FREE_QUOTA, RATE_LIMIT, CONSENT);

KAVRO_ENUM(Code, ALLOWED, NATIVE_WORKSPACE_POLICY_REQUIRED, PROVIDER_NOT_AUTHENTICATED, MODEL_NOT_AVAILABLE_FOR_ACCOUNT,
           PROVIDER_NOT_AUTHORIZED, REGION_NOT_AUTHORIZED, PRIVACY_POLICY_MISMATCH, MODEL_METADATA_UNVERIFIED,
           REQUIRED_CAPABILITY_NOT_AUTHORIZED, CONTEXT_LIMIT, PRICING_SNAPSHOT_EXPIRED, PRICE_CURRENCY_UNKNOWN,
           PRICE_TIER_INPUT_LIMIT, PRICE_UNKNOWN, ZERO_REMOTE_TARIFF_REJECTED, COST_OVERFLOW, BUDGET_NOT_AUTHORIZED,
           PRICE_REQUIRED_FOR_BUDGET, ACCOUNT_FREE_QUOTA_NOT_PROVEN, ACCOUNT_RATE_LIMIT_UNKNOWN,
           INFERENCE_NOT_AUTHORIZED);

// The outcome of one gate.
KAVRO_ENUM(Status, PASS, FAIL, UNKNOWN, NOT_APPLICABLE);

// The data class of a workspace.
KAVRO_ENUM(Privacy, PUBLIC, PRIVATE, RESTRICTED);

inline constexpr std::size_t kProviderCount = 7;
inline constexpr std::size_t kTaskCount = 14;
inline constexpr std::size_t kGateCount = 14;

// Each value's text ("qwen", "HIGH_RISK", "PRICING_SNAPSHOT_EXPIRED", "NOT_APPLICABLE", ...).
std::string_view provider_name(Provider provider);
std::string_view task_name(Task task);
std::string_view gate_name(Gate gate);
std::string_view reason_code_name(Code code);
std::string_view check_status_name(Status status);
std::string_view privacy_name(Privacy privacy);

// What a task becomes when formatted into text: "Conversation", ..., "HighRisk".
std::string_view task_display_name(Task task);

// Appends the provider's text as a quoted JSON string.
void provider_write_json(Provider provider, std::string& out);

// The value whose text is exactly `text` (no case folding, no trimming), or the refusal
// "unknown variant `TEXT`, expected one of `...`" listing the texts in ordinal order.
std::expected<Provider, std::string> provider_from_name(std::string_view text);
std::expected<Task, std::string> task_from_name(std::string_view text);
std::expected<Privacy, std::string> privacy_from_name(std::string_view text);

}  // namespace kavro::gateway
