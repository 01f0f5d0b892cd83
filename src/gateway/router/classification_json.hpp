#pragma once
// The JSON forms of a classification: its compact text, written straight from the struct where
// it leaves the process, and its object for a caller that keeps it inside a larger tree (a chat
// turn's route, stored in the turn's messages and traces and changed when a turn is repaired).
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "gateway/router/classify.hpp"

namespace kavro::gateway::router {

// Appends the classification object's compact text, keys in byte order, `task` in its display
// form ("HighRisk"): the bytes of classification_object(c).dump(), no object built.
void write_json(const Classification& classification, std::string& out);

// The classification object: the thirteen members, keys in byte order.
nlohmann::json classification_object(const Classification& classification);

}  // namespace kavro::gateway::router
