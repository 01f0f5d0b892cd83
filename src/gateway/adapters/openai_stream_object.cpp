#include "gateway/adapters/openai_stream_object.hpp"

#include "records/json_reader.hpp"

namespace kavro::gateway {
namespace {

using records::JsonNumber;
using records::JsonReader;
using records::read_elements;
using records::read_members;

using Count = std::optional<std::uint64_t>;

// What the dialect's rules read of the object, each member as its last occurrence gave it.
struct Reading {
  std::optional<std::string_view> model;  // "model" when it is a text
  bool has_error = false;
  // Of "choices", when it is a list: the delta texts in order, whether a delta calls a tool,
  // and the finish marks.
  std::string text;
  bool tool_call = false;
  bool done = false;
  bool truncated = false;
  // Of "usage" and of "x_groq"."usage".
  Count prompt_tokens;
  Count completion_tokens;
  Count cached_tokens;
  Count groq_prompt_tokens;
  Count groq_completion_tokens;
};

bool ahead(JsonReader& reader, char c) { return reader.peek() == c; }

// The text ahead, read in place (decoded into `scratch` only when it holds escapes).
bool read_text(JsonReader& reader, std::string& scratch, std::string_view& out) {
  reader.bump();
  return reader.parse_string(scratch, out);
}

// A count: a non-negative integer that fits in 64 bits, "-0" included (the whole read takes it
// for the integer zero); any other value is read and gives none.
bool read_count(JsonReader& reader, Count& out) {
  out.reset();
  const int c = reader.peek();
  if (c != '-' && (c < '0' || c > '9')) return reader.skip_value();
  const std::size_t start = reader.index();
  JsonNumber number;
  if (!reader.read_number(number, "a number")) return false;
  if (number.kind == JsonNumber::Kind::unsigned_integer) out = number.unsigned_value;
  if (number.kind == JsonNumber::Kind::floating && reader.index() - start == 2) out = 0;  // "-0"
  return true;
}

// The members of the object ahead, each read by `on_member`; any other value is skipped.
template <typename OnMember>
bool read_object_or_skip(JsonReader& reader, OnMember&& on_member) {
  if (!ahead(reader, '{')) return reader.skip_value();
  return read_members(reader, on_member);
}

class ObjectReader {
 public:
  ObjectReader(std::string_view text, Reading& out) : reader_(text), out_(out) {}

  bool read() {
    if (!ahead(reader_, '{')) return reader_.skip_value() && reader_.finish();
    const bool read = read_members(reader_, [&](std::string_view key) {
      if (key == "model") return read_model();
      if (key == "error") {
        out_.has_error = true;
        return reader_.skip_value();
      }
      if (key == "choices") return read_choices();
      if (key == "usage") return read_usage_members(out_.prompt_tokens, out_.completion_tokens, &out_.cached_tokens);
      if (key == "x_groq") return read_groq();
      return reader_.skip_value();
    });
    return read && reader_.finish();
  }

 private:
  bool read_model() {
    out_.model.reset();
    if (!ahead(reader_, '"')) return reader_.skip_value();
    std::string_view model;
    if (!read_text(reader_, model_scratch_, model)) return false;
    out_.model = model;
    return true;
  }

  bool read_choices() {
    out_.text.clear();
    out_.tool_call = false;
    out_.done = false;
    out_.truncated = false;
    if (!ahead(reader_, '[')) return reader_.skip_value();
    return read_elements(reader_, [&](std::size_t) { return read_choice(); });
  }

  // One choice: its last "delta" and its last "finish_reason" decide.
  bool read_choice() {
    bool tool_call = false;
    bool has_content = false;
    std::string_view content;
    bool finished = false;
    bool length = false;
    const bool read = read_object_or_skip(reader_, [&](std::string_view key) {
      if (key == "delta") {
        tool_call = false;
        has_content = false;
        return read_object_or_skip(reader_, [&](std::string_view member) {
          if (member == "tool_calls" || member == "function_call") {
            tool_call = true;
            return reader_.skip_value();
          }
          if (member != "content") return reader_.skip_value();
          has_content = ahead(reader_, '"');
          return has_content ? read_content(content) : reader_.skip_value();
        });
      }
      if (key == "finish_reason") {
        finished = !ahead(reader_, 'n');
        length = false;
        if (!ahead(reader_, '"')) return reader_.skip_value();
        std::string_view reason;
        if (!read_text(reader_, reason_scratch_, reason)) return false;
        length = reason == "length";
        return true;
      }
      return reader_.skip_value();
    });
    if (!read) return false;
    if (tool_call) out_.tool_call = true;
    if (has_content) out_.text += content;
    if (finished) out_.done = true;
    if (length) out_.truncated = true;
    return true;
  }

  // A delta's text; one decoded from escapes is kept apart from the scratch buffer that the
  // next text reuses.
  bool read_content(std::string_view& content) {
    if (!read_text(reader_, content_scratch_, content)) return false;
    if (!content_scratch_.empty() && content.data() == content_scratch_.data()) {
      kept_content_.assign(content);
      content = kept_content_;
    }
    return true;
  }

  bool read_usage_members(Count& prompt, Count& completion, Count* cached) {
    prompt.reset();
    completion.reset();
    if (cached != nullptr) cached->reset();
    return read_object_or_skip(reader_, [&](std::string_view key) {
      if (key == "prompt_tokens") return read_count(reader_, prompt);
      if (key == "completion_tokens") return read_count(reader_, completion);
      if (cached != nullptr && key == "prompt_tokens_details") {
        cached->reset();
        return read_object_or_skip(reader_, [&](std::string_view member) {
          return member == "cached_tokens" ? read_count(reader_, *cached) : reader_.skip_value();
        });
      }
      return reader_.skip_value();
    });
  }

  bool read_groq() {
    out_.groq_prompt_tokens.reset();
    out_.groq_completion_tokens.reset();
    return read_object_or_skip(reader_, [&](std::string_view key) {
      if (key != "usage") return reader_.skip_value();
      return read_usage_members(out_.groq_prompt_tokens, out_.groq_completion_tokens, nullptr);
    });
  }

  JsonReader reader_;
  Reading& out_;
  std::string model_scratch_;
  std::string content_scratch_;
  std::string kept_content_;
  std::string reason_scratch_;
};

}  // namespace

std::optional<std::expected<StreamEvent, GatewayFailure>> read_openai_stream_object(std::string_view text,
                                                                                 std::string_view model_id) {
  Reading reading;
  ObjectReader reader(text, reading);  // the model read may stand in its buffer
  if (!reader.read()) return std::nullopt;
  using Result = std::expected<StreamEvent, GatewayFailure>;
  if (reading.model && *reading.model != model_id) return Result(std::unexpected(GatewayError::PROVIDER_MODEL_IDENTITY_MISMATCH));
  if (reading.has_error) return Result(std::unexpected(GatewayError::PROVIDER_STREAM_ERROR));
  if (reading.tool_call) return Result(std::unexpected(GatewayError::TOOL_EXECUTION_FORBIDDEN));
  StreamEvent event;
  event.text = std::move(reading.text);
  event.done = reading.done;
  event.truncated = reading.truncated;
  event.input_tokens = reading.prompt_tokens ? reading.prompt_tokens : reading.groq_prompt_tokens;
  event.output_tokens = reading.completion_tokens ? reading.completion_tokens : reading.groq_completion_tokens;
  event.cache_tokens = reading.cached_tokens;
  return Result(std::move(event));
}

}  // namespace kavro::gateway
