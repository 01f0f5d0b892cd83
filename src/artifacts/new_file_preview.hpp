#pragma once
// The preview an operation that creates a new document shows for approval: its target passes the
// output path gate, and nothing may stand there yet.
#include <expected>
#include <string>
#include <string_view>

#include "agent/proposal.hpp"

namespace kavro::artifacts {

// "+++ PATH (EXTENSION nuevo)" and a line feed, then the proposal's text. Errors: the gate's
// codes, "El artefacto ya existe; no se sobrescribirá" when something stands at the target, and
// "PATH_UNAVAILABLE" when that cannot be told.
std::expected<std::string, std::string> new_file_preview(const std::string& root, const agent::Proposal& proposal,
                                                         std::string_view extension);

}  // namespace kavro::artifacts
