// The route of a chat turn: fresh, reused for a request to go on, repaired after a provider
// failure on the pro model, and refused when its texts are missing or outside the catalogue.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "gateway/router/classification_json.hpp"
#include "gateway/router/classify.hpp"
#include "vertex/generation/cancellation.hpp"
#include "vertex/generation/generation_error.hpp"
#include "vertex/generation/stream_reader.hpp"
#include "vertex/intent/continuation.hpp"
#include "vertex/pipeline/route_choice.hpp"

namespace kavro::vertex::pipeline {
namespace {

using nlohmann::json;

// Exercises choose_turn_route, which takes a conversation and a request and gives back the route
// of the turn or an error text. The helpers build a conversation whose last message carries an
// earlier route, sometimes with an error beside it, and the tests vary one condition at a time.
// Expected fresh routes come from calling the router directly, so the tests follow its rules
// without copying them. On success the chosen model is also written on the conversation; on
// failure the conversation must stay equal to its copy.
records::Conversation chat_with(std::vector<json> messages, std::uint64_t context_tokens = 0) {
  records::Conversation chat;
  chat.id = "c1";
  // A value that no route here uses, so a model or thinking level written by the call can be told
  // from one left alone.
  chat.model = "antes";
  chat.thinking = "antes";
  chat.context_tokens = context_tokens;
  for (json& message : messages) chat.messages.emplace_back(std::move(message));
  return chat;
}

// The router's object for `text`, as a fresh route holds it.
json router_route(std::string_view text, std::uint64_t attachments, std::uint64_t context_tokens) {
  return gateway::router::classification_object(gateway::router::classify(text, attachments, context_tokens));
}

json assistant_with_route(json route, json error = nullptr) {
  json message{{"role", "assistant"}, {"content", "respuesta"}, {"processing_trace", {{"routing", std::move(route)}}}};
  // The key is added only when there is an error, so a plain answer has no "error" at all rather
  // than a null one.
  if (!error.is_null()) message["error"] = std::move(error);
  return message;
}

// A route that passes the reuse test for `text`, marked so that a reuse shows.
json reusable_route(std::string_view text, std::uint64_t context_tokens = 0) {
  // Starting from the router's own object gives the policy, owner, depth and permissions flag that
  // the reuse test accepts. The fields changed below are not among those that make it refuse.
  json route = router_route(text, 0, context_tokens);
  route["reason"] = "ruta anterior";
  route["model"] = "gemini-3.8-flash";
  route["thinking"] = "LOW";
  return route;
}

// The prepared form of `message` and whether it only asks to go on.
struct Asked {
  explicit Asked(std::string message)
      : prepared(intent::prepare_message(std::move(message))), continues(intent::is_continuation_request(prepared)) {}
  // Must stay declared before continues: members are initialised in declaration order, and
  // continues is computed from prepared.
  intent::PreparedMessage prepared;
  bool continues;
};

// Research mode puts "Investigación profunda: " before the objective, and the router classifies
// the joined text. The 2 attachments and 7000 context tokens have to reach it too, since the
// expected route is built with the same numbers.
TEST(RouteChoiceTest, AFreshRouteComesFromTheRouterAndIsWrittenOnTheConversation) {
  struct Case {
    bool research;
    std::string objective;
    std::string routing_text;
  };
  const Case cases[] = {
      {false, "Compara dos bibliotecas de gráficos", "Compara dos bibliotecas de gráficos"},
      {true, "Compara dos bibliotecas de gráficos", "Investigación profunda: Compara dos bibliotecas de gráficos"},
      // The router reads the lower case of the whole routing text, prefix included.
      {false, "INVESTIGA A FONDO EL MERCADO", "INVESTIGA A FONDO EL MERCADO"},
      {true, "ΣΎΓΚΡΙΝΕ ΔΎΟ ΒΙΒΛΙΟΘΉΚΕΣ A FONDO", "Investigación profunda: ΣΎΓΚΡΙΝΕ ΔΎΟ ΒΙΒΛΙΟΘΉΚΕΣ A FONDO"},
  };
  for (const Case& c : cases) {
    records::Conversation chat = chat_with({}, 7000);
    const Asked objective(c.objective);
    auto chosen = choose_turn_route(chat, {objective.prepared, objective.continues, c.research, false, 2});
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen->route, router_route(c.routing_text, 2, 7000)) << c.routing_text;
    // The model is given twice, as a field of its own and inside the route object, and the two
    // must agree.
    EXPECT_EQ(chosen->model, chosen->route["model"]);
    EXPECT_EQ(chat.model, chosen->model);
    EXPECT_EQ(chat.thinking, chosen->thinking);
  }
}

// Reuse needs two things: a sign that the person wants to go on, from the message or from the
// explicit flag, and a previous route that passes its checks. Each refused case breaks one of them
// and must end in a fresh route, not in an error.
TEST(RouteChoiceTest, ARequestToGoOnKeepsThePreviousRouteOnlyWhenItPassesEveryTest) {
  const std::string text = "continúa";
  const json fresh = router_route(text, 0, 0);
  struct Case {
    std::string name;
    json previous;
    bool continuation;
    std::string message;
    bool reused;
  };
  json granted = reusable_route(text);
  granted["permissions_granted"] = true;
  json no_grant_flag = reusable_route(text);
  // A missing flag counts as a refusal, just like true: the route must say outright that no
  // permissions were granted.
  no_grant_flag.erase("permissions_granted");
  json old_policy = reusable_route(text);
  old_policy["policy"] = "kavro-desktop-native-router-r7-v1";
  json other_owner = reusable_route(text);
  other_owner["decision_owner"] = "MODEL";
  json deeper = reusable_route(text);
  // The depth has to match what the router gives for this text now, so the case needs a value that
  // differs from it.
  deeper["depth"] = "ADVANCED";
  const Case cases[] = {
      {"reused", reusable_route(text), false, text, true},
      {"continuation flag alone", reusable_route(text), true, "otra cosa", true},
      {"new message", reusable_route(text), false, "otra cosa", false},
      {"permissions granted", granted, false, text, false},
      {"no permissions flag", no_grant_flag, false, text, false},
      {"older router", old_policy, false, text, false},
      {"other owner", other_owner, false, text, false},
      {"other depth", deeper, false, text, false},
  };
  const intent::PreparedMessage objective = intent::prepare_message(text);
  for (const Case& c : cases) {
    records::Conversation chat = chat_with({assistant_with_route(c.previous)});
    // The objective stays "continúa" in each case and the case's message supplies just the
    // continues flag. That is why one fresh route, computed before the loop, serves for all the
    // refused cases.
    auto chosen = choose_turn_route(chat, {objective, Asked(c.message).continues, false, c.continuation, 0});
    ASSERT_TRUE(chosen) << c.name << ": " << chosen.error();
    if (c.reused) {
      // Equality covers the whole object, so the marked reason, model and thinking level must come
      // through unchanged.
      EXPECT_EQ(chosen->route, c.previous) << c.name;
      EXPECT_EQ(chat.model, "gemini-3.8-flash") << c.name;
    } else {
      EXPECT_EQ(chosen->route, fresh) << c.name;  // the routing text is the objective either way
    }
  }

  // After a user message the route is read from its request_routing.
  records::Conversation chat = chat_with({json{{"role", "user"}, {"request_routing", reusable_route(text)}}});
  const Asked asked(text);
  auto chosen = choose_turn_route(chat, {asked.prepared, asked.continues, false, false, 0});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->route["reason"], "ruta anterior");
}

// A repair needs three things together: the previous route used the pro model, its message holds
// an error text that counts as a provider failure, and the new message asks to go on. Each case
// that is not repaired lacks one of them.
TEST(RouteChoiceTest, GoingOnAfterAProviderFailureOnTheProModelRepairsTheRoute) {
  const std::string text = "continúa";
  auto pro_route = [&] {
    json route = router_route("x", 0, 0);
    route["model"] = "gemini-3.1-pro-preview";
    route["thinking"] = "HIGH";
    return route;
  };
  // Calling the lambda again gives a separate object, so changing its model leaves the other cases
  // on the pro model.
  json flash_route = pro_route();
  flash_route["model"] = "gemini-3.7-flash";
  struct Case {
    std::string name;
    json route;
    json error;
    std::string message;
    bool repaired;
  };
  // Built by the same function that words the error elsewhere, so the test keeps matching if the
  // wording changes.
  const std::string limited = generation_status_text(429);
  const Case cases[] = {
      {"rate limit", pro_route(), limited, text, true},
      {"broken connection", pro_route(), kConnectionAmbiguous, text, true},
      {"complaint", pro_route(), limited, "no me diste nada", true},
      {"flash model", flash_route, limited, text, false},
      {"stopped by the user", pro_route(), kStoppedBetweenChunks, text, false},
      {"refused model", pro_route(), generation_status_text(404), text, false},
      {"interrupted stream", pro_route(), kStreamInterrupted, text, false},
      // The codes are read from the texts the call writes, not from words found in another text.
      {"status named in passing", pro_route(), "No se pudo leer «HTTP 429.txt»", text, false},
      {"connection named in passing", pro_route(), "Conexión interrumpida", text, false},
      {"error not a text", pro_route(), 429, text, false},
      {"new message", pro_route(), limited, "otra pregunta", false},
  };
  const intent::PreparedMessage objective = intent::prepare_message(text);
  for (const Case& c : cases) {
    records::Conversation chat = chat_with({assistant_with_route(c.route, c.error)});
    // Only the continues flag is taken from the case's message, so "no me diste nada" leads to a
    // repair because is_continuation_request accepts such a complaint too.
    auto chosen = choose_turn_route(chat, {objective, Asked(c.message).continues, false, false, 0});
    ASSERT_TRUE(chosen) << c.name << ": " << chosen.error();
    if (c.repaired) {
      // The repair moves from the pro model to the flash one, while the thinking level is HIGH as
      // it was in the failed route.
      EXPECT_EQ(chosen->model, "gemini-3.7-flash") << c.name;
      EXPECT_EQ(chosen->thinking, "HIGH") << c.name;
      EXPECT_EQ(chosen->route["reason"], kRepairReason) << c.name;
      // The json type keeps its keys sorted, so the dump has one fixed order and can be compared
      // as text.
      EXPECT_EQ(chosen->route["fallback"].dump(),
                R"({"automatic_retry":false,"current_model":"gemini-3.7-flash","effects_replayed":false,)"
                R"("previous_model":"gemini-3.1-pro-preview","trigger":"EXPLICIT_HUMAN_REPAIR_AFTER_OBSERVED_PROVIDER_FAILURE"})")
          << c.name;
      EXPECT_EQ(chosen->route["policy"], gateway::router::kRouterPolicy) << c.name;
    } else {
      // Only the absence of a fallback is checked, which leaves open whether the route was reused
      // or made afresh.
      EXPECT_FALSE(chosen->route.contains("fallback")) << c.name;
    }
  }
}

// The bad values sit in a route that is otherwise reusable, and the continuation flag is set. The
// call must therefore report them as errors and not quietly turn to a fresh route.
TEST(RouteChoiceTest, ARouteWithoutTextsOrOutsideTheCatalogueFailsAndChangesNothing) {
  const std::string text = "continúa";
  struct Case {
    // Held as json and not as a string, so that a case can put a number or null where a text is
    // expected.
    json model;
    json thinking;
    std::string error;
  };
  const Case cases[] = {
      {5, 7, "Ruta de inteligencia inválida"},  // the model is looked at first
      {nullptr, "LOW", "Ruta de inteligencia inválida"},
      {"gemini-3.7-flash", nullptr, "Deliberación inválida"},
      {"gemini-9", "LOW", "Modelo fuera del catálogo R6"},
      {"gemini-3.7-flash", "MINIMAL", "Rápido solo está disponible con Gemini Flash-Lite"},
  };
  for (const Case& c : cases) {
    json route = reusable_route(text);
    route["model"] = c.model;
    route["thinking"] = c.thinking;
    records::Conversation chat = chat_with({assistant_with_route(route)});
    // A full copy taken before the call, because choose_turn_route receives the conversation
    // itself and writes on it when it succeeds.
    const records::Conversation before = chat;
    const Asked asked(text);
    auto chosen = choose_turn_route(chat, {asked.prepared, asked.continues, false, true, 0});
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error(), c.error);
    EXPECT_EQ(chat, before);
  }
}

// The whole object is compared, so an added key would fail the test. The objective appears only as
// its digest, never as text, while the route is carried whole.
TEST(RouteChoiceTest, TheFailureTraceNamesTheObjectiveDigestAndTheRoute) {
  const json route{{"model", "gemini-3.7-flash"}, {"thinking", "LOW"}};
  const json trace = failure_trace("Resume el informe", route);
  EXPECT_EQ(trace, json({{"authority", "NATIVE_PERMISSION_ENGINE_NOT_MODEL"},
                         {"effective_objective_sha256", common::sha256_hex("Resume el informe")},
                         {"routing", route},
                         {"runtime", kNativeRuntimeId}}));
  EXPECT_TRUE(std::string_view(kNativeRuntimeId).starts_with("KAVRO_NATIVE_"));
}

}  // namespace
}  // namespace kavro::vertex::pipeline
