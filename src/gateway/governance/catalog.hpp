#pragma once
// The built-in provider and model catalogue: which providers and models exist, what they cost
// and until when those prices hold, and what is not verified about them. It is compiled into
// the program as one JSON text and never changes at run time; a new price or model is a new
// catalogue version in a new build.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gateway/governance/builtin_catalog_text.hpp"
#include "gateway/governance/enums.hpp"
#include "common/wall_clock.hpp"
#include "records/json_value.hpp"
#include "records/model_metadata_status.hpp"
#include "records/record.hpp"

namespace kavro::gateway {

// The version of the compiled-in catalogue, written into every route decision.
inline constexpr std::string_view kCatalogVersion = "r4-2026-10-19.1";

// One model entry. Eleven keys are fields; every other key of the entry is kept, with its
// value unchanged, in `metadata` (read from the object form only).
struct Model {
  Provider provider = Provider::ollama;                 // required
  std::string model_id;                                 // required
  std::string region;                                   // required
  std::optional<std::uint64_t> context_window;          // tokens; null or left out: none
  std::uint64_t price_valid_until = 0;                  // Unix seconds; 0: no valid price; null refused
  std::uint64_t price_max_input_tokens = 0;             // largest input the prices hold for; null refused
  std::map<std::string, records::JsonValue> metadata;   // the other keys, by key
  std::vector<std::string> input_modalities;            // required
  std::optional<bool> streaming;
  records::ModelMetadataStatusText metadata_status;    // required
  std::optional<std::uint64_t> price_input_micro_usd_per_million;
  std::optional<std::uint64_t> price_output_micro_usd_per_million;

  bool operator==(const Model&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Model>);

// Reads one model entry; a wrong type, a negative or fractional number, an unknown provider or
// a missing required key refuses it with the record reader's text.
std::expected<Model, std::string> catalog_model_metadata_read(const nlohmann::json& entry);

// The entry as a JSON object: the named keys (absent values as null) and every metadata entry
// as a key of the same object. What was read is written back, a named key that was left out
// coming back with its default.
nlohmann::json model_write_json(const Model& model);

// The `models` of a catalogue text, in order. Refusals, which stop the start-up when they come
// from the compiled-in text: "built-in catalog JSON: " and the reader's error when the text is
// not JSON; "built-in catalog schema: " and the error when `models` is missing or not a list of
// model entries.
std::expected<std::vector<Model>, std::string> catalog_models_from_text(std::string_view text);

// The compiled-in catalogue's models, parsed once at start by the gateway state's load.
std::expected<std::vector<Model>, std::string> load_builtin_catalog_models();

// Whether the model's prices count at `unix_seconds`: it has a validity (not 0) that has not
// passed (the last valid second is `price_valid_until` itself).
bool model_prices_valid_at(const Model& model, std::uint64_t unix_seconds);
bool model_prices_valid_now(const Model& model, const common::WallClock& clock);

}  // namespace kavro::gateway
