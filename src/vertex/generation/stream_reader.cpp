#include "vertex/generation/stream_reader.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "records/json_value.hpp"
#include "records/message_role.hpp"
#include "records/turn_verification.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

constexpr std::string_view kDataPrefix = "data: ";

}  // namespace

std::string generation_status_text(long status) {
  std::string_view sentence;
  switch (status) {
    case 401:
      sentence = "Google rechazó ADC (HTTP 401). Reconecta tu cuenta.";
      break;
    case 403:
      sentence = "Google denegó acceso al modelo o proyecto (HTTP 403).";
      break;
    case 404:
      sentence = "Modelo no disponible en este proyecto o región (HTTP 404). Selecciona otro modelo.";
      break;
    case 429:
      sentence = "Cuota de Google temporalmente agotada (HTTP 429). Reintenta solo cuando lo decidas.";
      break;
    default:
      sentence = "Google rechazó la solicitud; no se reintentó.";
      break;
  }
  return std::string(sentence) + " [HTTP " + std::to_string(status) + "]";
}

struct StreamReader::State {
  std::string model;
  std::string thinking;
  GenerationSink sink;

  std::string buffer;          // bytes received and not yet taken as lines
  std::uint64_t received = 0;  // all body bytes
  std::string text;
  std::int32_t text_parts = 0;
  std::string model_version;
  std::string finish_reason;
  json usage;  // null until an event carries it
  json calls = json::array();
  json grounding = json::array();
  json parts = json::array();

  void send_text(const std::string& piece) {
    if (!sink) return;
    try {
      sink(json{{"text", piece}});
    } catch (...) {
      // A message the channel refuses is dropped; the call goes on.
    }
  }

  // Handles one event; an error text ends the reading.
  std::optional<std::string> handle_event(json& event) {
    if (event.is_object() && event.contains("error")) return std::string(kStreamServiceError);
    if (!event.is_object()) return std::nullopt;
    json* candidate = nullptr;
    if (auto found = event.find("candidates"); found != event.end() && found->is_array() && !found->empty()) {
      candidate = &(*found)[0];
    }
    if (candidate != nullptr && candidate->is_object()) {
      if (auto content = candidate->find("content"); content != candidate->end() && content->is_object()) {
        if (auto list = content->find("parts"); list != content->end() && list->is_array()) {
          for (json& part : *list) {
            if (part.is_object()) {
              const auto thought = part.find("thought");
              if (thought != part.end() && thought->is_boolean() && thought->get<bool>()) continue;
              if (auto call = part.find("functionCall"); call != part.end()) calls.push_back(*call);
              if (auto piece = part.find("text"); piece != part.end() && piece->is_string()) {
                const auto& value = piece->get_ref<const std::string&>();
                text += value;
                ++text_parts;
                send_text(value);
              }
            }
            parts.push_back(std::move(part));  // the event is dropped after this
          }
        }
      }
    }
    if (auto found = event.find("usageMetadata"); found != event.end() && !found->is_null()) usage = *found;
    if (candidate != nullptr && candidate->is_object()) {
      if (auto found = candidate->find("groundingMetadata"); found != candidate->end() && !found->is_null()) {
        grounding.push_back(*found);
      }
    }
    if (auto found = event.find("modelVersion"); found != event.end() && found->is_string()) {
      model_version = found->get<std::string>();
    }
    if (candidate != nullptr && candidate->is_object()) {
      if (auto found = candidate->find("finishReason"); found != candidate->end() && found->is_string()) {
        finish_reason = found->get<std::string>();
      }
    }
    return std::nullopt;
  }

  // Handles the complete lines of the buffer; a "[DONE]" leaves the rest for the next piece.
  std::optional<std::string> handle_lines() {
    std::size_t start = 0;
    std::optional<std::string> failure;
    for (;;) {
      const std::size_t end = buffer.find('\n', start);
      if (end == std::string::npos) break;
      const std::string_view line(buffer.data() + start, end + 1 - start);
      start = end + 1;
      if (!common::is_valid_utf8(line)) {
        failure = std::string(kStreamInvalidUtf8);
        break;
      }
      if (line.size() < kDataPrefix.size() || !line.starts_with(kDataPrefix)) continue;
      const std::string_view payload = line.substr(kDataPrefix.size());
      if (common::trim_unicode_whitespace(payload) == "[DONE]") break;
      // The records' reader: numbers keep their kind, the later of two equal keys wins, and
      // nesting stops at 127 levels (deeper answers could not be stored in a conversation).
      auto event = records::json_value_from_text(payload);
      if (!event) {
        failure = std::string(kStreamInvalid);
        break;
      }
      if (auto stop = handle_event(*event)) {
        failure = std::move(stop);
        break;
      }
    }
    buffer.erase(0, start);
    return failure;
  }
};

StreamReader::StreamReader(std::string model, std::string thinking, GenerationSink sink)
    : state_(std::make_unique<State>()) {
  state_->model = std::move(model);
  state_->thinking = std::move(thinking);
  state_->sink = std::move(sink);
}

StreamReader::~StreamReader() = default;

std::optional<std::string> StreamReader::add_chunk(std::string_view chunk) {
  State& s = *state_;
  s.received += chunk.size();
  s.buffer.append(chunk);
  if (s.received > kStreamBodyLimit || s.buffer.size() > kStreamLineLimit) return std::string(kStreamOverLimit);
  return s.handle_lines();
}

std::expected<nlohmann::json, std::string> StreamReader::finish() {
  State& s = *state_;
  if (s.finish_reason.empty() || (s.text.empty() && s.calls.empty())) {
    return std::unexpected(std::string(kStreamIncomplete));
  }
  json result = json::object();
  result["calls"] = std::move(s.calls);
  result["chunks"] = s.text_parts;
  result["content"] = std::move(s.text);
  result["finish_reason"] = std::move(s.finish_reason);
  result["grounding"] = std::move(s.grounding);
  result["model"] = s.model;
  result["model_version"] = std::move(s.model_version);
  result["parts"] = std::move(s.parts);
  result["role"] = records::message_role::kAssistant;
  result["thinking"] = s.thinking;
  result["usage"] = std::move(s.usage);
  result["verification"] = records::turn_verification::kGeneratedUnverified;
  return result;
}

}  // namespace kavro::vertex
