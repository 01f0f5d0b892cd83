#pragma once
// What every model call of the research and document writers carries: the connection, the wait
// clock, the turn's access token, model choice and stop flag, passed unchanged to the driver; and
// the counting of the tokens the calls report.
#include <atomic>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/wait_clock.hpp"
#include "vertex/connection/cloud_connection.hpp"

namespace kavro::vertex::research {

struct ModelAccess {
  CloudConnection* cloud = nullptr;
  common::WaitClock* clock = nullptr;
  std::string access_token;
  std::string model;
  const std::atomic<bool>* stop_flag = nullptr;  // the chat's stop; only read
};

// The `usage.totalTokenCount` of a GenerationResult when it is a non-negative integer, else 0.
std::uint64_t answer_usage_tokens(const nlohmann::json& result);

// {"role": role, "parts": [{"text": text}]}.
nlohmann::json content_record(std::string_view role, std::string_view text);

// The answer's `content` when it is a text, else the empty text.
std::string answer_content(const nlohmann::json& result);

}  // namespace kavro::vertex::research
