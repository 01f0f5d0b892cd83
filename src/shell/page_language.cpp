#include "shell/page_language.hpp"

#include <jsc/jsc.h>

#include <string>

namespace kavro::shell {

std::string_view page_language_script() {
  // The root element may come after the script starts: the whole document is watched for its
  // `lang`, and only a change of the root's is sent.
  static constexpr std::string_view kScript = R"KAVRO_JS((() => {
  const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavroLanguage;
  if (!port) return;
  let told = null;
  const tell = () => {
    const language = document.documentElement ? document.documentElement.lang : "";
    if (language === told) return;
    told = language;
    port.postMessage(language);
  };
  new MutationObserver(tell).observe(document, { attributes: true, attributeFilter: ["lang"], subtree: true });
  tell();
})();
)KAVRO_JS";
  return kScript;
}

std::optional<dialog_texts::DialogLanguage> page_language(JSCValue* message) {
  if (message == nullptr || !jsc_value_is_string(message)) return std::nullopt;
  char* text = jsc_value_to_string(message);
  const std::string code = text != nullptr ? text : "";
  g_free(text);
  return dialog_texts::dialog_language_for_locale(code);
}

}  // namespace kavro::shell
