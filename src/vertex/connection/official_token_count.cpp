/*
 * Both public counts go through run_count, which builds one request, sends it on the connection's
 * shared client, and turns each way the exchange can end into a count, an error text or "limit
 * reached". The answer's body is then read by read_count_body, which can also be called alone. The
 * two callers differ in whose time limit applies and in what passing it means. Nothing is retried
 * or kept here.
 */
#include "vertex/connection/official_token_count.hpp"
#include "common/fail.hpp"
#include "records/json_text_reader.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;
using common::http::WaitEnd;

using common::fail;

// The value counted also covers failures: the error text then sits in the outcome's count. With
// limit_reached the count is a placeholder and must not be used.
enum class CountEnd { counted, limit_reached };

struct CountOutcome {
  CountEnd end = CountEnd::counted;
  std::expected<std::uint64_t, std::string> count = 0;
};

// One count with its whole exchange bounded by `timeout`. When `timeout` is the caller's limit
// (shorter than the count's own 25 s), passing it is "limit reached" instead of a failure.
CountOutcome run_count(CloudConnection& cloud, std::string_view access_token, std::string_view model,
                       const json& contents, std::chrono::milliseconds timeout, bool timeout_is_limit,
                       const WrittenContents* written = nullptr) {
  auto client = cloud.shared_client();
  if (!client) return {CountEnd::counted, std::unexpected(client.error())};

  common::http::Request request;
  request.method = "POST";
  request.url = std::string(kVertexBaseUrl) + count_request_target(cloud.identity().project, model);
  request.headers = {{"Authorization", "Bearer " + std::string(access_token)},
                     {"x-goog-user-project", cloud.identity().project},
                     {"Content-Type", "application/json"}};
  // Bytes that are not valid UTF-8 are replaced in the output; the default handler would throw
  // instead.
  request.body = json{{"contents", contents}}.dump(-1, ' ', false, json::error_handler_t::replace);
  // The written contents go into the already serialized body, and a failure here returns before
  // anything is sent.
  if (written != nullptr) {
    auto spliced = body_with_written_contents(std::move(request.body), *written);
    if (!spliced) return {CountEnd::counted, std::unexpected(std::move(spliced.error()))};
    request.body = std::move(*spliced);
  }
  request.total_timeout = timeout;

  common::http::Exchange exchange = (*client)->start(std::move(request));
  common::http::HeadWait head = exchange.wait_head();
  if (head.end != WaitEnd::ready) {
    // The same time-out has two meanings: under the caller's limit it is an expected end, under
    // the count's own limit it is a failed request.
    if (timeout_is_limit && head.failure.timed_out) return {CountEnd::limit_reached, 0};
    return {CountEnd::counted, fail(kCountNotSent)};
  }
  if (head.head.status < 200 || head.head.status > 299) {
    return {CountEnd::counted, std::unexpected(count_status_text(head.head.status))};
  }
  // The answer is small: more than the limit is refused without reading further.
  common::http::BodyWait body = exchange.read_body(kCountBodyLimit + 1);
  if (body.end != WaitEnd::end) {
    if (timeout_is_limit && body.failure.timed_out) return {CountEnd::limit_reached, 0};
    return {CountEnd::counted, fail(kCountIncomplete)};
  }
  // The read allows one byte above the limit so that a body of exactly 65,536 bytes passes, while
  // one of 65,537 is seen to be too long.
  if (body.over_cap || body.bytes.size() > kCountBodyLimit) return {CountEnd::counted, fail(kCountInvalid)};
  return {CountEnd::counted, read_count_body(body.bytes)};
}

}  // namespace

std::string count_status_text(long status) {
  return fmt::format("Conteo oficial no disponible (HTTP {}); no se envió inferencia", status);
}

std::string count_request_target(std::string_view project, std::string_view model) {
  std::string target = "/v1/projects/";
  target += project;
  target += "/locations/global/publishers/google/models/";
  target += model;
  target += ":countTokens";
  return target;
}

std::expected<std::uint64_t, std::string> read_count_body(std::string_view body) {
  // Repeated here because this function also takes bodies that did not come through run_count.
  if (body.size() > kCountBodyLimit) return fail(kCountInvalid);
  const json parsed = records::read_json_text_or_discarded(body);
  if (parsed.is_discarded()) return fail(kCountInvalid);
  // Valid JSON of another shape, such as a list, is reported as a missing count, not as an invalid
  // answer.
  if (!parsed.is_object()) return fail(kCountMissing);
  const auto found = parsed.find("totalTokens");
  // Non-negative integers parse as unsigned; 12.0, -1, "12" and null do not.
  if (found == parsed.end() || !found->is_number_unsigned()) return fail(kCountMissing);
  return found->get<std::uint64_t>();
}

std::expected<std::uint64_t, std::string> count_official_tokens(CloudConnection& cloud, std::string_view access_token,
                                                                std::string_view model,
                                                                const nlohmann::json& contents,
                                                                const WrittenContents* written) {
  // With the flag false, limit_reached cannot come back, so the count alone holds the whole
  // outcome.
  return run_count(cloud, access_token, model, contents, kCountTimeout, false, written).count;
}

std::optional<std::expected<std::uint64_t, std::string>> count_official_tokens_research(
    CloudConnection& cloud, std::string_view access_token, std::string_view model, const nlohmann::json& contents,
    std::chrono::milliseconds limit) {
  // The shorter time wins. A limit of 10 s bounds the exchange at 10 s and passing it gives
  // nothing; with 30 s, or exactly 25 s, the count's own 25 s apply and a time-out is an error.
  const bool limit_first = limit < kCountTimeout;
  // A limit of zero or below is raised to 1 ms, so the request always gets a positive time-out.
  CountOutcome outcome =
      run_count(cloud, access_token, model, contents, std::max(limit_first ? limit : kCountTimeout,
                                                               std::chrono::milliseconds(1)),
                limit_first);
  if (outcome.end == CountEnd::limit_reached) return std::nullopt;
  return std::move(outcome.count);
}

}  // namespace kavro::vertex
