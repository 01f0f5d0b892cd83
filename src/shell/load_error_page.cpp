/*
 * Sorts a load error into a LoadFailure and builds the HTML page that explains it. The two steps
 * are separate: `load_failure_kind` may answer that there is nothing to show, and otherwise its
 * result is what `load_error_page` takes. The page is put together from constant texts in three
 * languages and the failed address, which is shortened and escaped before it goes in.
 */
#include "shell/load_error_page.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <array>

namespace kavro::shell {
namespace {

// One text in the three languages, in the order of DialogLanguage.
using Words = std::array<std::string_view, 3>;

// Both texts of one failure. Each Words must keep the order Spanish, English, Portuguese, because
// `in_language` picks by fixed position.
struct FailureWords {
  Words heading;
  Words sentence;
};

constexpr FailureWords kNameNotFound{
    {"No se encontró el sitio", "Site not found", "Site não encontrado"},
    {"La dirección no corresponde a ningún sitio. Revisa que esté bien escrita.",
     "The address does not lead to any site. Check that it is spelled correctly.",
     "O endereço não corresponde a nenhum site. Verifique se está escrito corretamente."}};
constexpr FailureWords kUnreachable{
    {"No se pudo conectar con el sitio", "Could not connect to the site", "Não foi possível conectar ao site"},
    {"El sitio no aceptó la conexión o no se puede llegar a él. Comprueba tu conexión y vuelve a intentarlo.",
     "The site did not accept the connection or cannot be reached. Check your connection and try again.",
     "O site não aceitou a conexão ou não pode ser alcançado. Verifique sua conexão e tente novamente."}};
constexpr FailureWords kTimedOut{
    {"El sitio tardó demasiado en responder", "The site took too long to answer", "O site demorou demais para responder"},
    {"Vuelve a intentarlo en unos momentos.", "Try again in a few moments.", "Tente novamente em alguns instantes."}};
constexpr FailureWords kInsecure{
    {"La conexión no es segura", "The connection is not secure", "A conexão não é segura"},
    {"El certificado del sitio no es válido, así que la página no se abrió.",
     "The site's certificate is not valid, so the page was not opened.",
     "O certificado do site não é válido, então a página não foi aberta."}};
constexpr FailureWords kOther{
    {"No se pudo abrir la página", "Could not open the page", "Não foi possível abrir a página"},
    {"Algo impidió cargarla. Vuelve a intentarlo.", "Something kept it from loading. Try again.",
     "Algo impediu o carregamento. Tente novamente."}};

// There is no default label, so a compiler that warns about unhandled enumerators points here when
// a kind is added; until then the new kind gets the general words.
const FailureWords& words_of(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::NameNotFound: return kNameNotFound;
    case LoadFailure::Unreachable: return kUnreachable;
    case LoadFailure::TimedOut: return kTimedOut;
    case LoadFailure::Insecure: return kInsecure;
    case LoadFailure::Other: break;
  }
  return kOther;
}

// Spanish is also the fallback for a value outside the enumeration. A further language needs a
// longer Words and a case both here and in `html_language`.
std::string_view in_language(const Words& words, DialogLanguage language) {
  switch (language) {
    case DialogLanguage::English: return words[1];
    case DialogLanguage::Portuguese: return words[2];
    case DialogLanguage::Spanish: break;
  }
  return words[0];
}

std::string_view html_language(DialogLanguage language) {
  switch (language) {
    case DialogLanguage::English: return "en";
    case DialogLanguage::Portuguese: return "pt-BR";
    case DialogLanguage::Spanish: break;
  }
  return "es";
}

// `text` as HTML text, cut to a length a page line can show.
std::string escaped(std::string_view text) {
  // Counted in bytes before escaping, so the cut cannot split an entity, and the result may be
  // longer than 300 bytes.
  constexpr std::size_t kShownBytes = 300;
  if (text.size() > kShownBytes) {
    // `text[end]` is the first byte left out. If a two-byte character fills bytes 299 and 300,
    // byte 300 is a continuation byte, so `end` steps back to 299, the lead byte, and the whole
    // character is dropped.
    std::size_t end = kShownBytes;
    // Never within a character: its continuation bytes go with it.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
  }
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Compares names because the caller passes the domain as text, not as a quark.
bool domain_is(std::string_view domain, GQuark quark) { return domain == g_quark_to_string(quark); }

}  // namespace

// Codes mean something only within their domain, since the same number can stand for different
// errors in two of them, so the domain is settled first. A domain not listed here ends as Other.
std::optional<LoadFailure> load_failure_kind(std::string_view domain, int code) {
  if (domain_is(domain, WEBKIT_NETWORK_ERROR)) {
    if (code == WEBKIT_NETWORK_ERROR_CANCELLED) return std::nullopt;
    return LoadFailure::Other;
  }
  if (domain_is(domain, WEBKIT_POLICY_ERROR)) {
    // The navigation guard refused the load, or another one took its place: the panel says so itself.
    if (code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) return std::nullopt;
    return LoadFailure::Other;
  }
  if (domain_is(domain, G_RESOLVER_ERROR)) {
    // A temporary failure means the lookup could not be completed, which says nothing about
    // whether the name exists, so the person is not told to check the spelling.
    return code == G_RESOLVER_ERROR_TEMPORARY_FAILURE ? LoadFailure::Unreachable : LoadFailure::NameNotFound;
  }
  if (domain_is(domain, G_TLS_ERROR)) return LoadFailure::Insecure;
  if (domain_is(domain, G_IO_ERROR)) {
    switch (code) {
      case G_IO_ERROR_CANCELLED: return std::nullopt;
      case G_IO_ERROR_TIMED_OUT: return LoadFailure::TimedOut;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      // GLib defines this as another name for G_IO_ERROR_BROKEN_PIPE, so a broken pipe lands here
      // too, and a separate case for it would not compile.
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
      case G_IO_ERROR_PROXY_AUTH_FAILED:
        return LoadFailure::Unreachable;
      case G_IO_ERROR_HOST_NOT_FOUND: return LoadFailure::NameNotFound;
      default: return LoadFailure::Other;
    }
  }
  return LoadFailure::Other;
}

std::string load_error_page(LoadFailure failure, DialogLanguage language, std::string_view address) {
  const FailureWords& words = words_of(failure);
  // Escaped once and used twice, in the title and in the body. Markup characters in the address
  // therefore show as text and cannot add elements to the page.
  const std::string shown = escaped(address);
  std::string page = "<!doctype html><html lang=\"";
  page += html_language(language);
  page += "\"><head><meta charset=\"utf-8\"><title>";
  page += shown;
  // The styles are inline, so the page needs no further load. The colour scheme lets it follow a
  // light or dark setting.
  page += "</title><style>"
          ":root{color-scheme:light dark;font-family:system-ui,sans-serif}"
          "body{margin:0;display:flex;align-items:center;justify-content:center;min-height:100vh}"
          "main{max-width:32em;padding:24px}h1{font-size:1.25em;margin:0 0 .6em}"
          "p{margin:0 0 .8em;line-height:1.45}code{overflow-wrap:anywhere;opacity:.75}"
          "</style></head><body><main><h1>";
  // These texts are constants, but they take the same path as the address, so a later wording may
  // contain an ampersand or a quote.
  page += escaped(in_language(words.heading, language));
  page += "</h1><p>";
  page += escaped(in_language(words.sentence, language));
  page += "</p><p><code>";
  page += shown;
  page += "</code></p></main></body></html>";
  return page;
}

}  // namespace kavro::shell
