// The specialist's conversation, step by step: build its context, register its start, grant
// its capabilities, write its prompt, then one model call per iteration until it delivers its
// analysis, and register how it ended.
#include "vertex/engine_tools/specialist_loop.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/digest.hpp"
#include "common/saturating_add.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "flow_control/delegated_work.hpp"
#include "flow_control/grants.hpp"
#include "records/capability.hpp"
#include "records/json_members.hpp"
#include "records/json_value.hpp"
#include "records/thinking_level.hpp"
#include "vertex/engine_tools/delegation_context.hpp"
#include "vertex/engine_tools/specialist_calls.hpp"
#include "vertex/engine_tools/specialist_texts.hpp"
#include "vertex/events/specialist_sink.hpp"
#include "vertex/generation/generate_request.hpp"
#include "vertex/generation/usage_tokens.hpp"

namespace kavro::vertex {

using nlohmann::json;
namespace capability = records::capability;

namespace {

constexpr std::string_view kFullControl = "FullControl";

// The reading and analysis capabilities, in the order the prompt names them.
constexpr std::array<std::string_view, 10> kReadOnlyGrants = {
    capability::kListFiles,   capability::kReadFile,    capability::kSearch,
    capability::kInspectProject, capability::kVerifyJson, capability::kAnalyzeText,
    capability::kGitInspect,  capability::kPdfAnalysis, capability::kAudioAnalysis,
    capability::kVideoProbeTemporal,
};

using Clock = std::chrono::steady_clock;

json user_text(std::string text) {
  return json{{"role", "user"}, {"parts", json::array({json{{"text", std::move(text)}}})}};
}

// Replays the model's own turn into the history, so that the function responses or the nudge that
// follow have the turn they answer. Parts that are not an array become an empty one, which keeps
// the message well formed.
json model_parts(const json& answer) {
  const json& parts = records::member(answer, "parts");
  return json{{"role", "model"}, {"parts", parts.is_array() ? parts : json::array()}};
}

// Joins the names with commas between the opening and closing texts: grants `a` and `b` read as
// "a, b". With no grants a separate notice is used, so the prompt never shows an empty list.
std::string capability_notice(const std::vector<std::string>& grants) {
  if (grants.empty()) return std::string(kSpecialistNoGrants);
  std::string notice(kSpecialistGrantsOpening);
  for (std::size_t i = 0; i < grants.size(); ++i) {
    if (i > 0) notice += ", ";
    notice += grants[i];
  }
  notice += kSpecialistGrantsClosing;
  return notice;
}

// The delegated context goes last, on a new line after all the instructions.
std::string specialist_prompt(const agent::DelegateTask& task, const std::vector<std::string>& grants,
                              std::string_view context) {
  std::string prompt(kSpecialistPromptOpening);
  prompt += task.role;
  prompt += kSpecialistPromptObjective;
  prompt += task.objective;
  prompt += ". ";
  prompt += capability_notice(grants);
  prompt += kSpecialistPromptClosing;
  prompt += '\n';
  prompt += context;
  return prompt;
}

// Clamped at zero before the cast, since a negative count would wrap to a huge unsigned value.
// Fractions are dropped: 1,999 microseconds give 1.
std::uint64_t elapsed_ms(Clock::time_point started) {
  const auto elapsed = std::max(Clock::duration::zero(), Clock::now() - started);
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The specialist's identity and the records it leaves.
struct Specialist {
  // The grants, receipts and token counts below start empty and are filled as the run advances;
  // `converse` changes them in place, and the final record is built from them.
  SpecialistInput input{};
  std::string agent_id{};
  std::string context_digest{};
  std::uint64_t context_bytes = 0;
  Clock::time_point started{};
  std::vector<std::string> grants{};
  json operations = json::array();
  std::uint64_t total_tokens = 0;
  json last_usage{};

  // Role and objective are the same in each registration of this specialist; only status and
  // payload change. The caller decides what a failure means: the start and end records are
  // required, the progress records are not.
  std::expected<void, std::string> register_status(std::string_view status, const json& payload) const {
    return flow_control::mission_register_subagent(*input.agent_runtime, input.conversation_id, input.task.role,
                                                   input.task.objective, status, payload);
  }

  // Keeps the receipts gathered so far, so operations that already ran stay visible after a
  // failure.
  json failed(std::string error) const {
    return json{{"agent_id", agent_id},     {"error", std::move(error)}, {"mission_id", input.delegation_id},
                {"operations", operations}, {"role", input.task.role},   {"status", kSpecialistFailed}};
  }

  json completed(const json& answer) const {
    return json{{"agent_id", agent_id},
                {"capability_grants", grants},
                {"context_scope", kSpecialistContextScope},
                {"duration_ms", elapsed_ms(started)},
                {"execution_environment", operations.empty() ? kSpecialistAnalysisOnly : kSpecialistWithReadTools},
                {"input_context_bytes", context_bytes},
                {"input_context_sha256", context_digest},
                {"mission_id", input.delegation_id},
                {"native_evidence_scope", kSpecialistEvidenceScope},
                {"operations", operations},
                {"result", records::member(answer, "content")},
                {"role", input.task.role},
                {"status", kSpecialistCompleted},
                {"task_scope", input.task.objective},
                {"usage", json{{"last", last_usage}, {"totalTokenCount", total_tokens}}}};
  }
};

// The private channel of the specialist's model calls: its streamed text goes to the journal.
EventChannel private_channel(const Specialist& s) {
  auto buffer = std::make_shared<SharedSpecialistBuffer>();
  return specialist_sink(SpecialistSinkSetup{
      .agent_id = s.agent_id,
      .mission_id = s.input.delegation_id,
      .started = s.started,
      .buffer = std::move(buffer),
      .publish = [runtime = s.input.agent_runtime, chat = s.input.conversation_id, role = s.input.task.role,
                  objective = s.input.task.objective](const json& record) -> EventDelivery {
        return flow_control::mission_register_subagent(*runtime, chat, role, objective, kSpecialistRunning, record);
      },
      .now = {},
  });
}

// Iterates until the specialist delivers, fails, or runs out of iterations: its result.
json converse(Specialist& s, std::string prompt) {
  const EventChannel channel = private_channel(s);
  json contents = json::array({user_text(std::move(prompt))});
  // Both flags belong to the whole conversation and are never reset, so there is at most one nudge
  // and one retry.
  bool nudged = false;
  bool retried = false;
  for (std::uint32_t iteration = 0; iteration < kSpecialistIterations; ++iteration) {
    // Tools are withdrawn on the last iteration, so that the model has to write its analysis, and
    // once the operation limit is reached, when further calls would only be denied.
    const bool withheld =
        iteration + 1 == kSpecialistIterations || s.operations.size() >= kSpecialistOperationLimit;
    // The notice is sent only if operations were recorded; a specialist that used none has no tool
    // work to close.
    if (withheld && !s.operations.empty()) contents.push_back(user_text(std::string(kSpecialistToolLimit)));

    auto answered = build_generate_request_specialist(
        *s.input.cloud, s.input.access_token, s.input.model, records::thinking_level::kLow, contents, std::nullopt,
        s.input.cancel_flag.get(), channel,
        SpecialistSwitches{.offer_tools = !s.grants.empty() && !withheld, .search_only = false, .all_capabilities = true});
    if (!answered) {
      // One incomplete generation is tried again with the same history. The retry uses up an
      // iteration, and any other error, or a second incomplete one, ends the run with its text.
      if (!retried && answered.error().code == GenerationFailure::Incomplete) {
        retried = true;
        continue;
      }
      return s.failed(std::move(answered.error().text));
    }
    const json& answer = *answered;
    const json& usage = records::member(answer, "usage");
    // Saturates instead of wrapping, and an answer without a usable total adds zero. `last_usage`
    // keeps only the latest answer's figures.
    s.total_tokens = common::saturating_add(s.total_tokens, usage_total_tokens(usage).value_or(0));
    s.last_usage = usage;
    const json& calls = records::member(answer, "calls");

    // Calls take precedence over text: an answer holding any call is not treated as the final
    // analysis, whatever else it contains.
    if (calls.is_array() && !calls.empty()) {
      contents.push_back(model_parts(answer));
      // The scope refers to `s.operations` itself, so receipts added while answering count towards
      // the limit in this round and in the next `withheld` test.
      SpecialistCallScope scope{*s.input.agent_runtime, s.input.conversation_id, s.input.task.role,
                                s.grants,                 s.operations,              s.input.on_event};
      json responses = json::array();
      // Answered in order, one response per call. With nine receipts and three valid calls, the
      // first is recorded as the tenth and the other two are denied.
      for (const json& call : calls) responses.push_back(answer_specialist_call(scope, call));
      contents.push_back(json{{"role", "user"}, {"parts", std::move(responses)}});
      // A progress record that cannot be kept does not stop the specialist.
      const json progress{{"agent_id", s.agent_id},
                          {"capability_grants", s.grants},
                          {"duration_ms", elapsed_ms(s.started)},
                          {"mission_id", s.input.delegation_id},
                          {"operations", s.operations}};
      (void)s.register_status(kSpecialistRunning, progress);
      continue;
    }
    // A specialist that has tools but answers without a recorded operation is asked once more,
    // with its answer kept in the history. Its next answer without calls is accepted even if it
    // still used none. No nudge is sent while tools are withheld, since it could not act on it.
    if (!s.grants.empty() && s.operations.empty() && !nudged && !withheld) {
      nudged = true;
      contents.push_back(model_parts(answer));
      contents.push_back(user_text(std::string(kSpecialistNudge)));
      continue;
    }
    return s.completed(answer);
  }
  // Reached when the iterations run out without an accepted answer, for example when the model
  // still returns calls on the last one.
  return s.failed(std::string(kSpecialistNoFinalAnalysis));
}

}  // namespace

// A snapshot without a text `root` grants nothing, whatever its mode. With a root, the ten
// read-only capabilities are granted, and the full control mode adds the isolated command as the
// eleventh.
std::vector<std::string> specialist_capability_grants(const json& snapshot) {
  std::vector<std::string> grants;
  if (!records::member(snapshot, "root").is_string()) return grants;
  grants.assign(kReadOnlyGrants.begin(), kReadOnlyGrants.end());
  if (records::text_is(records::member(snapshot, "mode"), kFullControl)) {
    grants.emplace_back(capability::kIsolatedCommand);
  }
  return grants;
}

json specialist_operation_result(const json& result) {
  auto text = records::json_value_to_string(result);
  // A result holding text that is not UTF-8 cannot be given whole: it goes as the excerpt of its
  // repaired text.
  const std::string whole = text ? std::move(*text) : result.dump(-1, ' ', false, json::error_handler_t::replace);
  // `text` still tells whether the conversion worked, because moving its content out does not
  // empty the holder. The limit is inclusive and counted in bytes: a result of exactly
  // `kSpecialistResultBytes` is returned unchanged.
  if (text && whole.size() <= kSpecialistResultBytes) return result;
  // The excerpt is cut by characters, so it does not split a UTF-8 sequence, while the digest
  // covers the whole text and not just the excerpt.
  return json{{"coverage", kSpecialistBoundedExcerpt},
              {"excerpt", std::string(common::first_scalars(whole, kSpecialistExcerptCharacters))},
              {"result_sha256", common::sha256_hex(whole)}};
}

std::expected<json, std::string> run_specialist_analysis(SpecialistInput input) {
  // Built before `input` is moved into the specialist below, because it reads the task and the
  // evidence from it. A context that cannot be built ends the run before anything is registered.
  const std::string context = KAVRO_TRY(delegation_context_build(input.task.context, input.mission_evidence));

  Specialist s{.input = std::move(input)};
  s.context_digest = common::sha256_hex(context);
  s.context_bytes = context.size();
  // The task index keeps ids apart when several specialists start in the same millisecond, as in
  // `agent-1700000000000-2`.
  s.agent_id = "agent-" + std::to_string(common::unix_time_ms_now()) + "-" + std::to_string(s.input.task_index);
  const json start{{"agent_id", s.agent_id},
                   {"input_context_bytes", s.context_bytes},
                   {"input_context_sha256", s.context_digest},
                   {"mission_id", s.input.delegation_id},
                   {"native_evidence_scope", kSpecialistEvidenceScope}};
  // The start must be on record before any model call; if it is refused, the error is returned and
  // nothing runs. The duration is counted from after this registration.
  KAVRO_TRY(s.register_status(kSpecialistRunning, start));
  s.started = Clock::now();

  // A snapshot that cannot be read is not fatal: the grants stay empty, no tools are offered and
  // the specialist works from its context alone.
  auto snapshot = flow_control::agent_snapshot_value(*s.input.agent_runtime, s.input.conversation_id);
  if (snapshot) s.grants = specialist_capability_grants(*snapshot);

  json result = converse(s, specialist_prompt(s.input.task, s.grants, context));
  // The closing status is taken from the result itself, so completed and failed runs share this
  // line. If it cannot be registered, the caller receives that error in place of the result.
  KAVRO_TRY(s.register_status(records::text_or_empty(result["status"]), result));
  return result;
}

}  // namespace kavro::vertex
