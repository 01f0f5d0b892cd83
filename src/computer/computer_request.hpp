#pragma once
// One step of a computer-use conversation sent to the cloud model: the conversation, the
// model's built-in computer-use tool for a desktop and our own `open_application` function,
// posted to the global endpoint and, when the model is not there (404), to us-central1.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/http/http_client.hpp"
#include "computer/computer_error.hpp"

namespace kavro::computer {

inline constexpr std::string_view kComputerModel = "gemini-3.7-flash";
inline constexpr std::size_t kComputerAnswerLimit = 4'000'001;
inline constexpr std::chrono::milliseconds kComputerRequestTimeout{90'000};

struct ComputerRequestServices {
  // The bearer token of the person's application-default credentials, or the credential error.
  std::function<std::expected<std::string, std::string>()> access_token;
  // The shared client of model calls, or "CLIENT_ERROR".
  std::function<std::expected<std::shared_ptr<common::http::HttpClient>, std::string>()> client;
  std::string project;          // the service project named in the paths
  std::string global_base;      // the service's global endpoint
  std::string regional_base;    // its us-central1 endpoint
  // Once set, the request is abandoned (the application ends); may be null.
  std::shared_ptr<const std::atomic<bool>> stop;
};

// The request body: a copy of `contents` (with the screenshots nested in function responses
// moved beside them when `hoist_parts`), the two tools and the generation settings.
nlohmann::json computer_request_body(const nlohmann::json& contents, bool hoist_parts);

// Posts the body and answers the reply parsed as JSON, or the failure: the credential error,
// "CLIENT_ERROR", "Sin conexión con Google", "Respuesta incompleta", "Respuesta inválida" or
// "Google no aceptó la petición de control (HTTP n)" (Refused; RefusedForm for HTTP 400);
// "Detenido por ti" when abandoned.
std::expected<nlohmann::json, ComputerError> build_computer_request(const ComputerRequestServices& services,
                                                                    const nlohmann::json& contents, bool hoist_parts);

}  // namespace kavro::computer
