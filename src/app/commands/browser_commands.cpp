/*
 * Adapts the page's browser calls to the browser functions. Each body reads its typed arguments,
 * builds a short-lived ShellPanel over the app and the private folder, and passes both on. The
 * three panel commands also need the registered BrowserState and fail with STATE_ERROR without it;
 * opening a chat window does not. Registration at the end ties the bodies to their command names.
 */
#include "app/commands/browser_commands.hpp"

#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/managed_states.hpp"
#include "app/setup_states.hpp"
#include "app/shell_panel.hpp"
#include "browser/browser_state.hpp"
#include "browser/chat_window.hpp"
#include "browser/panel_commands.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"

#include <nlohmann/json.hpp>

namespace kavro::app {
namespace {

constexpr std::string_view kBrowserStateMissing = "STATE_ERROR";

// With no PrivateStorage registered the result is an empty path, so the panel is still built and
// the command goes on.
std::filesystem::path panel_storage_root(const CommandContext& context) {
  auto storage = context.states.get<PrivateStorage>();
  return storage ? storage->opened.root : std::filesystem::path();
}

// Success with nothing to say becomes JSON null, while an error text passes through unchanged.
CommandResult answer_null(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return nlohmann::json();
}

std::expected<browser::BrowserOpened, std::string> browser_open_body(CommandContext& context, const CommandArgs& args) {
  auto state = context.states.get<browser::BrowserState>();
  auto area = browser::bounds_from_json(args.json("area"));
  // A missing state and an area that cannot be read as bounds end in the same error code, since
  // opening needs both.
  if (!state || !area) return common::fail(kBrowserStateMissing);
  ShellPanel panel(context.app, panel_storage_root(context));
  const browser::OpenRequest request{args.text("id"), args.text("chat"), args.text("address"), *area,
                                     std::string(context.calling_window)};
  return browser::browser_open(*state, panel, request);
}

CommandResult browser_action_body(CommandContext& context, const CommandArgs& args) {
  auto state = context.states.get<browser::BrowserState>();
  if (!state) return common::fail(kBrowserStateMissing);
  ShellPanel panel(context.app, panel_storage_root(context));
  return answer_null(browser::browser_action(*state, panel, args.text("id"), args.text("chat"), args.text("action")));
}

CommandResult browser_layout_body(CommandContext& context, const CommandArgs& args) {
  auto state = context.states.get<browser::BrowserState>();
  if (!state) return common::fail(kBrowserStateMissing);
  const nlohmann::json& area_value = args.json("area");
  std::optional<browser::Bounds> area;
  // A null area is legitimate here, unlike in browser_open: it leaves the optional empty, and
  // browser_layout receives no bounds.
  if (!area_value.is_null()) area = browser::bounds_from_json(area_value);
  ShellPanel panel(context.app, panel_storage_root(context));
  return answer_null(browser::browser_layout(*state, panel, context.calling_window, args.text("id"),
                                             args.text("chat"), args.boolean("visible"), area));
}

CommandResult window_open_chat_body(CommandContext& context, const CommandArgs& args) {
  ShellPanel panel(context.app, panel_storage_root(context));
  return answer_null(browser::window_open_chat(panel, args.text("id")));
}

}  // namespace

void register_browser_commands(CommandBodies& bodies) {
  (void)set_answering<browser::BrowserOpened>(bodies, "browser_open", browser_open_body);
  (void)bodies.set("browser_action", browser_action_body);
  (void)bodies.set("browser_layout", browser_layout_body);
  (void)bodies.set("window_open_chat", window_open_chat_body);
}

}  // namespace kavro::app
