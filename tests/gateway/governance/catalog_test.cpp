// The built-in catalogue: the compiled-in text with every provider and model and their texts
// byte for byte, price validity at a pinned time, the Model reader and writer, and the
// refusals that stop the start-up.
// records/json_value.hpp, which the catalogue header uses, needs the full JSON header first.
#include <nlohmann/json.hpp>

#include "gateway/governance/catalog.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/json_value.hpp"

namespace kavro::gateway {
namespace {

using nlohmann::json;

// Answers each call with the Unix milliseconds it was built with, so the price checks give the
// same result on whatever day the tests run.
class PinnedClock final : public common::WallClock {
 public:
  explicit PinnedClock(std::uint64_t ms) : ms_(ms) {}
  std::uint64_t unix_time_ms() const override { return ms_; }

 private:
  std::uint64_t ms_;
};

const json& catalog() {
  // Parsed once, on first use, then shared by the tests. The value is const, so [] on a missing
  // key does not yield null but breaks a precondition of the library; keys that may be absent need
  // contains() first.
  static const json value = json::parse(builtin_catalog_text());
  return value;
}

// In seconds, while the clock interface counts milliseconds, so the price test multiplies by 1,000
// before it builds a PinnedClock.
constexpr std::uint64_t kPricesValidUntil = 1'792'972'800;  // 2026-10-26 00:00 UTC

constexpr std::string_view kTextA =
    "PUBLIC_SYNTHETIC_ONLY_IN_R4; no tools; no private files; provider account settings unknown";
// Not a mark of a candidate entry: qwen3.7-plus has this text too and still carries prices.
constexpr std::string_view kTextB = "PUBLIC_SYNTHETIC_ONLY; unknown metadata blocks this model independently";
constexpr std::string_view kTextC =
    "PUBLIC_SYNTHETIC_ONLY_IN_R4; no tools; no private files; provider account settings unknown; unpaid tier may be "
    "used to improve products; paid tier differs";
constexpr std::string_view kTextD =
    "PUBLIC_SYNTHETIC_ONLY_IN_R4; no tools; no private files; provider account settings unknown; usage metadata "
    "retained; exceptional input/output retention possible";
constexpr std::string_view kV1 = "STANDARD_ON_DEMAND_NO_CACHE_NO_BATCH; promotions not assumed";
// Agrees with the typed fields of qwen3.7-flash: 0.030/0.130 USD per million tokens is
// 30,000/130,000 micro-USD, and the price limit of 32,000 input tokens is the end of the first
// tier. The higher tiers stand only in this text.
constexpr std::string_view kV2 =
    "SG International standard input<=32K:0.030/0.130; <=256K:0.100/0.400; <=1M:0.200/0.800 USD/M. Router denies "
    "above first tier.";
constexpr std::string_view kV3 = "SG International standard <=256K 0.4/1.6; <=1M 1.2/4.8 USD/M; no discounts assumed";
// Only the first pair reaches the typed fields of gemini-3.8-flash, as 750,000 and 3,750,000
// micro-USD. The missing spaces, as in "through2026-12-31", belong to the text and must stay,
// since it is compared byte for byte.
constexpr std::string_view kV4 =
    "Standard through2026-12-31:0.75/3.75; from2027-01-01:1.50/7.50 USD/M. This metadata expires2026-10-26 before "
    "change.";

TEST(Catalog, TopLevelAndProviderEntries) {
  EXPECT_EQ(catalog()["version"], kCatalogVersion);
  EXPECT_EQ(catalog()["quality_policy"], "PROVISIONAL_TASK_RULES_UNTIL_WORKSPACE_EVALUATIONS; NO_BEST_MODEL_CLAIM");
  // The top-level expiry is 86,400 seconds, one day, below the kPricesValidUntil that the priced
  // model entries carry, so one constant cannot serve both.
  EXPECT_EQ(catalog()["price_expiry_unix"], 1'792'886'400u);

  // The base_url column is json so that it can hold an address or null, which the two
  // PREPARED_DISABLED providers have. Rows are compared by position, so the order of the
  // catalogue's providers is checked too.
  const struct {
    std::string_view provider, name;
    json base_url;
    std::string_view region, adapter_status;
  } expected[] = {
      {"qwen", "Qwen / Alibaba", "https://dashscope-intl.aliyuncs.com/compatible-mode/v1", "SG",
       "IMPLEMENTED_NOT_CONNECTED"},
      {"gemini", "Google Gemini", "https://generativelanguage.googleapis.com/v1beta", "PROVIDER_MANAGED",
       "IMPLEMENTED_NOT_CONNECTED"},
      {"groq", "Groq", "https://api.groq.com/openai/v1", "PROVIDER_MANAGED", "IMPLEMENTED_NOT_CONNECTED"},
      {"deepseek", "DeepSeek", "https://api.deepseek.com", "PROVIDER_MANAGED", "IMPLEMENTED_NOT_CONNECTED"},
      // The local model server by its numeric loopback address, never a name to look up.
      {"ollama", "Ollama local", "http://127.0.0.1:11434", "LOCAL", "IMPLEMENTED_NOT_CONNECTED"},
      {"openai", "OpenAI", nullptr, "UNKNOWN", "PREPARED_DISABLED"},
      {"anthropic", "Anthropic", nullptr, "UNKNOWN", "PREPARED_DISABLED"},
  };
  const json& providers = catalog()["providers"];
  // Must stop the test on a mismatch: the loop runs to the catalogue's size and would read past
  // the end of a shorter expected array.
  ASSERT_EQ(providers.size(), std::size(expected));
  for (std::size_t i = 0; i < providers.size(); ++i) {
    const json& entry = providers[i];
    // The six keys are the five compared below plus source, so a key added to an entry fails here.
    EXPECT_EQ(entry.size(), 6u) << i;
    EXPECT_EQ(entry["provider"], expected[i].provider);
    EXPECT_TRUE(provider_from_name(entry["provider"].get<std::string>()).has_value());
    EXPECT_EQ(entry["name"], expected[i].name);
    EXPECT_EQ(entry["base_url"], expected[i].base_url);
    EXPECT_EQ(entry["region"], expected[i].region);
    EXPECT_EQ(entry["adapter_status"], expected[i].adapter_status);
    EXPECT_TRUE(entry["source"].get<std::string>().starts_with("https://")) << i;
  }
}

TEST(Catalog, ModelsWithTheFieldsRoutingUses) {
  const auto models = load_builtin_catalog_models();
  ASSERT_TRUE(models.has_value()) << models.error();
  using Prices = std::optional<std::uint64_t>;
  const std::vector<std::string> text{"text"};
  const std::vector<std::string> none;
  // Variants, not texts: an entry whose status the program does not know fails the comparison.
  const records::ModelMetadataStatusText verified = records::ModelMetadataStatus::OFFICIAL_TEXT_ACCEPTANCE_PROFILE;
  const records::ModelMetadataStatusText candidate = records::ModelMetadataStatus::CANDIDATE_UNVERIFIED_NOT_ROUTABLE;
  // Rows fill Model by position, so two swapped numbers still compile. The numbers run: context
  // window, last valid second, input limit of the price, and at the end the input and output
  // price. Candidates have no window, modalities or prices, and 0 for both the last valid second
  // and the limit. The empty braces stand for the metadata, which has its own tests.
  const Model expected[] = {
      {Provider::qwen, "qwen3.8-flash", "SG", 1000000, kPricesValidUntil, 991808, {}, text, true,
       verified, Prices(150000), Prices(470000)},
      {Provider::qwen, "qwen3.7-flash", "SG", 1000000, kPricesValidUntil, 32000, {}, text, true,
       verified, Prices(30000), Prices(130000)},
      {Provider::qwen, "qwen3.7-plus", "SG", 1000000, kPricesValidUntil, 256000, {}, text, true,
       verified, Prices(400000), Prices(1600000)},
      {Provider::qwen, "qwen3.8-max", "SG", std::nullopt, 0, 0, {}, none, std::nullopt,
       candidate, std::nullopt, std::nullopt},
      {Provider::gemini, "gemini-3.5-flash-lite", "PROVIDER_MANAGED", 1048576, kPricesValidUntil, 1048576, {}, text,
       true, verified, Prices(300000), Prices(2500000)},
      {Provider::gemini, "gemini-3.1-flash-lite", "PROVIDER_MANAGED", std::nullopt, 0, 0, {}, none, std::nullopt,
       candidate, std::nullopt, std::nullopt},
      {Provider::gemini, "gemini-3.8-flash", "PROVIDER_MANAGED", 1048576, kPricesValidUntil, 1048576, {}, text, true,
       verified, Prices(750000), Prices(3750000)},
      {Provider::groq, "openai/gpt-oss-20b", "PROVIDER_MANAGED", 131072, kPricesValidUntil, 131072, {}, text, true,
       verified, Prices(75000), Prices(300000)},
      {Provider::groq, "openai/gpt-oss-120b", "PROVIDER_MANAGED", 131072, kPricesValidUntil, 131072, {}, text, true,
       verified, Prices(150000), Prices(600000)},
      {Provider::deepseek, "deepseek-v4.1-flash", "PROVIDER_MANAGED", std::nullopt, 0, 0, {}, none, std::nullopt,
       candidate, std::nullopt, std::nullopt},
      {Provider::deepseek, "deepseek-v4-pro", "PROVIDER_MANAGED", std::nullopt, 0, 0, {}, none, std::nullopt,
       candidate, std::nullopt, std::nullopt},
      {Provider::deepseek, "deepseek-flash", "PROVIDER_MANAGED", std::nullopt, 0, 0, {}, none, std::nullopt,
       candidate, std::nullopt, std::nullopt},
  };
  ASSERT_EQ(models->size(), std::size(expected));
  for (std::size_t i = 0; i < models->size(); ++i) {
    // A copy, because the loaded list is const. With the metadata emptied, the comparison covers
    // just the typed fields.
    Model without_metadata = (*models)[i];
    without_metadata.metadata.clear();
    EXPECT_EQ(without_metadata, expected[i]) << expected[i].model_id;
  }
}

TEST(Catalog, MetadataTextsAreByteExact) {
  const json& models = catalog()["models"];
  // Rows follow the order of the catalogue's models. A braced list of texts becomes a JSON array,
  // while the bare {} in the last two columns of candidate rows becomes null; those two are not
  // compared, as candidates lack the keys.
  const struct {
    std::string_view privacy_restrictions, price_variants, model_status, verification_date;
    json output_modalities, tool_calling, documented_input_modalities, plan_eligibility;
  } expected[] = {
      {kTextA, kV1, "PUBLICLY_DOCUMENTED_ACCOUNT_ACCESS_UNVERIFIED", "2026-10-19", json::array(), true,
       {"text", "image", "video"}, "FREE_ADVERTISED_NOT_ACCOUNT_VERIFIED_OR_PAID_STANDARD"},
      {kTextA, kV2, "PUBLICLY_DOCUMENTED_ACCOUNT_ACCESS_UNVERIFIED", "2026-10-19", json::array(), true,
       {"text", "image", "video"}, "FREE_ADVERTISED_NOT_ACCOUNT_VERIFIED_OR_PAID_STANDARD"},
      {kTextB, kV3, "PUBLICLY_DOCUMENTED_ACCOUNT_ACCESS_UNVERIFIED", "2026-10-19", json::array(), nullptr,
       {"text"}, "FREE_ADVERTISED_NOT_ACCOUNT_VERIFIED_OR_PAID_STANDARD"},
      {kTextB, kV1, "DOCUMENTARY_CANDIDATE", "2026-10-19", json::array(), nullptr, {}, {}},
      {kTextC, kV1, "PUBLICLY_DOCUMENTED_ACCOUNT_ACCESS_UNVERIFIED", "2026-10-19", json::array(), true,
       {"text", "image", "video", "audio", "pdf"}, "FREE_ADVERTISED_NOT_ACCOUNT_VERIFIED_OR_PAID_STANDARD"},
      {kTextB, kV1, "DOCUMENTARY_CANDIDATE", "2026-10-19", json::array(), nullptr, {}, {}},
      {kTextC, kV4, "PUBLICLY_DOCUMENTED_ACCOUNT_ACCESS_UNVERIFIED", "2026-10-19", json::array(), true,
       {"text", "image", "video", "audio", "pdf"}, "FREE_ADVERTISED_NOT_ACCOUNT_VERIFIED_OR_PAID_STANDARD"},
      {kTextD, kV1, "PUBLICLY_DOCUMENTED_ACCOUNT_ACCESS_UNVERIFIED", "2026-10-20", {"text"}, true, {"text"},
       "FREE_ADVERTISED_NOT_ACCOUNT_VERIFIED_OR_PAID_STANDARD"},
      {kTextD, kV1, "PUBLICLY_DOCUMENTED_ACCOUNT_ACCESS_UNVERIFIED", "2026-10-19", json::array(), true, {"text"},
       "FREE_ADVERTISED_NOT_ACCOUNT_VERIFIED_OR_PAID_STANDARD"},
      {kTextB, kV1, "DOCUMENTARY_CANDIDATE", "2026-10-19", json::array(), nullptr, {}, {}},
      {kTextB, kV1, "DOCUMENTARY_CANDIDATE", "2026-10-19", json::array(), nullptr, {}, {}},
      {kTextB, kV1, "DOCUMENTARY_CANDIDATE", "2026-10-19", json::array(), nullptr, {}, {}},
  };
  // Values that each entry must repeat, candidates included. The two nulls have to be written out
  // in the catalogue, since leaving the key out is not the same as null.
  const json shared = json::parse(R"({
      "structured_output": null, "reasoning": null, "tier_eligibility": "LOCAL_POLICY_ONLY_NOT_ENTITLEMENT",
      "commercial_terms": "USER_ACCOUNT_TERMS_REQUIRED", "privacy_policy": "PUBLIC_NONSENSITIVE_ONLY_IN_R3",
      "data_retention": "NOT_ATTESTED", "rate_limits": "ACCOUNT_DEPENDENT_UNKNOWN", "cache_policy": "NOT_ENABLED",
      "availability": "ACCOUNT_NOT_VERIFIED", "authenticated_access": "NOT_VERIFIED_UNTIL_NATIVE_CONNECT",
      "account_plan": "UNKNOWN", "account_free_quota": "NOT_PROVEN", "currency": "USD",
      "tool_execution_authorized": false,
      "billing_conditions": "Account models list does not establish billing/quota; positive native-approved budget unless authoritative no-charge eligibility exists"})");
  // Each model's endpoint must equal its provider's base_url. The later at() throws for a provider
  // that is not in this map, which fails the test; [] would add a null and compare with that.
  std::map<std::string, json> base_urls;
  for (const auto& provider : catalog()["providers"]) base_urls[provider["provider"]] = provider["base_url"];

  ASSERT_EQ(models.size(), std::size(expected));
  for (std::size_t i = 0; i < models.size(); ++i) {
    const json& m = models[i];
    const std::string label = m["model_id"];
    const bool candidate = m["metadata_status"] == "CANDIDATE_UNVERIFIED_NOT_ROUTABLE";
    EXPECT_EQ(m["privacy_restrictions"], expected[i].privacy_restrictions) << label;
    EXPECT_EQ(m["price_variants"], expected[i].price_variants) << label;
    EXPECT_EQ(m["model_status"], expected[i].model_status) << label;
    EXPECT_EQ(m["verification_date"], expected[i].verification_date) << label;
    EXPECT_EQ(m["output_modalities"], expected[i].output_modalities) << label;
    EXPECT_EQ(m["tool_calling"], expected[i].tool_calling) << label;
    for (const auto& [key, value] : shared.items()) EXPECT_EQ(m[key], value) << label << " " << key;
    EXPECT_EQ(m["endpoint"], base_urls.at(m["provider"])) << label;
    // Keys that candidate entries leave out.
    EXPECT_EQ(m.contains("documented_input_modalities"), !candidate) << label;
    EXPECT_EQ(m.contains("plan_eligibility"), !candidate) << label;
    EXPECT_EQ(m.contains("price_source_url"), !candidate) << label;
    if (!candidate) {
      EXPECT_EQ(m["documented_input_modalities"], expected[i].documented_input_modalities) << label;
      EXPECT_EQ(m["plan_eligibility"], expected[i].plan_eligibility) << label;
    } else {
      EXPECT_EQ(m["source_url"], "UNKNOWN") << label;
    }
    const bool gemini_or_groq = m["provider"] == "gemini" || m["provider"] == "groq";
    EXPECT_EQ(m.contains("privacy_source_url"), gemini_or_groq && !candidate) << label;
    EXPECT_EQ(m.contains("verification_sources"), label == "openai/gpt-oss-20b") << label;
    // Just this entry fills the three pricing keys; the others must carry them as null. They are
    // separate from currency, which is USD in each entry.
    const bool priced_in_usd = label == "openai/gpt-oss-20b";
    EXPECT_EQ(m["price_currency"], priced_in_usd ? json("USD") : json(nullptr)) << label;
    EXPECT_EQ(m["pricing_region"], priced_in_usd ? json("PROVIDER_MANAGED") : json(nullptr)) << label;
    EXPECT_EQ(m["pricing_effective_date"], priced_in_usd ? json("2026-10-18") : json(nullptr)) << label;
  }
}

TEST(Catalog, EveryEntryWritesBackAsItWasRead) {
  const auto models = load_builtin_catalog_models().value();
  const json& entries = catalog()["models"];
  for (std::size_t i = 0; i < models.size(); ++i) {
    // Covers typed fields and kept keys at once: a key dropped, renamed or changed on the way in
    // or out makes the two differ. Entries are paired by position, so the reader must also keep
    // their order.
    EXPECT_TRUE(records::json_value_equal(model_write_json(models[i]), entries[i])) << models[i].model_id;
  }
  // Entry 8: the kept keys stand at the top level, none under a metadata key.
  const json written = model_write_json(models[7]);
  EXPECT_EQ(written["price_currency"], "USD");
  EXPECT_EQ(written["verification_sources"].size(), 3u);
  EXPECT_EQ(written["streaming"], true);
  EXPECT_FALSE(written.contains("metadata"));
  EXPECT_EQ(models[7].metadata.at("currency").get(), "USD");
}

TEST(Catalog, PricesHoldUntilTheirLastValidSecond) {
  const auto models = load_builtin_catalog_models().value();
  const PinnedClock verified(1'792'454'400'000);         // 2026-10-20 00:00 UTC
  // The milliseconds within a second do not count: 1,792,972,800,999 still belongs to second
  // 1,792,972,800, which equals price_valid_until, so the prices hold. One millisecond later the
  // second is 1,792,972,801 and they have lapsed.
  const PinnedClock last_second(1'792'972'800'999);      // 2026-10-26 00:00:00.999
  const PinnedClock one_second_later(1'792'972'801'000);
  std::size_t priced = 0;
  for (const Model& model : models) {
    const bool candidate = model.metadata_status == records::ModelMetadataStatus::CANDIDATE_UNVERIFIED_NOT_ROUTABLE;
    // Counts the entries that are not candidates. Without the count, a catalogue of candidates
    // alone, where each check expects false, would pass; 7 of the 12 entries have prices.
    priced += candidate ? 0 : 1;
    EXPECT_EQ(model_prices_valid_now(model, verified), !candidate) << model.model_id;
    EXPECT_EQ(model_prices_valid_now(model, last_second), !candidate) << model.model_id;
    EXPECT_FALSE(model_prices_valid_now(model, one_second_later)) << model.model_id;
  }
  EXPECT_EQ(priced, 7u);
  // Entry 3 has a price_valid_until of 0, so at second 0 a bare test for "not past the limit"
  // would hold; the answer must still be no.
  EXPECT_FALSE(model_prices_valid_at(models[3], 0));  // no valid price at all
}

// A catalogue whose one model entry is `entry`.
std::string catalog_with(std::string_view entry) {
  // Pastes the entry as it is, so a text with },{ inside gives a list of two entries.
  return R"({"version":"x","providers":[],"models":[)" + std::string(entry) + "]}";
}

// Has no outer braces, so that a test can append members before closing the object; what it
// appends must begin with a comma. The status "S" is no reason for a refusal and has to come back
// from the writer as the same text.
constexpr std::string_view kMinimalEntry =
    R"("provider":"qwen","model_id":"m","region":"SG","input_modalities":["text"],"metadata_status":"S")";

TEST(Catalog, EntryReadForms) {
  const auto read = [](std::string_view members) {
    return catalog_models_from_text(catalog_with("{" + std::string(kMinimalEntry) + std::string(members) + "}"));
  };
  // Left-out keys take their defaults; null optional fields are none; other keys are kept.
  const auto minimal = read("");
  ASSERT_TRUE(minimal.has_value()) << minimal.error();
  const Model& m = minimal->at(0);
  EXPECT_EQ(m.price_valid_until, 0u);
  EXPECT_EQ(m.price_max_input_tokens, 0u);
  EXPECT_FALSE(m.context_window || m.streaming || m.price_input_micro_usd_per_million);
  // The writer adds the six keys that the text left out: the four optional ones as null and the
  // two plain numbers as 0. Keys come out in alphabetical order because the library's default
  // object type sorts them.
  EXPECT_EQ(model_write_json(m).dump(),
            R"({"context_window":null,"input_modalities":["text"],"metadata_status":"S","model_id":"m",)"
            R"("price_input_micro_usd_per_million":null,"price_max_input_tokens":0,)"
            R"("price_output_micro_usd_per_million":null,"price_valid_until":0,"provider":"qwen","region":"SG",)"
            R"("streaming":null})");
  // A null streaming reads like a missing one, and an unknown key survives with its nested list
  // and the 2.5 intact.
  const auto extra = read(R"(,"streaming":null,"zz_note":{"a":[1,2.5]},"context_window":8)");
  ASSERT_TRUE(extra.has_value()) << extra.error();
  EXPECT_FALSE(extra->at(0).streaming.has_value());
  EXPECT_EQ(extra->at(0).context_window, 8u);
  EXPECT_EQ(model_write_json(extra->at(0))["zz_note"].dump(), R"({"a":[1,2.5]})");

  // A plain number such as price_valid_until may be left out, but null is refused, unlike for
  // streaming. A negative integer is an invalid value, a fraction an invalid type. Provider names
  // match with their case, so "Qwen" is unknown. The last text gives the fields by position,
  // without names, and that form is refused as well.
  const struct {
    std::string text;
    std::string_view refusal;
  } refused[] = {
      {"{" + std::string(kMinimalEntry) + R"(,"price_valid_until":null})",
       "built-in catalog schema: invalid type: null, expected u64"},
      {"{" + std::string(kMinimalEntry) + R"(,"context_window":-1})",
       "built-in catalog schema: invalid value: integer `-1`, expected u64"},
      {"{" + std::string(kMinimalEntry) + R"(,"context_window":1.5})",
       "built-in catalog schema: invalid type: floating point `1.5`, expected u64"},
      {"{" + std::string(kMinimalEntry) + R"(,"price_max_input_tokens":-32000})",
       "built-in catalog schema: invalid value: integer `-32000`, expected u64"},
      {"{" + std::string(kMinimalEntry) + R"(,"price_input_micro_usd_per_million":0.5})",
       "built-in catalog schema: invalid type: floating point `0.5`, expected u64"},
      {"{" + std::string(kMinimalEntry) + R"(,"streaming":"yes"})",
       "built-in catalog schema: invalid type: string \"yes\", expected a boolean"},
      {R"({"provider":"Qwen","model_id":"m","region":"SG","input_modalities":[],"metadata_status":"S"})",
       "built-in catalog schema: unknown variant `Qwen`, expected one of `qwen`, `gemini`, `groq`, `deepseek`, "
       "`ollama`, `openai`, `anthropic`"},
      {R"({"provider":"qwen","region":"SG","input_modalities":[],"metadata_status":"S"})",
       "built-in catalog schema: missing field `model_id`"},
      {R"({"provider":"qwen","model_id":"m","region":"SG","input_modalities":[1],"metadata_status":"S"})",
       "built-in catalog schema: invalid type: integer `1`, expected a string"},
      {R"(["qwen","m","SG",null,0,0,["text"],null,"S",null,null])",
       "built-in catalog schema: invalid type: sequence, expected struct Model"},
  };
  for (const auto& c : refused) {
    const auto result = catalog_models_from_text(catalog_with(c.text));
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.refusal) << c.text;
  }
}

TEST(Catalog, CataloguesThatStopTheStart) {
  // Broken syntax is reported as "built-in catalog JSON" with a place: the first text ends inside
  // the list after 25 characters, and in the second the stray x is the 15th. Sound JSON of the
  // wrong shape is reported as "built-in catalog schema"; a missing models key, a null one and a
  // list at the top level all count as null.
  const struct {
    std::string_view text;
    std::string_view refusal;
  } cases[] = {
      {R"({"version":"x","models":[)", "built-in catalog JSON: EOF while parsing a list at line 1 column 25"},
      {R"({"models":[]} x)", "built-in catalog JSON: trailing characters at line 1 column 15"},
      {R"({"version":"x"})", "built-in catalog schema: invalid type: null, expected a sequence"},
      {R"({"models":null})", "built-in catalog schema: invalid type: null, expected a sequence"},
      {R"({"models":{}})", "built-in catalog schema: invalid type: map, expected a sequence"},
      {R"([])", "built-in catalog schema: invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) {
    const auto result = catalog_models_from_text(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.refusal) << c.text;
  }
  // The first entry that fails fails the list.
  const auto second_bad = catalog_models_from_text(
      catalog_with("{" + std::string(kMinimalEntry) + R"(},{"provider":"qwen"})"));
  ASSERT_FALSE(second_bad.has_value());
  EXPECT_EQ(second_bad.error(), "built-in catalog schema: missing field `model_id`");
  // An empty list is a valid catalogue, unlike a missing or null one.
  EXPECT_TRUE(catalog_models_from_text(R"({"models":[]})").value().empty());
}

}  // namespace
}  // namespace kavro::gateway
