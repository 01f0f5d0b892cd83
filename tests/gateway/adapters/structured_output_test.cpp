// The structured-output check: every refusal code from a case that reaches it, fenced
// documents, and the workflow dependency walk.
#include "gateway/adapters/structured_output.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "gateway/adapters/flow_dependencies.hpp"

namespace kavro::gateway {
namespace {

// Joins the JSON text by hand and escapes nothing. The id, type and label get their quotes here,
// so they must not hold a quote or backslash; dependencies go in raw, which lets a caller pass a
// faulty list such as ["b",1].
std::string node(std::string_view id, std::string_view dependencies = "[]", std::string_view type = "Model",
                 std::string_view label = "paso") {
  return "{\"id\":\"" + std::string(id) + "\",\"type\":\"" + std::string(type) + "\",\"label\":\"" +
         std::string(label) + "\",\"dependencies\":" + std::string(dependencies) + "}";
}

// The name is raw JSON with its own quotes, so "\"\"" gives an empty name. The comma goes in front
// of each node but the first, which leaves flow({}) with a valid empty list.
std::string flow(const std::vector<std::string>& nodes, std::string_view name = "\"plan\"") {
  std::string text = "{\"name\":" + std::string(name) + ",\"nodes\":[";
  for (std::size_t i = 0; i < nodes.size(); ++i) text += (i ? "," : "") + nodes[i];
  return text + "]}";
}

// Quotes the plan without escaping it, so its length in the document is the length passed in; the
// 12,000 and 12,001 byte plans count on that.
std::string blueprint(std::string_view plan) {
  return R"({"objective":"o","context":"c","plan":")" + std::string(plan) + "\"}";
}

// Where a case breaks two rules, its code also fixes the order of the checks: the oversized text
// of kind "whatever" must be refused for its size, not its kind, and the node with 101
// dependencies on itself for their number, not the cycle.
TEST(StructuredOutput, EveryRefusalHasItsCase) {
  struct Case {
    std::string name;
    std::string kind;
    std::string content;
    std::string code;
  };
  std::vector<std::string> many_nodes;
  for (int i = 0; i < 101; ++i) many_nodes.push_back(node("n" + std::to_string(i)));
  std::string many_dependencies = "[";
  for (int i = 0; i < 101; ++i) many_dependencies += std::string(i ? "," : "") + "\"a\"";
  many_dependencies += "]";
  // Case matters in the kind, the fence opener and the node type. In the case with a number among
  // the dependencies, node b exists, so the refusal comes from the 1.
  const std::vector<Case> cases = {
      {"a secret-like marker", "SIMPLE_ANSWER", "use Authorization: Bearer xyz", "OUTPUT_POLICY_REJECTED"},
      {"empty", "FLOW", "", "OUTPUT_POLICY_REJECTED"},
      {"white space only", "SIMPLE_ANSWER", " \n\t\u00a0", "OUTPUT_POLICY_REJECTED"},
      {"32,769 bytes before the kind is looked at", "whatever", std::string(32'769, 'a'), "OUTPUT_POLICY_REJECTED"},
      {"an unknown kind", "flow", "{}", "RESPONSE_KIND_DENIED"},
      {"an opener in capitals", "FLOW", "```JSON\n" + flow({}) + "\n```", "STRUCTURED_OUTPUT_INVALID_JSON"},
      {"a sentence before the opener", "FLOW", "Aquí va:\n```json\n" + flow({}) + "\n```",
       "STRUCTURED_OUTPUT_INVALID_JSON"},
      {"prose", "BLUEPRINT", "no es JSON", "STRUCTURED_OUTPUT_INVALID_JSON"},
      {"a blueprint list", "BLUEPRINT", "[]", "BLUEPRINT_SCHEMA"},
      {"a blueprint with another key", "BLUEPRINT", R"({"objective":"o","context":"c","plan":"p","x":"y"})",
       "BLUEPRINT_SCHEMA"},
      {"a blueprint without plan", "BLUEPRINT", R"({"objective":"o","context":"c"})", "BLUEPRINT_SCHEMA"},
      {"a blueprint plan of 12,001 bytes", "BLUEPRINT", blueprint(std::string(12'001, 'p')), "BLUEPRINT_SCHEMA"},
      {"a blueprint plan that is a number", "BLUEPRINT", R"({"objective":"o","context":"c","plan":1})",
       "BLUEPRINT_SCHEMA"},
      {"a flow list", "FLOW", "[]", "FLOW_SCHEMA"},
      {"a flow without name", "FLOW", R"({"nodes":[]})", "FLOW_SCHEMA"},
      {"a flow with a third key", "FLOW", R"({"name":"x","nodes":[],"version":1})", "FLOW_SCHEMA"},
      {"an empty name", "FLOW", flow({}, "\"\""), "FLOW_SCHEMA"},
      {"a name of 201 bytes", "FLOW", flow({}, "\"" + std::string(201, 'n') + "\""), "FLOW_SCHEMA"},
      {"nodes that are not a list", "FLOW", R"({"name":"x","nodes":{}})", "FLOW_SCHEMA"},
      {"101 nodes", "FLOW", flow(many_nodes), "FLOW_LIMIT"},
      {"a node that is not an object", "FLOW", flow({"\"a\""}), "FLOW_NODE_SCHEMA"},
      {"a node with another key", "FLOW", flow({R"({"id":"a","type":"Model","label":"l","dependencies":[],"x":1})"}),
       "FLOW_NODE_UNKNOWN_FIELD"},
      {"a node without id", "FLOW", flow({R"({"type":"Model","label":"l","dependencies":[]})"}), "FLOW_ID"},
      {"an id with a space", "FLOW", flow({node("a b")}), "FLOW_ID"},
      {"two nodes with one id", "FLOW", flow({node("a"), node("a")}), "FLOW_DUPLICATE_ID"},
      {"a type in lower case", "FLOW", flow({node("a", "[]", "model")}), "FLOW_NODE_SCHEMA"},
      {"an empty label", "FLOW", flow({node("a", "[]", "Agent", "")}), "FLOW_NODE_SCHEMA"},
      {"a node without dependencies", "FLOW", flow({R"({"id":"a","type":"Model","label":"l"})"}), "FLOW_DEPENDENCIES"},
      {"101 dependencies", "FLOW", flow({node("a", many_dependencies)}), "FLOW_DEPENDENCIES"},
      {"a dependency that is a number", "FLOW", flow({node("a", "[\"b\",1]"), node("b")}), "FLOW_DEPENDENCY_ID"},
      {"a dependency on no node", "FLOW", flow({node("a", "[\"ghost\"]")}), "FLOW_DEPENDENCY_MISSING"},
      {"a node depending on itself", "FLOW", flow({node("a", "[\"a\"]")}), "FLOW_CYCLE"},
      {"a longer cycle", "FLOW",
       flow({node("a", "[\"b\"]"), node("b", "[\"c\"]"), node("c", "[\"a\"]")}), "FLOW_CYCLE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = provider_structured_output_parse(c.kind, c.content, {});
    // The streamed text is evaluated only when the assertion fails, and reply then holds a value
    // to read. A failed ASSERT also leaves the test, so later cases do not run.
    ASSERT_FALSE(reply) << reply->content;
    EXPECT_EQ(reply.error().text(), c.code);
  }
}

TEST(StructuredOutput, FencedAndBareDocumentsReadAlikeAndTheAnswerIsKeptAsGiven) {
  // Node b stands before the a it depends on, so this document also shows that a dependency may
  // point to a later node.
  const std::string document = flow({node("b", "[\"a\"]", "Result"), node("a", "[]", "Agent")}, "\"x\"");
  const ProviderUsage usage{200, 11, 22, 3};
  const std::vector<std::string> contents = {document, "```json\n" + document + "\n```", "```\n" + document + "\n```",
                                             "  ```json```json\n" + document + "\n``````  "};
  for (const auto& content : contents) {
    auto reply = provider_structured_output_parse("FLOW", content, usage);
    ASSERT_TRUE(reply) << content << ": " << reply.error().text();
    // The reply keeps the fences and outer spaces of the provider's text; only the structured
    // value is free of them.
    EXPECT_EQ(reply->content, content);
    EXPECT_EQ(*reply->structured, nlohmann::json::parse(document));
    EXPECT_TRUE(reply->format_valid);
    EXPECT_EQ(reply->usage.output_tokens, 22u);
  }
  EXPECT_TRUE(provider_structured_output_parse("FLOW", flow({}, "\"x\""), {}));

  // Exactly 32,768 bytes pass, one fewer than in the refused case. The text is not JSON, yet a
  // simple answer accepts it and leaves structured null.
  auto plain = provider_structured_output_parse("SIMPLE_ANSWER", std::string(32'768, 'a'), usage);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->structured.is_null());
  auto empty_plan = provider_structured_output_parse("BLUEPRINT", blueprint(""), usage);
  ASSERT_TRUE(empty_plan);
  EXPECT_EQ((*empty_plan->structured)["plan"], "");
  EXPECT_TRUE(provider_structured_output_parse("BLUEPRINT", blueprint(std::string(12'000, 'p')), usage));
}

TEST(FlowTopoVisit, VisitsSharedDependenciesOnce) {
  // Both a and b lead to c. From a the walk enters b, then c, so they finish as c, b, a; when a's
  // own dependency on c comes up, c is already done and is not added again.
  const FlowGraph graph = {{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}};
  std::vector<std::string> done;
  for (const char* root : {"a", "b", "c"}) {
    // A fresh visiting list serves each root, while done is carried over: after a, the walks from
    // b and c add nothing.
    std::vector<std::string> visiting;
    ASSERT_TRUE(flow_topo_visit(root, graph, visiting, done));
    EXPECT_TRUE(visiting.empty());
  }
  EXPECT_EQ(done, (std::vector<std::string>{"c", "b", "a"}));
  // One bad element refuses the whole list, even after a good one.
  EXPECT_EQ(flow_dependency_ids_collect(nlohmann::json::parse(R"(["x",null])")).error().text(), "FLOW_DEPENDENCY_ID");
  EXPECT_EQ(flow_dependency_ids_collect(nlohmann::json::array()).value(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kavro::gateway
