#pragma once
// The stored view of a chat's image attachment, as the interface shows it. Views live only in
// memory and may be evicted: after a restart or an eviction the image must be attached again.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "intake/intake_state.hpp"
#include "records/record.hpp"

namespace kavro::intake {

inline constexpr std::string_view kReselectImageText =
    "Vuelve a seleccionar esta imagen; la vista temporal no restaura acceso";

// The view of an image attachment: its file's facts, whether its source file is known (so the
// original can be changed) and its preview data URL, null without one.
struct ImagePreview {
  std::uint64_t bytes = 0;
  bool has_source = false;
  std::string id;
  std::string mime;
  std::string name;
  std::optional<std::string> preview;
  std::string sha256;
};
const records::RecordTable& record_table(std::type_identity<ImagePreview>);

// The view of `attachment` in `conversation`; "Vista ocupada" or the reselect text.
std::expected<ImagePreview, std::string> intake_image_preview(IntakeState& state, std::string_view conversation,
                                                              std::string_view attachment);

}  // namespace kavro::intake
