/*
 * Keeps one body and one flag per command in arrays indexed by the command's row in the table, so
 * the number match_command gives finds both.
 */
#include "app/commands/command_bodies.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kavro::app {

std::expected<void, std::string> CommandBodies::set(std::string_view name, CommandBody body,
                                                    bool needs_context_states) {
  auto index = match_command(name);
  if (!index) return std::unexpected(fmt::format("unknown command {}", name));
  if (bodies_[*index]) return std::unexpected(fmt::format("command {} has a body already", name));
  if (!body) return std::unexpected(fmt::format("empty body for command {}", name));
  // Stored only after every check has passed, so a refused registration leaves both arrays as they
  // were.
  bodies_[*index] = std::move(body);
  needs_states_[*index] = needs_context_states;
  return {};
}

const CommandBody* CommandBodies::find(std::size_t index) const {
  if (index >= bodies_.size() || !bodies_[index]) return nullptr;
  return &bodies_[index];
}

bool CommandBodies::needs_context_states(std::size_t index) const {
  // False as well for a command without a body, since the flags start out false.
  return index < needs_states_.size() && needs_states_[index];
}

bool CommandBodies::has(std::string_view name) const {
  auto index = match_command(name);
  return index && bodies_[*index];
}

}  // namespace kavro::app
