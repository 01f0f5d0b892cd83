/*
 * Turns one specialist's streamed text into batched journal records: a fragment joins the shared
 * buffer, and the bytes past the recorded length are published once due. One lock covers append,
 * publication and the move of the recorded length, so records follow the order of the text.
 */
#include "vertex/events/specialist_sink.hpp"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "common/try.hpp"

namespace kavro::vertex {

EventChannel specialist_sink(SpecialistSinkSetup setup) {
  auto shared = std::make_shared<const SpecialistSinkSetup>(std::move(setup));
  return EventChannel([shared](const nlohmann::json& message) -> EventDelivery {
    const SpecialistSinkSetup& setup = *shared;
    if (!message.is_object() || !setup.buffer) return {};
    const auto text = message.find("text");
    if (text == message.end() || !text->is_string()) return {};
    auto buffer = setup.buffer->lock();
    if (buffer.poisoned()) return std::unexpected(std::string(kSpecialistBusy));
    buffer->text += text->get_ref<const std::string&>();
    // With 100 bytes recorded, a buffer of 611 waits and one of 612 publishes 512 new bytes.
    if (buffer->recorded != 0 && buffer->text.size() - buffer->recorded < kSpecialistPublishBytes) return {};
    const auto now = setup.now ? setup.now() : std::chrono::steady_clock::now();
    // A start later than `now` counts as zero; cast to unsigned, a negative duration would become
    // a huge one.
    const auto elapsed = std::max(std::chrono::steady_clock::duration::zero(), now - setup.started);
    const nlohmann::json record{
        {"agent_id", setup.agent_id},
        {"capability_grants", nlohmann::json::array()},
        {"coverage", "PUBLIC_OUTPUT_STREAM_PARTIAL"},
        {"duration_ms", static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())},
        {"mission_id", setup.mission_id},
        {"result_delta", buffer->text.substr(buffer->recorded)},
    };
    // A failure returns before the recorded length moves, so the next record carries this text
    // again.
    if (setup.publish) KAVRO_TRY(setup.publish(record));
    buffer->recorded = buffer->text.size();
    return {};
  });
}

}  // namespace kavro::vertex
