#pragma once
// Turn preparation: the step between the turn entry and the turn context that does the work a
// turn may wait for: the local analysis of the chat's attachments and its receipts, the
// attachments named by the turn as model parts, the size guard on the request, a recall of
// memories from the user's other chats, and an access token. Blocking work runs on the
// blocking pool while the turn looks at its cancel flag every 80 ms. Then the turn context runs
// the engine, and the returned record gets its processing trace and attachment summary.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/cancel_flag.hpp"
#include "vertex/intent/prepared_message.hpp"
#include "vertex/connection/history_contents.hpp"
#include "vertex/pipeline/turn_context.hpp"
#include "vertex/pipeline/turn_services.hpp"

namespace kavro::vertex::pipeline {

inline constexpr std::size_t kRequestSizeLimit = 24'000'000;  // bytes of compact JSON
inline constexpr std::string_view kStoppedText = "Generación detenida; el proveedor puede contabilizar el uso ya procesado.";

struct PreparationInputs {
  Json contents;                      // the request contents after `written`, handed over
  WrittenContents written;            // the history's contents before them, already written
  std::uint64_t contents_size = 0;    // the size of both as the entry measured it
  std::string id;
  EventChannel channel;               // the turn channel
  common::CancelFlag cancel;
  std::vector<std::string> attachment_ids;
  bool continuation = false;
  std::filesystem::path root;         // the private folder
  std::set<std::string> listed_chats; // the chats the store lists (memories of others only)
  intent::PreparedMessage objective;  // the turn objective
  Json route;
  std::string model;
  std::string thinking;
  std::optional<std::string> resumed_mission;
  std::optional<WaitingResearch> waiting_research;  // a continued turn's research that waited for its reads
  bool dictated = false;
  std::string message;
};

// The byte length of the compact JSON text of each content, added up.
std::uint64_t request_contents_size(const Json& contents);

// The turn record, or the first failure's text.
// The digests of the attachments the turn uses: in the records' order, the `sha256` of each
// record whose `id` is one of `ids` and whose `status` is neither "LOCAL_ANALYSIS_BLOCKED" nor
// "LOCAL_ONLY_NOT_ANALYZED". Never fails; no usable record gives an empty list.
std::vector<std::string> attachment_hashes_for_turn(const std::vector<Json>& attachments,
                                                    const std::vector<std::string>& ids);

vertex::TurnResult prepare_turn(ChatTurnServices& services, PreparationInputs inputs);

}  // namespace kavro::vertex::pipeline
