#pragma once
// Reading one OpenAI-compatible streamed object (qwen, groq, deepseek) straight from its text
// with the records' pull reader, without building a value: the model check and the dialect's
// rules give what they give on the object's whole value (check_provider_object), repeated keys
// (the later one wins), "-0" counts and members never read included.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/adapters/provider_stream.hpp"
#include "gateway/governance/gateway_error.hpp"

namespace kavro::gateway {

// The object's event or its code ("PROVIDER_MODEL_IDENTITY_MISMATCH", "PROVIDER_STREAM_ERROR",
// "TOOL_EXECUTION_FORBIDDEN"); nothing when the records' reader refuses the text, which is then
// read whole as before.
std::optional<std::expected<StreamEvent, GatewayFailure>> read_openai_stream_object(std::string_view text,
                                                                                 std::string_view model_id);

}  // namespace kavro::gateway
