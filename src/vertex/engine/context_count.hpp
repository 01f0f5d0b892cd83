#pragma once
// The turn's context at its start: measured locally when small (the compact JSON text's length
// in bytes stands for the token count), otherwise counted by the cloud service; compacted when
// it holds 230,000 tokens or more (the history before the current message summarised by the
// model and replaced by the summary), refused above 900,000 tokens.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

struct ContentsEstimate {
  std::size_t bytes = 0;        // the compact JSON text of the contents array (written ones first)
  bool small_without_files = false;  // at most 99,999 bytes and no "fileData"/"file_data" part
};

ContentsEstimate contents_json_without_file_data(const nlohmann::json& contents,
                                                 const WrittenContents& written = {});

// The record of a turn whose compaction failed; nothing of the history was changed.
nlohmann::json automatic_compaction_in_turn(std::uint64_t context_tokens, const nlohmann::json& usage,
                                            std::string_view error);

// Sets `official_context_tokens`, and on compaction `contents`, `automatic_compaction` and the
// first `turn_total_tokens`. Nothing when the turn goes on; otherwise how it ends.
std::optional<TurnResult> turn_start_context(TurnState& state);

}  // namespace kavro::vertex
