/*
 * Completes a turn's request and has it run: attachment parts, recalled memories and an access
 * token are gathered in that order, then build_turn_context gets everything and the record it
 * returns is given its trace and attachment summary. The first failing step ends the turn with its
 * text. Slow work passes through start_blocking and await_blocking, which share a future so that a
 * stop can end the wait before the work does. The size guard measures the request with its
 * attachment parts, before recall adds its text.
 */
#include "common/cancel_flag.hpp"
#include "vertex/pipeline/turn_preparation.hpp"

#include <future>

#include <fmt/format.h>

#include "common/digest.hpp"
#include "common/try.hpp"
#include "flow_control/receipts.hpp"
#include "gateway/router/classify.hpp"
#include "records/attachment_status.hpp"
#include "records/enum.hpp"
#include "records/json_writer.hpp"
#include "vertex/events/turn_event_kind.hpp"
#include "vertex/memory_map/memory_recall.hpp"
#include "vertex/evidence/turn_records.hpp"
#include "vertex/generation/cancellation.hpp"
#include "vertex/intent/greeting.hpp"
#include "vertex/intent/request_phrases.hpp"
#include "records/json_members.hpp"
#include "vertex/pipeline/route_choice.hpp"
#include "vertex/pipeline/turn_context.hpp"

namespace kavro::vertex::pipeline {

using records::member;
namespace {

using Analysis = std::expected<std::vector<Json>, std::string>;
using Token = std::expected<std::string, std::string>;


// Starts `job` on the blocking pool (or runs it here when no pool was given).
template <typename T, typename F>
std::future<T> start_blocking(const ChatTurnServices& services, F job) {
  // Shared, because std::function needs a copyable callable and std::promise can only be moved.
  // The closure also keeps the promise alive after this function has returned.
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> result = promise->get_future();
  std::function<void()> run = [promise, job = std::move(job)]() mutable {
    try {
      promise->set_value(job());
    } catch (...) {
      // An exception travels through the future to the waiter instead of escaping into the pool's
      // thread. An error inside a returned std::expected is an ordinary value here, so callers
      // unwrap two layers.
      promise->set_exception(std::current_exception());
    }
  };
  if (services.post_blocking) {
    services.post_blocking(std::move(run));
  } else {
    // Without a pool the job is finished before the future is returned, so the waiter sees a stop
    // only afterwards.
    run();
  }
  return result;
}

// Waits for blocking work, looking at the cancel flag every 80 ms. Work that ends after the stop
// (the local analysis answers the stop with a failure of its own) is a stopped turn too.
template <typename T>
std::expected<T, TurnError> await_blocking(std::future<T>& job, const common::CancelFlag& cancel, std::string_view broken) {
  Awaited<T> awaited = cancellable_generation_await(job, cancel.get());
  // The flag is read again after the wait and before the failure test, so a stop wins over both a
  // finished result and an exception that it may have caused.
  if (awaited.end == AwaitEnd::stopped || cancel->load()) return turn_stopped(kStoppedText);
  if (awaited.end == AwaitEnd::failed) return turn_failed(std::string(broken));
  // Reached only when the wait neither stopped nor failed; keep both tests above this dereference.
  return std::move(*awaited.value);
}

// The result is dropped on purpose: a progress event that cannot be delivered does not end the
// turn.
void send(const EventChannel& channel, const Json& event) { (void)on_event_channel_send(channel, event); }

// Counts the bytes of a compact JSON text without keeping it.
struct ByteCounter final : nlohmann::detail::output_adapter_protocol<char> {
  void write_character(char) override { ++bytes; }
  void write_characters(const char*, std::size_t length) override { bytes += length; }
  // Grows over the counter's whole life and is not reset; written() takes differences.
  std::uint64_t bytes = 0;
};

std::string recall_stage(std::size_t count) {
  if (count == 1) return "Recordé algo de otra conversación";
  return fmt::format("Recordé {} cosas de otras conversaciones", count);
}

// Holds the message and the objective as hashes, not as text. context_repair is true when the two
// texts differ. It runs after the context inputs were moved out, so it may read only the fields of
// `inputs` that were copied there or left alone.
Json processing_trace(const PreparationInputs& inputs, const Json& record, const Json& operations) {
  return Json{{"authority", kTraceAuthority},
              {"context_repair", inputs.objective.text != inputs.message},
              {"effective_objective_sha256", common::sha256_hex(inputs.objective.text)},
              {"inference_ledger", member(record, "inference_ledger")},
              {"model_role", "INFERENCE_ONLY_PROPOSES_CONTENT_AND_TOOLS"},
              {"observed_final_inference",
               Json{{"model", member(record, "model")}, {"thinking", member(record, "thinking")}, {"usage", member(record, "usage")}}},
              {"operations", operations},
              {"private_reasoning", "NOT_EXPOSED"},
              {"request_sha256", common::sha256_hex(inputs.message)},
              {"resumed_native_mission", inputs.resumed_mission ? Json(*inputs.resumed_mission) : Json()},
              {"routing", inputs.route},
              {"runtime", kNativeRuntimeId},
              {"verification", member(record, "verification")}};
}

// The size of the library's compact text of `value` (a text that is not UTF-8 written with
// replacement characters), counted without writing it: texts are counted by the records'
// writer, whose escapes are the library's; numbers, and texts that are not UTF-8, are written by
// the library and their bytes counted.
class CompactSize {
 public:
  CompactSize() : counter_(std::make_shared<ByteCounter>()), writer_(counter_, ' ', Json::error_handler_t::replace) {}

  // Adds up sizes recursively. For {"a":[1,2]}: the braces give 2, the key with its quotes 3, the
  // colon 1, and the array 2 brackets + 1 comma + 2 digits = 5, in total 11.
  std::uint64_t of(const Json& value) {
    switch (value.type()) {
      case Json::value_t::string: return of_text(value.get_ref<const std::string&>());
      case Json::value_t::array: {
        const auto& elements = value.get_ref<const Json::array_t&>();
        // Two brackets plus one comma between neighbours. The empty case is separate because
        // size() is unsigned and 0 - 1 would wrap around.
        std::uint64_t size = 2 + (elements.empty() ? 0 : elements.size() - 1);
        for (const Json& element : elements) size += of(element);
        return size;
      }
      case Json::value_t::object: {
        const auto& members = value.get_ref<const Json::object_t&>();
        std::uint64_t size = 2 + (members.empty() ? 0 : members.size() - 1);
        for (const auto& [key, inner] : members) size += of_text(key) + 1 + of(inner);
        return size;
      }
      default: return written(value);
    }
  }

 private:
  std::uint64_t of_text(const std::string& text) {
    if (const auto size = records::json_string_size(text)) return *size;
    return written(Json(text));
  }
  std::uint64_t written(const Json& value) {
    const std::uint64_t before = counter_->bytes;
    writer_.dump(value, false, false, 0);
    return counter_->bytes - before;
  }

  // Declared before writer_ because members are initialised in declaration order and the writer is
  // built from this pointer. Both use the same counter.
  std::shared_ptr<ByteCounter> counter_;
  nlohmann::detail::serializer<Json> writer_;
};

}  // namespace

// Counts the elements only, without the outer brackets and the commas between them:
// [{"a":1},{"b":2}] gives 7 + 7 = 14, though its full text has 17 bytes. Anything but an array
// gives 0.
std::uint64_t request_contents_size(const Json& contents) {
  std::uint64_t total = 0;
  if (!contents.is_array()) return total;
  CompactSize size;
  for (const Json& content : contents) total += size.of(content);
  return total;
}

std::vector<std::string> attachment_hashes_for_turn(const std::vector<Json>& attachments,
                                                    const std::vector<std::string>& ids) {
  std::vector<std::string> digests;
  for (const Json& record : attachments) {
    const Json& record_id = member(record, "id");
    const auto status = records::AttachmentStatusText::from_text(records::text_or_empty(member(record, "status")));
    const Json& digest = member(record, "sha256");
    // The type test must come first, since get_ref throws on a value that is not a string.
    const bool chosen = record_id.is_string() && std::find(ids.begin(), ids.end(), record_id.get_ref<const std::string&>()) != ids.end();
    const bool usable = !status.is_any_of(records::AttachmentStatus::LOCAL_ANALYSIS_BLOCKED,
                                          records::AttachmentStatus::LOCAL_ONLY_NOT_ANALYZED);
    if (chosen && usable && digest.is_string()) digests.push_back(digest.get<std::string>());
  }
  return digests;
}

// Takes `inputs` by value because it extends the contents and later moves them on. The cancel flag
// must be set. Missing attachment callbacks count as empty lists, while a missing token callback
// fails the turn.
vertex::TurnResult prepare_turn(ChatTurnServices& services, PreparationInputs inputs) {
  const std::string& id = inputs.id;
  const std::vector<Json> records =
      KAVRO_TRY(as_turn_failure(services.attachments.records ? services.attachments.records(id)
                                                             : Analysis(std::vector<Json>{})));
  if (!records.empty()) send(inputs.channel, Json{{"stage", "Preparando adjuntos locales"}});

  std::vector<Json> analysis;
  if (services.attachments.prepare_local) {
    // The job captures copies, not references: after a stop this function returns while the job
    // may still be running on the pool.
    auto job = start_blocking<Analysis>(services, [prepare = services.attachments.prepare_local, id, cancel = inputs.cancel,
                                                   ids = inputs.attachment_ids] { return prepare(id, cancel, ids); });
    // This line handles a stop or a thrown exception; the next one handles an error the analysis
    // itself reported.
    Analysis done = KAVRO_TRY(await_blocking(job, inputs.cancel, "Procesamiento local interrumpido"));
    analysis = KAVRO_TRY(as_turn_failure(std::move(done)));
  } else if (inputs.cancel->load()) {
    return turn_stopped(kStoppedText);
  }
  for (const Json& record : analysis) {
    KAVRO_TRY(as_turn_failure(flow_control::agent_record_attachment_receipt(*services.agent, id, record)));
  }

  std::vector<Json> parts = KAVRO_TRY(as_turn_failure(services.attachments.select_parts
                                                          ? services.attachments.select_parts(id, inputs.attachment_ids)
                                                          : Analysis(std::vector<Json>{})));
  // A continued turn that names attachments fails when none of them yields a part, rather than
  // answering without them. One remaining part is enough to go on.
  if (inputs.continuation && !inputs.attachment_ids.empty() && parts.empty()) {
    return turn_failed(std::string(
        "El adjunto ya no está disponible en esta sesión. Vuelve a seleccionarlo; no se restauró acceso desde el "
        "historial"));
  }
  std::vector<std::string> digests;
  if (!parts.empty()) {
    // Read again because the first reading predates the analysis.
    const std::vector<Json> current =
        KAVRO_TRY(as_turn_failure(services.attachments.records ? services.attachments.records(id)
                                                               : Analysis(std::vector<Json>{})));
    digests = attachment_hashes_for_turn(current, inputs.attachment_ids);
    if (!inputs.contents.is_array() || inputs.contents.empty()) return turn_failed("Mensaje no disponible");
    Json& last = inputs.contents.back();
    // contains() comes before the index, as operator[] would insert a null member into an object
    // lacking it.
    if (!last.is_object() || !last.contains("parts") || !last["parts"].is_array()) {
      return turn_failed("Partes inválidas");
    }
    // Moves the elements but leaves the vector's length, so parts.empty() below still tells
    // whether anything was added.
    for (Json& part : parts) last["parts"].push_back(std::move(part));
  }
  // The entry measured the contents; only added parts can change the measure.
  const std::uint64_t size =
      parts.empty() ? inputs.contents_size : inputs.written.bytes() + request_contents_size(inputs.contents);
  // A request of exactly the limit passes.
  if (size > kRequestSizeLimit) {
    return turn_failed("Contexto demasiado grande; el original no se transfirió");
  }

  if (!intent::vertex_is_greeting_only(inputs.contents)) {
    const bool direct = member(inputs.route, "depth") == records::enum_name(gateway::router::Depth::DIRECT);
    auto recall = memory_map::memory_map_recall(inputs.root, id, inputs.objective.text, direct, inputs.listed_chats);
    // The shape is tested here too, since the earlier test runs only with attachment parts.
    // Contents that do not fit skip the recall without failing the turn.
    if (recall && inputs.contents.is_array() && !inputs.contents.empty() && inputs.contents.back().is_object() &&
        inputs.contents.back().contains("parts") && inputs.contents.back()["parts"].is_array()) {
      inputs.contents.back()["parts"].push_back(Json{{"text", recall->first}});
      send(inputs.channel, Json{{"kind", turn_event_kind::kStatus}, {"stage", recall_stage(recall->second)}});
    }
  }

  // Fetched after the local steps, so a turn they refuse does not ask for a token.
  std::string token;
  {
    auto job = start_blocking<Token>(services, [fetch = services.access_token] {
      return fetch ? fetch() : Token(std::unexpected(std::string("Error interno de autenticación")));
    });
    Token done = KAVRO_TRY(await_blocking(job, inputs.cancel, "Error interno de autenticación"));
    token = KAVRO_TRY(as_turn_failure(std::move(done)));
  }

  // Only a JSON true counts; a missing member or the text "true" does not.
  const bool research = !inputs.continuation && member(inputs.route, "research") == Json(true);
  // The prefix is added only when the route is deep research and the objective does not already
  // ask for it. inputs.objective stays unprefixed, and the trace hashes that text.
  intent::PreparedMessage working_objective =
      member(inputs.route, "depth") == records::enum_name(gateway::router::Depth::DEEP_RESEARCH) &&
              !intent::is_deep_research_request(inputs.objective)
          ? intent::prefixed_message(kDeepResearchPrefix, inputs.objective)
          : inputs.objective;
  // contents, written and waiting_research are moved and must not be read afterwards; objective,
  // route and resumed_mission remain for the trace.
  TurnContextInputs context{std::move(inputs.contents), std::move(token), inputs.model, inputs.thinking, inputs.cancel,
                            inputs.channel, id, std::move(working_objective), std::move(digests), inputs.resumed_mission,
                            inputs.root, research, inputs.dictated, inputs.continuation,
                            std::move(inputs.written), std::move(inputs.waiting_research)};
  Json record = KAVRO_TRY(build_turn_context(services, std::move(context)));
  // Indexing by name below throws on an array or a plain value, so any such record becomes an
  // empty object.
  if (!record.is_object()) record = Json::object();
  const Json& operations = member(record, "operations");
  // Built completely before the record gets new members, because `operations` is a reference that
  // may point into it.
  Json trace = processing_trace(inputs, record, proposal_status_records_json(operations));
  record["processing_trace"] = std::move(trace);
  record["attachment_processing"] = attachment_analysis_records_json(Json(analysis));
  return record;
}

}  // namespace kavro::vertex::pipeline
