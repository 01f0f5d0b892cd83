/*
 * Checks the controls attached to a mission's stages and applies them to a stage's proposal.
 * flow_controls_validate judges their form without looking at results: limits, stage names, retry
 * rules, direct dependencies and pointer syntax. flow_binding_validate works on observed results:
 * it evaluates the condition, then fills text, path or query with values found by
 * flow_binding_resolve. That lookup goes from the source stage to its operation, both of which
 * must be completed, and follows the JSON Pointer into the result. The steps, operations and
 * controls passed in are left unchanged.
 */
#include "flow_control/flow_bindings.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/try.hpp"
#include "flow_control/runtime_helpers.hpp"
#include "records/capability.hpp"
#include "records/json_value.hpp"

namespace kavro::flow_control {
namespace {

namespace capability = records::capability;

inline constexpr std::string_view kBoundText = "text";
inline constexpr std::string_view kBoundPath = "path";
inline constexpr std::string_view kBoundQuery = "query";

bool bound_field_known(std::string_view field) {
  return field == kBoundText || field == kBoundPath || field == kBoundQuery;
}

// The capabilities a stage may repeat; a retry on any other one makes the whole set of controls
// invalid.
bool retry_allowed(std::string_view stage_capability) {
  return stage_capability == capability::kSearch || stage_capability == capability::kReadFile ||
         stage_capability == capability::kListFiles || stage_capability == capability::kVerifyJson ||
         stage_capability == capability::kAnalyzeText;
}

// An array index token: "0", or digits without a leading zero.
std::optional<std::size_t> array_index(std::string_view token) {
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return std::nullopt;
  std::size_t index = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
  // from_chars stops at the first character that is not a digit, so "1a" is caught by the end
  // test; a number too large for size_t is caught by the error code.
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return index;
}

// A reference token with its escapes undone: "~1" to "/", then "~0" to "~".
std::string unescaped(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    // One pass from left to right keeps an unescaped "~" from being read again: "~01" becomes
    // "~1", not "/". A "~" without 0 or 1 after it is copied as it stands.
    if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out += token[i + 1] == '1' ? '/' : '~';
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

// The value `pointer` names in `value`, or null when it names nothing.
const nlohmann::json* follow_pointer(const nlohmann::json& value, std::string_view pointer) {
  const nlohmann::json* at = &value;
  // The empty pointer names the whole value.
  if (pointer.empty()) return at;
  if (pointer.front() != '/') return nullptr;
  std::size_t start = 1;
  while (true) {
    const std::size_t slash = pointer.find('/', start);
    // For "/items/0/id" the tokens are "items", "0" and "id". A trailing slash leaves one last
    // empty token, which can match an empty key in an object but no array index.
    const std::string token = unescaped(pointer.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (at->is_object()) {
      auto found = at->find(token);
      if (found == at->end()) return nullptr;
      at = &*found;
    } else if (at->is_array()) {
      auto index = array_index(token);
      if (!index || *index >= at->size()) return nullptr;
      at = &(*at)[*index];
    } else {
      // A token is left but the value is neither object nor array, so there is nothing to descend
      // into.
      return nullptr;
    }
    if (slash == std::string_view::npos) return at;
    start = slash + 1;
  }
}

const agent::MissionStep* stage_named(const std::vector<agent::MissionStep>& steps, std::string_view id) {
  auto found = std::find_if(steps.begin(), steps.end(), [&](const agent::MissionStep& step) { return step.id == id; });
  return found == steps.end() ? nullptr : &*found;
}

}  // namespace

std::expected<void, std::string> flow_control_pointer_check(const std::vector<std::string>& dependencies,
                                                            std::string_view source, std::string_view pointer) {
  const auto refusal = [] {
    return common::fail("El control requiere una dependencia directa y un JSON Pointer válido");
  };
  const bool direct = std::find(dependencies.begin(), dependencies.end(), source) != dependencies.end();
  if (!direct || pointer.size() > kPointerLimit || (!pointer.empty() && pointer.front() != '/')) return refusal();
  for (std::size_t i = 0; i < pointer.size(); ++i) {
    // A "~" must be followed by 0 or 1; one at the very end is refused before the next character
    // is read.
    if (pointer[i] == '~' && (i + 1 >= pointer.size() || (pointer[i + 1] != '0' && pointer[i + 1] != '1'))) {
      return refusal();
    }
  }
  return {};
}

std::expected<void, std::string> flow_controls_validate(const std::vector<agent::MissionStep>& steps,
                                                        const std::vector<agent::FlowControl>& controls) {
  if (controls.size() > kControlLimit) return common::fail("Demasiados controles del Flow");
  std::set<std::string, std::less<>> governed;
  for (const auto& control : controls) {
    const agent::MissionStep* stage = stage_named(steps, control.step);
    if (!stage) return common::fail("Control sin etapa");
    // insert reports false for a repeated stage, so a stage has at most one control.
    if (!governed.insert(control.step).second || control.bindings.size() > kBindingLimit) {
      return common::fail("Controles duplicados o excesivos");
    }
    if (control.retry) {
      const auto attempts = control.retry->max_attempts;
      // The count is of attempts in total, so 1, which would mean no retry, is refused as well.
      if ((attempts != 2 && attempts != 3) || !retry_allowed(stage->proposal.capability)) {
        return common::fail("Reintentos sólo para lecturas idempotentes; máximo tres intentos");
      }
    }
    if (control.condition) {
      const auto& condition = *control.condition;
      // Only a stage listed in this one's own dependencies can be a source; a dependency of a
      // dependency is refused.
      KAVRO_TRY(flow_control_pointer_check(stage->dependencies, condition.source, condition.pointer));
      auto equals = records::json_value_to_string(condition.equals.get());
      if (!equals || equals->size() > kEqualsLimit) return common::fail("Condición excesiva");
    }
    std::set<std::string, std::less<>> fields;
    for (const auto& binding : control.bindings) {
      KAVRO_TRY(flow_control_pointer_check(stage->dependencies, binding.source, binding.pointer));
      // One binding per field, since a second one would overwrite the first when the proposal is
      // filled.
      if (!bound_field_known(binding.field) || !fields.insert(binding.field).second ||
          binding.prefix.size() + binding.suffix.size() > kAffixLimit) {
        return common::fail("Enlace de resultado inválido");
      }
    }
    // Screening the serialized control covers its written strings in one go, instead of testing
    // them member by member.
    std::string written;
    if (!agent::flow_controls_write_json(control, written)) return common::fail("Control inválido");
    if (contains_any_secret_like_text(written)) return common::fail("Contenido sensible en controles");
  }
  return {};
}

// The returned pointer reaches into a result held by `operations`, so that vector must outlive it
// and stay unchanged meanwhile.
std::expected<const nlohmann::json*, std::string> flow_binding_resolve(
    std::string_view source, std::string_view pointer, const std::vector<agent::MissionStep>& steps,
    const std::vector<agent::Operation>& operations) {
  auto completed = std::find_if(steps.begin(), steps.end(), [&](const agent::MissionStep& step) {
    return step.id == source && step.status == records::StepStatus::COMPLETED;
  });
  if (completed == steps.end()) return common::fail("Dependencia sin resultado completado");
  if (!completed->operation) return common::fail("Dependencia sin operación");
  auto observed = std::find_if(operations.begin(), operations.end(), [&](const agent::Operation& operation) {
    return operation.id == *completed->operation && operation.status == records::OperationStatus::COMPLETED;
  });
  if (observed == operations.end()) return common::fail("Resultado no observado");
  const nlohmann::json* value = follow_pointer(observed->result.get(), pointer);
  if (!value) return common::fail("JSON Pointer ausente en resultado observado");
  return value;
}

// Three outcomes: an error when a source or value is missing or unfit, an empty optional when the
// condition does not hold, and otherwise the filled proposal.
std::expected<std::optional<agent::Proposal>, std::string> flow_binding_validate(
    const agent::FlowControl& control, const std::vector<agent::MissionStep>& steps,
    const std::vector<agent::Operation>& operations, const agent::Proposal& proposal) {
  if (control.condition) {
    const auto& condition = *control.condition;
    const nlohmann::json* value =
        KAVRO_TRY(flow_binding_resolve(condition.source, condition.pointer, steps, operations));
    // With negate false, a differing value gives false == false and ends here; with negate true,
    // an equal value gives true == true and does the same. The other two cases go on to the
    // bindings.
    if (records::json_value_equal(*value, condition.equals.get()) == condition.negate) return std::nullopt;
  }
  // Bindings fill a copy, so an error halfway through leaves the caller's proposal untouched.
  agent::Proposal bound = proposal;
  for (const auto& binding : control.bindings) {
    const nlohmann::json* value = KAVRO_TRY(flow_binding_resolve(binding.source, binding.pointer, steps, operations));
    std::string observed;
    if (value->is_string()) {
      // Text is taken raw, without JSON quotes. Other kinds are allowed only for the text field,
      // as their JSON text: prefix "Total: ", value 42 and suffix " filas" give "Total: 42 filas".
      observed = value->get_ref<const std::string&>();
    } else if (binding.field == kBoundPath || binding.field == kBoundQuery) {
      return common::fail("La ruta o consulta requiere texto observado");
    } else {
      observed = KAVRO_TRY(records::json_value_to_string(*value));
    }
    // The limit applies to the assembled value, affixes included.
    if (binding.prefix.size() + observed.size() + binding.suffix.size() > kBoundValueLimit) {
      return common::fail("Resultado enlazado excesivo");
    }
    // The bound value replaces what the proposal held in that field. An unknown name is refused
    // here too, so this function does not depend on flow_controls_validate having run.
    std::string* field = binding.field == kBoundText    ? &bound.text
                         : binding.field == kBoundPath  ? &bound.path
                         : binding.field == kBoundQuery ? &bound.query
                                                        : nullptr;
    if (!field) return common::fail("Campo no permitido");
    *field = binding.prefix + observed + binding.suffix;
  }
  return bound;
}

}  // namespace kavro::flow_control
