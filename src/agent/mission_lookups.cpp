/*
 * Answers two questions by scanning lists in memory: which web addresses back a mission, and which
 * active mission an operation belongs to. The first gathers a set, so repeated addresses count
 * once; the second keeps the best match seen so far.
 */
#include "agent/mission_lookups.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace kavro::agent {

std::set<std::optional<std::string>> collect_operation_result_urls(const std::vector<Operation>& operations,
                                                                   const Mission& mission) {
  std::set<std::optional<std::string>> urls;
  for (const auto& operation : operations) {
    if (operation.requested < mission.created || !operation_completed_web_read_query(operation)) continue;
    const nlohmann::json& result = operation.result.get();
    // On a result that is not an object, `find` returns `end()`, so such a result takes the
    // no-address branch too.
    const auto url = result.find("url");
    if (url != result.end() && url->is_string()) {
      urls.insert(url->get<std::string>());
    } else {
      // Results with urls "a", "a", a number and none at all yield two entries: "a" and nullopt.
      urls.insert(std::nullopt);
    }
  }
  return urls;
}

const Mission* find_mission_for_waiting_operation(const std::vector<Mission>& missions, std::string_view conversation,
                                                  std::string_view operation_id) {
  const Mission* best = nullptr;
  for (const auto& mission : missions) {
    if (mission.conversation != conversation) continue;
    if (!mission.status.is_any_of(records::MissionStatus::RUNNING, records::MissionStatus::WAITING_APPROVAL)) continue;
    // A stage without an operation never matches, since an empty optional differs from every id,
    // even an empty one.
    const bool links = std::any_of(mission.steps.begin(), mission.steps.end(),
                                   [&](const MissionStep& step) { return step.operation == operation_id; });
    if (!links) continue;
    // Pairs compare `adaptive` first, so an adaptive mission updated at 10 beats a plan mission
    // updated at 900. `>=` lets the later one win a tie.
    if (best == nullptr ||
        std::pair(mission.adaptive, mission.updated) >= std::pair(best->adaptive, best->updated)) {
      best = &mission;
    }
  }
  return best;
}

}  // namespace kavro::agent
