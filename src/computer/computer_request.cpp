/*
 * Turns the conversation into one generateContent request and posts it to at most two endpoints,
 * one after the other. build_computer_request gets the token, the serialised body and the client
 * before the first post, then reuses the token and body for both tries. computer_request_body
 * works on a copy, so the caller's conversation keeps its nested screenshots whichever form is
 * sent.
 */
#include "computer/computer_request.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "computer/computer_texts.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::computer {
namespace {

using nlohmann::json;

constexpr std::string_view kOpenApplicationDescription =
    "Abre un programa del escritorio de Linux por su nombre, como aparece en el lanzador de aplicaciones (por ejemplo "
    "«Editor de texto», «Archivos», «LibreOffice Calc», «Terminal»).";

// The model's call comes back under this exact name and reaches action_from_call through
// handle_call, so a new name here must be accepted there as well.
json open_application_declaration() {
  return {{"name", "open_application"},
          {"description", kOpenApplicationDescription},
          {"parameters",
           {{"type", "OBJECT"}, {"properties", {{"name", {{"type", "STRING"}}}}}, {"required", json::array({"name"})}}}};
}

// Within a turn, [response A, response B with an image] becomes [A, B, image]: images go after all
// existing parts, in their order.
void hoist_screenshots(json& contents) {
  if (!contents.is_array()) return;
  for (json& turn : contents) {
    if (!turn.is_object()) continue;
    json& parts = turn["parts"];  // a turn without parts gets null, as the service reads it
    if (!parts.is_array()) continue;
    // Collected apart because appending to `parts` while walking it would invalidate the
    // iteration.
    json hoisted = json::array();
    for (json& part : parts) {
      if (!part.is_object()) continue;
      const auto response = part.find("functionResponse");
      if (response == part.end() || !response->is_object()) continue;
      const auto nested = response->find("parts");
      if (nested == response->end()) continue;
      if (nested->is_array()) {
        for (json& image : *nested) hoisted.push_back(std::move(image));
      }
      response->erase(nested);
    }
    for (json& image : hoisted) parts.push_back(std::move(image));
  }
}

// `base` is joined as it stands and must not end in a slash.
std::string target(const ComputerRequestServices& services, std::string_view base, std::string_view location) {
  return fmt::format("{}/v1beta1/projects/{}/locations/{}/publishers/google/models/{}:generateContent", base,
                     services.project, location, kComputerModel);
}

}  // namespace

json computer_request_body(const json& contents, bool hoist_parts) {
  json copy = contents;
  if (hoist_parts) hoist_screenshots(copy);
  json body;
  body["contents"] = std::move(copy);
  body["tools"] = json::array({json{{"computerUse", {{"environment", "ENVIRONMENT_DESKTOP"}}}},
                               json{{"functionDeclarations", json::array({open_application_declaration()})}}});
  body["generationConfig"] = {{"temperature", 0.2}};
  return body;
}

std::expected<json, ComputerError> build_computer_request(const ComputerRequestServices& services, const json& contents,
                                                          bool hoist_parts) {
  // Calling an empty std::function would throw, so a missing one is answered as an error.
  if (!services.access_token || !services.client) return std::unexpected(std::string(text::kClientError));
  const std::string token = KAVRO_TRY(services.access_token());
  // Invalid UTF-8 in the conversation is replaced instead of making dump throw.
  const std::string body = computer_request_body(contents, hoist_parts).dump(-1, ' ', false, json::error_handler_t::replace);
  const auto client = KAVRO_TRY(services.client());

  long last_status = 0;
  const std::array<std::string, 2> urls{target(services, services.global_base, "global"),
                                        target(services, services.regional_base, "us-central1")};
  // Only a 404 leads to the second address. A 404 then a 200 gives the reply; a 403 from the first
  // ends the loop at once, and so does a lost connection.
  for (const std::string& url : urls) {
    common::http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    // Copied, not moved, because a second round needs it again.
    request.body = body;
    request.total_timeout = kComputerRequestTimeout;
    common::http::Exchange exchange = client->start(std::move(request));
    const common::http::HeadWait head = exchange.wait_head(services.stop.get());
    if (head.end == common::http::WaitEnd::stopped) return std::unexpected(std::string(text::kStoppedByYou));
    if (head.end != common::http::WaitEnd::ready) return std::unexpected(std::string(text::kNoConnection));
    // The body is read before the status is looked at, so a refusal whose body breaks off is
    // reported as an incomplete answer.
    common::http::BodyWait read = exchange.read_body(kComputerAnswerLimit, services.stop.get());
    if (read.end == common::http::WaitEnd::stopped) return std::unexpected(std::string(text::kStoppedByYou));
    if (read.end != common::http::WaitEnd::end) return std::unexpected(std::string(text::kIncompleteAnswer));
    if (head.head.status == 200) {
      json reply = records::read_json_text_or_discarded(read.bytes);
      if (reply.is_discarded()) return std::unexpected(std::string(text::kInvalidAnswer));
      return reply;
    }
    last_status = head.head.status;
    if (last_status != 404) break;
  }
  // The status is that of the last address tried. RefusedForm is what makes run_goal repeat the
  // request with hoisted screenshots, so other statuses must not map to it.
  const ComputerFailure refusal = last_status == 400 ? ComputerFailure::RefusedForm : ComputerFailure::Refused;
  return std::unexpected(ComputerError(refusal, fmt::format(text::kRequestRefused, fmt::format("HTTP {}", last_status))));
}

}  // namespace kavro::computer
