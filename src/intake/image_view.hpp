#pragma once
// The stored view of a chat's image attachment, as the interface shows it. Views live only in
// memory and may be evicted: after a restart or an eviction the image must be attached again.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "intake/intake_state.hpp"

namespace kavro::intake {

inline constexpr std::string_view kReselectImageText =
    "Vuelve a seleccionar esta imagen; la vista temporal no restaura acceso";

// {bytes, has_source, id, mime, name, preview (null without one), sha256} of the view of
// `attachment` in `conversation`; "Vista ocupada" or the reselect text.
std::expected<nlohmann::json, std::string> intake_image_preview(IntakeState& state, std::string_view conversation,
                                                                std::string_view attachment);

}  // namespace kavro::intake
