// A mission's flow controls: their checks against the stages, pointer checks, resolution in the
// observed results and application to a stage's proposal, as tables of plans and results.
#include "flow_control/flow_bindings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::flow_control {
namespace {

using agent::Binding;
using agent::Condition;
using agent::FlowControl;
using agent::MissionStep;
using agent::Operation;
using agent::Proposal;
using nlohmann::json;

MissionStep stage(std::string id, std::vector<std::string> dependencies, std::string capability = "analyze_text",
                  std::string status = "CREATED", std::optional<std::string> operation = std::nullopt) {
  MissionStep step;
  step.id = std::move(id);
  step.dependencies = std::move(dependencies);
  step.proposal = Proposal{std::move(capability), "", "x", ""};
  step.status = records::StepStatusText::from_text(status);
  step.operation = std::move(operation);
  return step;
}

Operation observed(std::string id, std::string status, json result) {
  Operation operation;
  operation.id = std::move(id);
  operation.status = records::OperationStatusText::from_text(status);
  operation.result = records::JsonValue(std::move(result));
  return operation;
}

FlowControl condition_on(std::string step, std::string source, std::string pointer, json equals = true,
                         bool negate = false) {
  FlowControl control;
  control.step = std::move(step);
  control.condition = Condition{std::move(source), std::move(pointer), records::JsonValue(std::move(equals)), negate};
  return control;
}

FlowControl binding_of(std::string step, std::vector<Binding> bindings) {
  FlowControl control;
  control.step = std::move(step);
  control.bindings = std::move(bindings);
  return control;
}

// The refusal, or "" when there is none.
template <typename T>
std::string error_text(const std::expected<T, std::string>& outcome) {
  return outcome ? "" : outcome.error();
}

std::string refusal_of(const std::vector<MissionStep>& steps, const std::vector<FlowControl>& controls) {
  return error_text(flow_controls_validate(steps, controls));
}

TEST(FlowControlChecks, EachRuleRefusesWithItsText) {
  const std::string pointer_refusal = "El control requiere una dependencia directa y un JSON Pointer válido";
  const std::vector<MissionStep> plan = {stage("a", {}), stage("b", {"a"}), stage("c", {"b"}),
                                         stage("w", {"a"}, "write_file"), stage("s", {"a"}, "search")};
  auto retry = [](std::string step, std::uint8_t attempts) {
    FlowControl control;
    control.step = std::move(step);
    control.retry = agent::RetryPolicy{attempts};
    return control;
  };
  std::vector<FlowControl> too_many;
  for (int i = 0; i < 65; ++i) too_many.push_back(condition_on("nowhere", "a", ""));
  std::vector<FlowControl> most(64, condition_on("b", "a", ""));
  const std::vector<std::pair<std::vector<FlowControl>, std::string>> cases = {
      {too_many, "Demasiados controles del Flow"},  // before any control is looked at
      {{condition_on("nowhere", "a", "")}, "Control sin etapa"},
      {{condition_on("b", "a", ""), condition_on("b", "a", "/x")}, "Controles duplicados o excesivos"},
      {{binding_of("b", std::vector<Binding>(4, Binding{"text", "a", "", "", ""}))}, "Controles duplicados o excesivos"},
      {{retry("b", 3)}, ""},
      {{retry("w", 3)}, "Reintentos sólo para lecturas idempotentes; máximo tres intentos"},
      {{retry("s", 1)}, "Reintentos sólo para lecturas idempotentes; máximo tres intentos"},
      {{retry("s", 4)}, "Reintentos sólo para lecturas idempotentes; máximo tres intentos"},
      {{condition_on("c", "a", "")}, pointer_refusal},  // a dependency of a dependency
      {{condition_on("b", "a", "a/b")}, pointer_refusal},
      {{condition_on("b", "a", "/a~2")}, pointer_refusal},
      {{condition_on("b", "a", "/a~")}, pointer_refusal},
      {{condition_on("b", "a", "/" + std::string(511, 'p'))}, ""},
      {{condition_on("b", "a", "/" + std::string(512, 'p'))}, pointer_refusal},
      {{condition_on("b", "a", "/a/0")}, ""},
      {{condition_on("b", "a", "/a~1b")}, ""},
      {{condition_on("b", "a", "", std::string(4094, 'q'))}, ""},
      {{condition_on("b", "a", "", std::string(4095, 'q'))}, "Condición excesiva"},
      {{binding_of("b", {{"title", "a", "", "", ""}})}, "Enlace de resultado inválido"},
      {{binding_of("b", {{"text", "a", "", "", ""}, {"text", "a", "/x", "", ""}})}, "Enlace de resultado inválido"},
      {{binding_of("b", {{"text", "a", "", std::string(4000, 'p'), std::string(97, 's')}})}, "Enlace de resultado inválido"},
      {{binding_of("b", {{"text", "c", "", "", ""}})}, pointer_refusal},
      {{condition_on("b", "a", "", "sk-ant-api03-" + std::string(40, 'A'))}, "Contenido sensible en controles"},
  };
  EXPECT_EQ(refusal_of(plan, most), "Controles duplicados o excesivos");  // 64 pass the count rule
  for (const auto& [controls, expected] : cases) {
    EXPECT_EQ(refusal_of(plan, controls), expected) << controls.size() << " controls, first on " << controls[0].step;
  }
  EXPECT_EQ(refusal_of({}, {condition_on("b", "a", "")}), "Control sin etapa");
}

class FlowBindingTest : public ::testing::Test {
 protected:
  std::vector<MissionStep> steps_ = {stage("a", {}, "analyze_text", "COMPLETED", "op-a"), stage("b", {"a"}),
                                     stage("p", {}, "analyze_text", "PENDING", "op-p"),
                                     stage("n", {}, "analyze_text", "COMPLETED")};
  std::vector<Operation> operations_ = {
      observed("op-a", "FAILED", json{{"words", 0}}),
      observed("op-a", "COMPLETED", json{{"words", 1}, {"file", "main.js"}, {"items", {"x", "y"}},
                                         {"meta", {{"k", "v"}}}, {"a/b", "slash"}, {"m~n", "tilde"}}),
      observed("op-a", "COMPLETED", json{{"words", 2}}),
  };

  std::expected<std::optional<Proposal>, std::string> apply(const FlowControl& control) {
    return flow_binding_validate(control, steps_, operations_, steps_[1].proposal);
  }
};

TEST_F(FlowBindingTest, ConditionsCompareTheFirstCompletedResultByKindAndContent) {
  struct Case {
    std::string pointer;
    json equals;
    bool negate;
    bool runs;
  };
  const std::vector<Case> cases = {
      {"/words", 1, false, true},   {"/words", 1, true, false},     {"/words", 1.0, false, false},
      {"/words", 2, false, false},  {"/items/1", "y", false, true}, {"/a~1b", "slash", false, true},
      {"/m~0n", "tilde", false, true},
  };
  for (const auto& [pointer, equals, negate, runs] : cases) {
    auto outcome = apply(condition_on("b", "a", pointer, equals, negate));
    ASSERT_TRUE(outcome.has_value()) << pointer << ": " << outcome.error();
    EXPECT_EQ(outcome->has_value(), runs) << pointer << " " << equals.dump() << " negate " << negate;
  }
}

TEST_F(FlowBindingTest, ResolutionFailuresNameWhatIsMissing) {
  const std::vector<std::pair<FlowControl, std::string>> cases = {
      {condition_on("b", "p", "/words"), "Dependencia sin resultado completado"},
      {condition_on("b", "zzz", ""), "Dependencia sin resultado completado"},
      {condition_on("b", "n", ""), "Dependencia sin operación"},
      {condition_on("b", "a", "/items/01"), "JSON Pointer ausente en resultado observado"},
      {condition_on("b", "a", "/items/2"), "JSON Pointer ausente en resultado observado"},
      {condition_on("b", "a", "/items/-"), "JSON Pointer ausente en resultado observado"},
      {condition_on("b", "a", "/words/0"), "JSON Pointer ausente en resultado observado"},
      {condition_on("b", "a", "/nothing"), "JSON Pointer ausente en resultado observado"},
  };
  for (const auto& [control, error] : cases) {
    auto outcome = apply(control);
    ASSERT_FALSE(outcome.has_value()) << control.condition->pointer;
    EXPECT_EQ(outcome.error(), error) << control.condition->source << " " << control.condition->pointer;
  }
  operations_.erase(operations_.begin() + 1, operations_.end());  // only the failed run is observed
  EXPECT_EQ(apply(condition_on("b", "a", "/words")).error(), "Resultado no observado");
}

TEST_F(FlowBindingTest, BindingsFillACopyOfTheProposal) {
  struct Case {
    std::vector<Binding> bindings;
    std::string path, text, query, error;
  };
  const std::vector<Case> cases = {
      {{{"path", "a", "/file", "src/", ""}}, "src/main.js", "x", "", ""},
      {{{"text", "a", "/words", "n=", "."}}, "", "n=1.", "", ""},
      {{{"text", "a", "/meta", "", ""}, {"query", "a", "/items/0", "", "?"}}, "", R"({"k":"v"})", "x?", ""},
      {{{"path", "a", "/words", "", ""}}, "", "", "", "La ruta o consulta requiere texto observado"},
      {{{"query", "a", "/meta", "", ""}}, "", "", "", "La ruta o consulta requiere texto observado"},
      {{{"title", "a", "/file", "", ""}}, "", "", "", "Campo no permitido"},
  };
  for (const auto& [bindings, path, text, query, error] : cases) {
    auto outcome = apply(binding_of("b", bindings));
    if (!error.empty()) {
      EXPECT_EQ(error_text(outcome), error) << bindings[0].field << " " << bindings[0].pointer;
      continue;
    }
    ASSERT_TRUE(outcome.has_value() && outcome->has_value()) << bindings[0].pointer << ": " << error_text(outcome);
    EXPECT_EQ((**outcome).path, path);
    EXPECT_EQ((**outcome).text, text);
    EXPECT_EQ((**outcome).query, query);
  }
  EXPECT_EQ(steps_[1].proposal, (Proposal{"analyze_text", "", "x", ""}));  // the stage keeps its proposal
}

TEST_F(FlowBindingTest, ABoundValueOverItsLimitIsRefused) {
  operations_[1] = observed("op-a", "COMPLETED", json{{"long", std::string(kBoundValueLimit - 2, 'l')}});
  EXPECT_TRUE(apply(binding_of("b", {{"text", "a", "/long", "<", ">"}})).has_value());
  EXPECT_EQ(error_text(apply(binding_of("b", {{"text", "a", "/long", "<<", ">"}}))), "Resultado enlazado excesivo");
}

}  // namespace
}  // namespace kavro::flow_control
