// Model lists and local model metadata from fake providers over loopback HTTP.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gateway/adapters/model_listing.hpp"
#include "peers/provider_fakes.hpp"
#include "peers/raw_peer.hpp"
#include "provider_fixture.hpp"

namespace kavro::gateway {
namespace {

using nlohmann::json;
using peers::ProviderDialect;
using peers::ProviderFake;
using peers::ScriptedAnswer;
using testing::endpoints_for;

TEST(ModelListing, EachProviderListsItsIdsWithItsCredential) {
  ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {"llama-3.3-70b", "whisper"});
  // An id that arrives with a "models/" prefix is listed without it, so "models/twice" becomes
  // "twice".
  ProviderFake gemini(ProviderDialect::gemini, "/v1beta", {"gemini-3.5-flash", "models/twice"});
  // "bad name" is left out of the expected list because of its space, while dots, colons and
  // dashes pass.
  ProviderFake ollama(ProviderDialect::ollama, "", {"llama3.2:3b", "qwen2.5.1:7b", "bad name"});
  auto g = provider_list_models(Provider::groq, "test-key-123456", endpoints_for(Provider::groq, groq.base_url()));
  EXPECT_EQ(g, (std::vector<std::string>{"llama-3.3-70b", "whisper"}));
  EXPECT_EQ(groq.peer().received("models").at(0).header("authorization"), "Bearer test-key-123456");
  auto ge = provider_list_models(Provider::gemini, "test-key-123456", endpoints_for(Provider::gemini, gemini.base_url()));
  EXPECT_EQ(ge, (std::vector<std::string>{"gemini-3.5-flash", "twice"}));
  EXPECT_EQ(gemini.peer().received("models").at(0).header("x-goog-api-key"), "test-key-123456");
  // The local provider is the one called without a key here, and its request must carry no
  // authorization header.
  auto o = provider_list_models(Provider::ollama, std::nullopt, endpoints_for(Provider::ollama, ollama.base_url()));
  EXPECT_EQ(o, (std::vector<std::string>{"llama3.2:3b", "qwen2.5.1:7b"}));
  EXPECT_FALSE(ollama.peer().received("models").at(0).has_header("authorization"));
}

TEST(ModelListing, EntriesAreFilteredAndCappedAndBadShapesRefused) {
  ProviderFake deepseek(ProviderDialect::openai_compatible, "", {});
  auto endpoints = endpoints_for(Provider::deepseek, deepseek.base_url());
  // Queues one answer and makes one call, so each use consumes exactly the body it was given.
  auto list = [&](json body) {
    deepseek.peer().enqueue("models", ScriptedAnswer::json(200, body.dump()));
    return provider_list_models(Provider::deepseek, "test-key-123456", endpoints);
  };
  // Two of these seven entries survive. The 200-character id is at the limit and 201 is over it;
  // "models/" has nothing left once its prefix goes; a numeric id, a missing id and a bare string
  // are skipped without failing the list. "models/models/m" loses both prefixes and becomes "m".
  json data = json::array({{{"id", std::string(200, 'a')}}, {{"id", std::string(201, 'b')}}, {{"id", "models/"}},
                           {{"id", 7}}, {{"name", "x"}}, "plain", {{"id", "models/models/m"}}});
  // With two ids already kept, 254 of these 300 fit under the cap of 256: m0 to m253. The last, at
  // index 255, is therefore m253.
  for (int i = 0; i < 300; ++i) data.push_back({{"id", "m" + std::to_string(i)}});
  auto ids = list({{"data", data}});
  ASSERT_TRUE(ids.has_value());
  ASSERT_EQ(ids->size(), 256u);
  EXPECT_EQ((*ids)[0], std::string(200, 'a'));
  EXPECT_EQ((*ids)[1], "m");
  EXPECT_EQ((*ids)[255], "m253");
  // An empty array is a valid answer with no models. A data field that is not an array, or a top
  // level that is not an object, is a schema error.
  EXPECT_EQ(list({{"data", json::array()}}), std::vector<std::string>{});
  EXPECT_EQ(list({{"data", json::object()}}).error().text(), "MODELS_SCHEMA_ERROR");
  EXPECT_EQ(list(json::array()).error().text(), "MODELS_SCHEMA_ERROR");
  // Text that does not parse has its own code, apart from JSON of the wrong shape.
  deepseek.peer().enqueue("models", ScriptedAnswer::text(200, "application/json", "{nope"));
  EXPECT_EQ(provider_list_models(Provider::deepseek, "test-key-123456", endpoints).error().text(), "PROVIDER_JSON_ERROR");
  deepseek.peer().enqueue("models", ScriptedAnswer::json(401, "{}"));
  EXPECT_EQ(provider_list_models(Provider::deepseek, "test-key-123456", endpoints).error().text(), "AUTHENTICATION_REJECTED");
  // Exactly 1 MiB is read; one byte more is refused.
  std::string exact = R"({"data":[],"pad":")";
  // The two bytes taken off leave room for the closing quote and brace, so the whole body is
  // exactly 1,048,576 bytes.
  exact += std::string(1'048'576 - exact.size() - 2, 'p') + "\"}";
  deepseek.peer().enqueue("models", ScriptedAnswer::json(200, exact));
  EXPECT_TRUE(provider_list_models(Provider::deepseek, "test-key-123456", endpoints).has_value());
  // A trailing space is legal JSON, so only the size can cause this refusal.
  deepseek.peer().enqueue("models", ScriptedAnswer::json(200, exact + " "));
  EXPECT_EQ(provider_list_models(Provider::deepseek, "test-key-123456", endpoints).error().text(), "RESPONSE_LIMIT");
  // These last two calls queue no answer: a missing key and a provider that is not enabled are
  // refused on their own account.
  EXPECT_EQ(provider_list_models(Provider::deepseek, std::nullopt, endpoints).error().text(), "CREDENTIAL_REQUIRED");
  EXPECT_EQ(provider_list_models(Provider::openai, "test-key-123456", endpoints).error().text(), "ADAPTER_PREPARED_NOT_ENABLED");
}

TEST(ModelListing, LocalMetadataBecomesACatalogueRecord) {
  ProviderFake ollama(ProviderDialect::ollama, "", {"llama3.2:3b"});
  auto endpoints = endpoints_for(Provider::ollama, ollama.base_url());
  // Queues one "show" answer and returns the record built from it, always for the same model name.
  auto show = [&](json answer) {
    ollama.peer().enqueue("show", ScriptedAnswer::json(200, answer.dump()));
    return ollama_model_metadata("llama3.2:3b", endpoints);
  };
  // The model reports 131072 tokens but the record says 4096, the same figure the chat request
  // sends as num_ctx. The context key is prefixed with the model's architecture, so it is found by
  // its ending.
  auto model = show({{"capabilities", {"completion", "tools"}}, {"model_info", {{"llama.context_length", 131072}}}});
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(model->provider, Provider::ollama);
  EXPECT_EQ(model->model_id, "llama3.2:3b");
  EXPECT_EQ(model->region, "LOCAL");
  EXPECT_EQ(model->context_window, 4096u);
  // Text input follows from the "completion" capability; the embedding-only model below gets no
  // modalities.
  EXPECT_EQ(model->input_modalities, std::vector<std::string>{"text"});
  EXPECT_EQ(model->streaming, true);
  EXPECT_EQ(model->metadata_status.text(), "LOCAL_RUNTIME_OBSERVED");
  EXPECT_EQ(model->price_valid_until, 0u);
  EXPECT_EQ(json::parse(ollama.peer().received("show").at(0).body), json({{"model", "llama3.2:3b"}}));

  // The window comes out as 2048, which is below 4096 and so is kept as it is. The fractional
  // 8192.5 and the negative value are not taken as windows.
  auto two = show({{"capabilities", {"embedding"}},
                   {"model_info", {{"a.context_length", 8192}, {".context_length", 2048}, {"b.context_length", 8192.5},
                                   {"c.context_length", -1}}}});
  EXPECT_EQ(two->context_window, 2048u);
  EXPECT_TRUE(two->input_modalities.empty());
  // An answer with no model_info still gives a record, with its window unset.
  EXPECT_FALSE(show(json::object())->context_window.has_value());

  ollama.peer().enqueue("show", ScriptedAnswer::json(404, "{}"));
  EXPECT_EQ(ollama_model_metadata("x", endpoints).error().text(), "MODEL_UNAVAILABLE");

  // Nothing listens on this port. The same failed connection is reported under different codes by
  // the metadata call and by the model list.
  auto down = endpoints_for(Provider::ollama, "http://127.0.0.1:" + std::to_string(peers::unused_loopback_port()));
  EXPECT_EQ(ollama_model_metadata("x", down).error().text(), "LOCAL_MODEL_METADATA_UNAVAILABLE");
  EXPECT_EQ(provider_list_models(Provider::ollama, std::nullopt, down).error().text(), "PROVIDER_CONNECTION_FAILED");
}

}  // namespace
}  // namespace kavro::gateway
