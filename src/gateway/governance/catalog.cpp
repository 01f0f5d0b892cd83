/*
 * Reads the catalogue's models from JSON, writes them back and tells whether their prices still
 * hold. A text is parsed first and its `models` list then read as typed entries through the Model
 * record table, so both directions follow one set of keys.
 */
#include "gateway/governance/catalog.hpp"

#include <fmt/format.h>

#include "records/record_table.hpp"

namespace kavro::gateway {

const records::RecordTable& record_table(std::type_identity<Model>) {
  using namespace records;
  // A `defaulted` key that is left out keeps the member's 0, so an entry without
  // `price_valid_until` loads but has no valid price.
  static const RecordTable table("Model", keep_undeclared<&Model::metadata>(), {
      required<&Model::provider>("provider"),
      required<&Model::model_id>("model_id"),
      required<&Model::region>("region"),
      optional<&Model::context_window>("context_window"),
      defaulted<&Model::price_valid_until>("price_valid_until"),
      defaulted<&Model::price_max_input_tokens>("price_max_input_tokens"),
      required<&Model::input_modalities>("input_modalities"),
      optional<&Model::streaming>("streaming"),
      required<&Model::metadata_status>("metadata_status"),
      optional<&Model::price_input_micro_usd_per_million>("price_input_micro_usd_per_million"),
      optional<&Model::price_output_micro_usd_per_million>("price_output_micro_usd_per_million"),
  });
  return table;
}

std::expected<Model, std::string> catalog_model_metadata_read(const nlohmann::json& entry) {
  return records::from_json_value<Model>(entry);
}

nlohmann::json model_write_json(const Model& model) {
  // Metadata comes from entries read under the readers' nesting budget, or is built by the
  // program: the value is always within it.
  return records::to_json_value(model).value();
}

std::expected<std::vector<Model>, std::string> catalog_models_from_text(std::string_view text) {
  auto catalog = records::json_value_from_text(text);
  if (!catalog) return std::unexpected(fmt::format("built-in catalog JSON: {}", catalog.error()));
  // Static, so that `models` can point to it beyond the block below. A text that is valid JSON but
  // not an object also ends up here and fails as a schema error. Otherwise `models` points into
  // `catalog`, which must live until the read is done.
  static const nlohmann::json kMissing;  // a missing `models` counts as null
  const nlohmann::json* models = &kMissing;
  if (catalog->is_object()) {
    if (const auto found = catalog->find("models"); found != catalog->end()) models = &*found;
  }
  auto read = records::read_json_value_as<std::vector<Model>>(*models);
  if (!read) return std::unexpected(fmt::format("built-in catalog schema: {}", read.error()));
  return read;
}

std::expected<std::vector<Model>, std::string> load_builtin_catalog_models() {
  return catalog_models_from_text(builtin_catalog_text());
}

// With a validity of 1000, second 1000 counts and 1001 does not. The test for 0 is needed because
// a clock at 0 would otherwise pass the comparison.
bool model_prices_valid_at(const Model& model, std::uint64_t unix_seconds) {
  return model.price_valid_until != 0 && unix_seconds <= model.price_valid_until;
}

bool model_prices_valid_now(const Model& model, const common::WallClock& clock) {
  return model_prices_valid_at(model, clock.unix_time_seconds());
}

}  // namespace kavro::gateway
