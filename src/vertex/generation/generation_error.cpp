#include "vertex/generation/generation_error.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/http/status_refusal.hpp"

namespace kavro::vertex {

bool generation_failure_passes(GenerationFailure failure) {
  return failure != GenerationFailure::Failed && failure != GenerationFailure::Stopped;
}

GenerationError generation_status_failure(long status) {
  using common::http::StatusRefusal;
  GenerationFailure code = GenerationFailure::Failed;
  std::string_view sentence;
  switch (common::http::status_refusal(status)) {
    case StatusRefusal::CredentialRejected:
      sentence = "Google rechazó ADC (HTTP 401). Reconecta tu cuenta.";
      break;
    case StatusRefusal::Forbidden:
      sentence = "Google denegó acceso al modelo o proyecto (HTTP 403).";
      break;
    case StatusRefusal::NotFound:
      sentence = "Modelo no disponible en este proyecto o región (HTTP 404). Selecciona otro modelo.";
      break;
    case StatusRefusal::RateLimited:
      code = GenerationFailure::RateLimited;
      sentence = "Cuota de Google temporalmente agotada (HTTP 429). Reintenta solo cuando lo decidas.";
      break;
    case StatusRefusal::BadRequest:
    case StatusRefusal::Unavailable:
    case StatusRefusal::Other:
      code = GenerationFailure::Refused;
      sentence = "Google rechazó la solicitud; no se reintentó.";
      break;
  }
  return {code, std::string(sentence) + " [HTTP " + std::to_string(status) + "]"};
}

std::string generation_status_text(long status) { return generation_status_failure(status).text; }

std::expected<nlohmann::json, std::string> with_failure_text(std::expected<nlohmann::json, GenerationError> result) {
  if (!result) return std::unexpected(std::move(result.error().text));
  return std::move(*result);
}

}  // namespace kavro::vertex
