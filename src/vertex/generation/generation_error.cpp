/*
 * Maps failures to codes and Spanish sentences, and maps stored sentences back to codes. Both
 * directions use the same status table and the same suffix opening, so what
 * generation_status_failure writes, stored_generation_failure can recognise. Changing a sentence
 * therefore also changes how texts already stored are read: an old wording no longer matches and
 * counts as Failed.
 */
#include "vertex/generation/generation_error.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/http/status_refusal.hpp"
#include "vertex/generation/cancellation.hpp"
#include "vertex/generation/plain_generation.hpp"
#include "vertex/generation/stream_reader.hpp"

namespace kavro::vertex {

// Written as an exclusion, so a kind added to the enum counts as repeatable unless it is named
// here.
bool generation_failure_passes(GenerationFailure failure) {
  return failure != GenerationFailure::Failed && failure != GenerationFailure::Stopped;
}

namespace {

using common::http::StatusRefusal;

// The sentence is a view, so it must point at text with static lifetime, as the literals and
// constants used here do.
struct StatusSentence {
  GenerationFailure code;
  std::string_view sentence;
};

StatusSentence status_sentence(StatusRefusal refusal) {
  switch (refusal) {
    case StatusRefusal::CredentialRejected:
      return {GenerationFailure::Failed, "Google rechazó ADC (HTTP 401). Reconecta tu cuenta."};
    case StatusRefusal::Forbidden:
      return {GenerationFailure::Failed, "Google denegó acceso al modelo o proyecto (HTTP 403)."};
    case StatusRefusal::NotFound:
      return {GenerationFailure::Failed,
              "Modelo no disponible en este proyecto o región (HTTP 404). Selecciona otro modelo."};
    case StatusRefusal::RateLimited:
      return {GenerationFailure::RateLimited,
              "Cuota de Google temporalmente agotada (HTTP 429). Reintenta solo cuando lo decidas."};
    case StatusRefusal::BadRequest:
    case StatusRefusal::Unavailable:
    case StatusRefusal::Other:
      break;
  }
  // BadRequest, Unavailable and Other share this sentence, so looking up Other alone recognises
  // the stored texts of all three.
  return {GenerationFailure::Refused, "Google rechazó la solicitud; no se reintentó."};
}

constexpr std::string_view kStatusOpen = " [HTTP ";

// Every refusal kind once: the sentences a stored status text may begin with.
constexpr StatusRefusal kRefusals[] = {StatusRefusal::CredentialRejected, StatusRefusal::Forbidden,
                                       StatusRefusal::NotFound, StatusRefusal::RateLimited, StatusRefusal::Other};

// The texts written whole, with their codes.
constexpr StatusSentence kWholeTexts[] = {
    {GenerationFailure::Ambiguous, kConnectionAmbiguous},
    {GenerationFailure::Interrupted, kStreamInterrupted},
    {GenerationFailure::ServiceError, kStreamServiceError},
    {GenerationFailure::Incomplete, kStreamIncomplete},
    {GenerationFailure::Stopped, kStoppedBeforeSending},
    {GenerationFailure::Stopped, kStoppedWhileWaiting},
    {GenerationFailure::Stopped, kStoppedBetweenChunks},
};

}  // namespace

// For 429 the text is the quota sentence followed by " [HTTP 429]", with the code RateLimited.
GenerationError generation_status_failure(long status) {
  const StatusSentence found = status_sentence(common::http::status_refusal(status));
  return {found.code, std::string(found.sentence) + std::string(kStatusOpen) + std::to_string(status) + "]"};
}

GenerationFailure stored_generation_failure(std::string_view text) {
  // Each text as the first attempt writes it, and as retried_failure_text rewords it.
  const auto written = [text](std::string_view sentence) {
    return text == sentence || text == retried_failure_text(std::string(sentence));
  };
  // The suffix opening must follow the sentence directly; the sentence alone does not match. The
  // number after it is not read, since the sentence already decides the code.
  const auto begins = [text](std::string_view sentence) {
    for (const std::string& form : {std::string(sentence), retried_failure_text(std::string(sentence))}) {
      if (text.starts_with(form) && text.substr(form.size()).starts_with(kStatusOpen)) return true;
    }
    return false;
  };
  // These texts carry no status suffix, so they are compared whole, and a single extra character
  // prevents a match.
  for (const StatusSentence& whole : kWholeTexts) {
    if (written(whole.sentence)) return whole.code;
  }
  for (StatusRefusal refusal : kRefusals) {
    if (const StatusSentence found = status_sentence(refusal); begins(found.sentence)) return found.code;
  }
  // An unknown or empty text lands here, and generation_failure_passes then answers that a repeat
  // is not worthwhile.
  return GenerationFailure::Failed;
}

std::string generation_status_text(long status) { return generation_status_failure(status).text; }

// Takes the result by value so that the text or the JSON can be moved out instead of copied.
std::expected<nlohmann::json, std::string> with_failure_text(std::expected<nlohmann::json, GenerationError> result) {
  if (!result) return std::unexpected(std::move(result.error().text));
  return std::move(*result);
}

}  // namespace kavro::vertex
