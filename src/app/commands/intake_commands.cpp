#include "app/commands/intake_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/commands/command_bodies.hpp"
#include "app/managed_states.hpp"
#include "common/program_environment.hpp"
#include "common/url/web_address.hpp"
#include "intake/reference_registry.hpp"
#include "platform/desktop_open/desktop_open.hpp"

namespace kavro::app {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";

}  // namespace

StateLoader intake_state_loader() {
  return {"IntakeState", [](SetupContext& context) -> std::expected<void, std::string> {
            context.states.add<intake::IntakeState>("IntakeState",
                                                    intake::intake_reference_registry_load(context.storage_root));
            return {};
          }};
}

std::expected<std::string, std::string> source_open_target(std::string_view text) {
  auto address = common::url::web_address_serialised(text);
  if (!address) return std::unexpected(std::string("Fuente inválida"));
  const std::string_view serialised = *address;
  const auto authority_end = serialised.find_first_of("/?#", kHttpsPrefix.size());
  const bool credentials =
      serialised.substr(0, authority_end).find('@', kHttpsPrefix.size()) != std::string_view::npos;
  const bool host = serialised.size() > kHttpsPrefix.size() && authority_end != kHttpsPrefix.size();
  if (!serialised.starts_with(kHttpsPrefix) || !host || credentials || text.size() > kSourceTextLimit ||
      text.find_first_of("\r\n") != std::string_view::npos) {
    return std::unexpected(std::string("Solo fuentes HTTPS sin credenciales"));
  }
  return std::move(*address);
}

void register_intake_commands(CommandBodies& bodies) {
  (void)bodies.set("source_open", [](CommandContext&, const CommandArgs& args) -> CommandResult {
    auto target = source_open_target(args.text("url"));
    if (!target) return std::unexpected(std::move(target.error()));
    if (!platform::open_with_desktop(*target, common::process_environment())) {
      return std::unexpected(std::string("El sistema no pudo abrir la fuente"));
    }
    return nlohmann::json();
  });
}

}  // namespace kavro::app
