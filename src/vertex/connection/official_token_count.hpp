#pragma once
// The official token count: the cloud service's own countTokens method for the contents a
// generate request would carry, with the model's tokenizer. It never sends inference and never
// changes a store; every call asks the service again.
//
// The request: POST "/v1/projects/{project}/locations/global/publishers/google/models/{model}:countTokens"
// on the global endpoint, with the bearer token and x-goog-user-project, a body {"contents": [...]}
// and 25 s for the whole exchange. The answer's body is read up to 65,537 bytes only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vertex/connection/cloud_connection.hpp"
#include "vertex/connection/history_contents.hpp"

namespace kavro::vertex {

inline constexpr std::chrono::milliseconds kCountTimeout{25'000};
inline constexpr std::size_t kCountBodyLimit = 65'536;

inline constexpr std::string_view kCountNotSent = "No se pudo contar contexto";
inline constexpr std::string_view kCountIncomplete = "Conteo incompleto";
inline constexpr std::string_view kCountInvalid = "Conteo inválido";
inline constexpr std::string_view kCountMissing = "Conteo oficial ausente";

// "Conteo oficial no disponible (HTTP {status}); no se envió inferencia"
std::string count_status_text(long status);

// "/v1/projects/{project}/locations/global/publishers/google/models/{model}:countTokens"
std::string count_request_target(std::string_view project, std::string_view model);

// The count, or one of: "Cliente no disponible", "No se pudo contar contexto", the status
// text, "Conteo incompleto", "Conteo inválido", "Conteo oficial ausente". `contents` is an
// array of content objects, sent as they are.
std::expected<std::uint64_t, std::string> count_official_tokens(CloudConnection& cloud, std::string_view access_token,
                                                                std::string_view model,
                                                                const nlohmann::json& contents,
                                                                const WrittenContents* written = nullptr);

// The same count under the caller's time limit. Nothing (limit reached) when the limit passes
// before the count ends; a count that ended first gives its own outcome.
std::optional<std::expected<std::uint64_t, std::string>> count_official_tokens_research(
    CloudConnection& cloud, std::string_view access_token, std::string_view model, const nlohmann::json& contents,
    std::chrono::milliseconds limit);

// The count read from a whole answer body (at most `kCountBodyLimit` bytes): "Conteo inválido"
// for a body that is not one JSON value, "Conteo oficial ausente" when `totalTokens` is not a
// non-negative integer.
std::expected<std::uint64_t, std::string> read_count_body(std::string_view body);

}  // namespace kavro::vertex
