// The bridge between a program window's page and the command handler: the page's calls, checked
// against the window's permissions and answered once each, its event subscriptions, and the
// channel messages and application events sent back to it.
#include "shell/shell_impl.hpp"

#include "records/json_text_reader.hpp"
#include "shell/ascii_json.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <iterator>
#include <memory>
#include <string>

namespace kavro::shell {
namespace {

std::string js_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// A one-shot answer to the page, holding the reply and the page's script context.
std::function<void(bool, const std::string&)> make_reply(JSCValue* value, WebKitScriptMessageReply* reply) {
  struct Held {
    Held(WebKitScriptMessageReply* r, JSCContext* c) : reply(webkit_script_message_reply_ref(r)),
                                                        context(JSC_CONTEXT(g_object_ref(c))) {}
    ~Held() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool answered = false;
  };
  auto held = std::make_shared<Held>(reply, jsc_value_get_context(value));
  return [held](bool ok, const std::string& text) {
    if (held->answered) return;
    held->answered = true;
    if (ok) {
      // In ASCII, so that the engine holds the answer at a byte a character (ascii_json.hpp).
      JSCValue* result = jsc_value_new_string(held->context, ascii_json(text).c_str());
      webkit_script_message_reply_return_value(held->reply, result);
      g_object_unref(result);
    } else {
      webkit_script_message_reply_return_error_message(held->reply, text.c_str());
    }
  };
}

// The page's argument value as JSON, or why it cannot be had.
std::expected<nlohmann::json, std::string> read_args(JSCValue* args_value) {
  char* text = jsc_value_to_json(args_value, 0);
  if (text == nullptr) {
    jsc_context_clear_exception(jsc_value_get_context(args_value));
    return std::unexpected(std::string("cannot be written as JSON"));
  }
  auto read = records::read_json_text(text);
  g_free(text);
  return read;
}

void answer_event_subscription(Window& window, const std::string& command,
                               const std::shared_ptr<const nlohmann::json>& args,
                               const std::function<void(bool, const std::string&)>& answer) {
  if (!args || !args->is_object() || !args->contains("event") || !(*args)["event"].is_string() ||
      !args->contains("handler") || !(*args)["handler"].is_number_integer()) {
    answer(false, fmt::format("invalid args for command {}", command));
    return;
  }
  const std::string event = (*args)["event"].get<std::string>();
  const std::int64_t id = (*args)["handler"].get<std::int64_t>();
  if (command == app_manifest::kEventListen) {
    if (window.listeners.emplace(event, id).second) window.listened.insert(event);
  } else if (window.listeners.erase({event, id}) > 0) {
    window.listened.erase(window.listened.find(event));
  }
  answer(true, "null");
}

}  // namespace

gboolean GtkShell::Impl::on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->impl->handle_bridge(*window, value, reply);
  return TRUE;
}

void GtkShell::Impl::handle_bridge(Window& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto answer = make_reply(value, reply);
  const char* uri = webkit_web_view_get_uri(window.view);
  const bool local = uri != nullptr && is_app_address(uri);
  if (!jsc_value_is_object(value)) {
    answer(false, "invalid IPC message");
    return;
  }
  JSCValue* cmd_value = jsc_value_object_get_property(value, "cmd");
  const bool has_cmd = jsc_value_is_string(cmd_value);
  char* cmd_text = has_cmd ? jsc_value_to_string(cmd_value) : nullptr;
  const std::string command = cmd_text != nullptr ? cmd_text : "";
  g_free(cmd_text);
  g_object_unref(cmd_value);
  if (!has_cmd) {
    answer(false, "invalid IPC message");
    return;
  }
  if (auto allowed = options.grants->check(command, window.label, window.label, local); !allowed) {
    answer(false, allowed.error());
    return;
  }

  std::shared_ptr<const nlohmann::json> args;
  JSCValue* raw_value = jsc_value_object_get_property(value, "raw");
  const bool raw = jsc_value_is_boolean(raw_value) && jsc_value_to_boolean(raw_value);
  g_object_unref(raw_value);
  JSCValue* args_value = jsc_value_object_get_property(value, "args");
  if (raw || jsc_value_is_typed_array(args_value) || jsc_value_is_array_buffer(args_value)) {
    args = nullptr;
  } else if (jsc_value_is_undefined(args_value)) {
    args = std::make_shared<const nlohmann::json>(nlohmann::json::object());  // no arguments given
  } else {
    // Arguments that cannot be written as JSON (a cyclic object, a function) or whose JSON does
    // not read back (a lone surrogate, nesting past the readers' budget) are refused: the call
    // never runs on arguments other than those the page sent. Whether they form an object is
    // the dispatcher's check, the same for every caller.
    auto read = read_args(args_value);
    if (!read) {
      g_object_unref(args_value);
      answer(false, "invalid IPC message: args " + read.error());
      return;
    }
    args = std::make_shared<const nlohmann::json>(std::move(*read));
  }
  g_object_unref(args_value);

  if (command == app_manifest::kEventListen || command == app_manifest::kEventUnlisten) {
    answer_event_subscription(window, command, args, answer);
    return;
  }
  BridgeCall call{command, std::move(args), window.label, answer};
  if (!handler || !handler(std::move(call))) answer(false, fmt::format("Command {} not found", command));
}

void GtkShell::deliver_channel_messages(std::string_view window_label, const std::string& channel,
                                     const std::vector<std::string>& json_texts) {
  Window* window = impl_->window(window_label);
  if (window == nullptr || json_texts.empty()) return;
  // One script for the whole batch: the page runs it as one task.
  std::string script = "(ipc=>{if(!ipc)return;";
  const std::string name = js_string(channel);
  for (const std::string& text : json_texts) {
    const std::uint64_t sequence = window->channel_sequence[channel]++;
    fmt::format_to(std::back_inserter(script), "ipc.deliver({},{},{});", name, sequence, text);
  }
  script += "})(window.__KAVRO_IPC__)";
  run_script(window->view, script);
}

void GtkShell::emit_event(std::string_view window_label, std::string_view event, const std::string& json_text) {
  const std::string script =
      fmt::format("window.__KAVRO_IPC__&&window.__KAVRO_IPC__.emit({},{})", js_string(event), json_text);
  for (auto& [label, window] : impl_->windows) {
    if (!window_label.empty() && label != window_label) continue;
    if (window->listened.contains(std::string(event))) run_script(window->view, script);
  }
}

}  // namespace kavro::shell
