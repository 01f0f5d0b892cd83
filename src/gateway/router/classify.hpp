#pragma once
// The request classifiers: how much effort a text deserves, decided before any model is
// called. Both are pure functions of their inputs, take no lock, touch no state and never
// fail; they run on the caller's thread for every chat message and gateway request.
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "gateway/governance/enums.hpp"
#include "gateway/router/plain_text.hpp"
#include "records/enum.hpp"
#include "records/gemini_model.hpp"
#include "records/thinking_level.hpp"

namespace kavro::gateway {

// The task of a text by ordered keyword lists, sought as plain substrings of its Unicode
// lower case: HIGH_RISK, TOOLS, MULTIMODAL, DEBUGGING, CODE, PLANNING, RESEARCH, EXTRACTION,
// DOCUMENT, SUMMARY, TRANSLATION, REASONING, WRITING; CONVERSATION when none matches.
Task classify_task_keywords(std::string_view text);

// True when the already lower-cased text holds a word about images, drawings or video.
bool contains_media_words(std::string_view lowered);

namespace router {

KAVRO_ENUM(Depth, DIRECT, CONVERSATION, DETAILED, ADVANCED, DEEP_RESEARCH);

// The thinking level of a turn, written as records/thinking_level.hpp spells it.
enum class Thinking : std::uint8_t { MINIMAL, LOW, MEDIUM, HIGH };
inline const records::EnumInfo& enum_info(std::type_identity<Thinking>) {
  static constexpr std::string_view names[] = {records::thinking_level::kMinimal, records::thinking_level::kLow,
                                               records::thinking_level::kMedium, records::thinking_level::kHigh};
  static constexpr records::EnumInfo info{"Thinking", names};
  return info;
}

// The constant members of every classification object.
inline constexpr std::string_view kRouterPolicy = "kavro-desktop-native-router-r8-v1";
inline constexpr std::string_view kClassifierReused = "gateway::router::classify";
inline constexpr std::string_view kDecisionOwner = "KAVRO_NATIVE_RUNTIME";
inline constexpr std::string_view kProviderRole = "INFERENCE_ONLY";
inline constexpr std::string_view kPricing = "QUALITATIVE_POLICY_NO_FABRICATED_PRICE";
inline constexpr std::string_view kBenefit =
    "Capacidad proporcional a la tarea; sin garantía de menor precio o mejor modelo absoluto.";

// The cloud models a chat turn runs on.
inline constexpr std::string_view kModelFlashLite = records::gemini_model::kFlashLite;
inline constexpr std::string_view kModelFlash = records::gemini_model::kFlash;
inline constexpr std::string_view kModelPro = records::gemini_model::kPro;

// The classification of one chat message: the thirteen members of its JSON object, in its keys'
// byte order. Seven are the same for every message and stand as constants of the type; every
// text is a constant of the program that JSON holds as it stands.
struct Classification {
  static constexpr PlainText benefit = kBenefit;
  static constexpr PlainText classifier_reused = kClassifierReused;
  static constexpr PlainText decision_owner = kDecisionOwner;
  Depth depth = Depth::DIRECT;
  PlainText model = "";
  static constexpr bool permissions_granted = false;
  static constexpr PlainText policy = kRouterPolicy;
  static constexpr PlainText pricing = kPricing;
  static constexpr PlainText provider_role = kProviderRole;
  PlainText reason = "";  // one of six Spanish sentences
  bool research = false;    // the turn may research the web
  Task task = Task::CONVERSATION;
  Thinking thinking = Thinking::MINIMAL;

  bool operator==(const Classification&) const = default;
};

// Decides depth, thinking level, cloud model and web research for `text`, given the chat's
// attachment count and the conversation's stored context token count. Its JSON forms are in
// gateway/router/classification_json.hpp.
Classification classify(std::string_view text, std::uint64_t attachments, std::uint64_t context_tokens);

// The same decision for a caller that holds `text` lower-cased already (`lowered` is
// common::lower_case_unicode(text)).
Classification classify(std::string_view text, std::string_view lowered, std::uint64_t attachments,
                        std::uint64_t context_tokens);

}  // namespace router
}  // namespace kavro::gateway
