/*
 * Holds the JavaScript that defines `window.__KAVRO_IPC__` and hands it out with the shell's
 * refusal code filled in. In the page, a call goes out through the `kavro` message handler and its
 * promise settles with the answer, parsed from JSON. Traffic the other way enters through
 * `deliver`, `emit`, `dragDrop` and `pasted`, which pass it to the functions the page registered.
 */
#include "shell/ipc_runtime.hpp"

#include "records/command_failure.hpp"

#include <string>

namespace kavro::shell {
namespace {

// Stands in the script for the code of the shell's own refusals.
constexpr std::string_view kRefusedCode = "@CALL_REFUSED@";

// Running it twice keeps the first object. `deliver` holds back what comes early: if message 1
// arrives before 0, it waits in `early`, and 0 then releases both in order. A channel id starts
// with a part made anew at each load, so a late message for an earlier page finds no entry and is
// dropped. `listen` stores its handler before telling the shell, so an event sent right after
// registration is not missed. Handlers run over a copy of their list, and a throwing one is
// rethrown from a timer, so the others still run.
constexpr std::string_view kScript = R"KAVRO_JS((() => {
  if (window.__KAVRO_IPC__ || !window.webkit || !window.webkit.messageHandlers ||
      !window.webkit.messageHandlers.kavro) {
    return;
  }
  const port = window.webkit.messageHandlers.kavro;
  const load = (crypto.randomUUID ? crypto.randomUUID() : String(Math.random()).slice(2));
  let nextChannel = 0;
  let nextListener = 0;
  const channels = new Map();
  const listeners = new Map();

  // A failed call rejects with {code, text}. The back-end writes its failures so; a refusal of
  // the shell's own (the window's permissions, an unknown command, a malformed message) comes as
  // its text alone.
  function failure(error) {
    const message = error instanceof Error ? error.message : String(error);
    try {
      const read = JSON.parse(message);
      if (read && typeof read.code === "string" && typeof read.text === "string") {
        return Object.freeze({ code: read.code, text: read.text });
      }
    } catch (_) {}
    return Object.freeze({ code: "@CALL_REFUSED@", text: message });
  }

  function invoke(cmd, args) {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const body = raw ? { cmd: String(cmd), raw: true } : { cmd: String(cmd), args: args === undefined ? {} : args };
    return port.postMessage(body).then(
      (text) => (text === undefined || text === null ? null : JSON.parse(text)),
      (error) => Promise.reject(failure(error)));
  }

  function channel(onmessage) {
    const id = load + ":" + (nextChannel++);
    channels.set(id, { onmessage, next: 0, early: new Map() });
    return { $channel: id };
  }

  function deliver(id, sequence, message) {
    const entry = channels.get(id);
    if (!entry) return;
    entry.early.set(sequence, message);
    while (entry.early.has(entry.next)) {
      const value = entry.early.get(entry.next);
      entry.early.delete(entry.next);
      entry.next += 1;
      try { entry.onmessage(value); } catch (error) { setTimeout(() => { throw error; }); }
    }
  }

  function close(reference) {
    if (reference && reference.$channel) channels.delete(reference.$channel);
  }

  async function listen(event, handler) {
    const id = ++nextListener;
    let forEvent = listeners.get(event);
    if (!forEvent) listeners.set(event, (forEvent = new Map()));
    forEvent.set(id, handler);
    await invoke("plugin:event|listen", { event, handler: id });
    return async () => {
      forEvent.delete(id);
      await invoke("plugin:event|unlisten", { event, handler: id });
    };
  }

  function emit(event, payload) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const handler of [...forEvent.values()]) {
      try { handler({ event, payload }); } catch (error) { setTimeout(() => { throw error; }); }
    }
  }

  // A set of page handlers for one kind of report from the shell: [subscribe, deliver].
  function reports() {
    const handlers = new Set();
    const subscribe = (handler) => {
      handlers.add(handler);
      return () => handlers.delete(handler);
    };
    const report = (event) => {
      for (const handler of [...handlers]) {
        try { handler(event); } catch (error) { setTimeout(() => { throw error; }); }
      }
    };
    return [subscribe, report];
  }

  // Files dragged over and dropped on the window, as the shell reports them: {type: "over", position},
  // {type: "leave"} (also just before a drop) and {type: "drop", paths, position}.
  const [onDragDrop, dragDrop] = reports();
  // What a paste with no text brought, as the shell read it from the clipboard: {type: "files",
  // paths}, {type: "image", mime, data} (its bytes in base64) or {type: "too-large"}.
  const [onPaste, pasted] = reports();

  Object.defineProperty(window, "__KAVRO_IPC__", {
    value: Object.freeze({ invoke, channel, close, listen, deliver, emit, onDragDrop, dragDrop, onPaste, pasted }),
    writable: false,
    configurable: false,
  });
})();
)KAVRO_JS";

}  // namespace

// The script is put together on the first call and kept in a static string, so the returned view
// stays valid after the call and later calls cost nothing.
std::string_view ipc_runtime_script() {
  static const std::string script = [] {
    std::string text(kScript);
    // Only the first occurrence is replaced, so the script must contain the marker exactly once;
    // without it `at` would be npos and `replace` would throw. The name lands between JavaScript
    // quotes without escaping, so it must stay a plain identifier.
    const auto at = text.find(kRefusedCode);
    text.replace(at, kRefusedCode.size(), records::enum_name(records::FailureCode::CALL_REFUSED));
    return text;
  }();
  return script;
}

}  // namespace kavro::shell
