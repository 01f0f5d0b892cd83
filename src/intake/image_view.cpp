#include "intake/image_view.hpp"

#include <nlohmann/json.hpp>

namespace kavro::intake {

std::expected<nlohmann::json, std::string> intake_image_preview(IntakeState& state, std::string_view conversation,
                                                                std::string_view attachment) {
  auto views = state.views.lock();
  if (views.poisoned()) return std::unexpected(std::string(kViewBusyText));
  const auto found = views->find(reference_key(conversation, attachment));
  if (found == views->end()) return std::unexpected(std::string(kReselectImageText));
  const records::ChatAttachment& view = found->second;
  return nlohmann::json{{"bytes", view.bytes},
                        {"has_source", view.source_path.has_value()},
                        {"id", view.id},
                        {"mime", view.mime},
                        {"name", view.name},
                        {"preview", view.preview ? nlohmann::json(*view.preview) : nlohmann::json()},
                        {"sha256", view.sha256}};
}

}  // namespace kavro::intake
