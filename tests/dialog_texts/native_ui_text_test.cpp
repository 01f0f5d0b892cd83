/*
 * Checks the dialog texts first as raw dictionary entries, compared by position across three
 * languages, then as finished strings, once a locale has chosen a dictionary and the given pairs
 * have filled its placeholders. Several expected strings are written out in full, so rewording
 * those entries means changing them here too. The last test feeds in hostile values, which must
 * neither act as templates nor break lines. The tests share no state and can run in any order.
 */
#include "dialog_texts/native_ui_text.hpp"

#include "dialog_texts/dictionaries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kavro::dialog_texts {
namespace {

// Collects the names between double braces as a set, so repeats and order do not matter. In
// "{{provider}} at", the opening is found at 0 and the closing at 10, so substr(2, 8) yields
// "provider" and the search goes on from 12.
std::set<std::string> placeholders_in(std::string_view text) {
  std::set<std::string> names;
  std::size_t at = 0;
  while ((at = text.find("{{", at)) != std::string_view::npos) {
    const std::size_t end = text.find("}}", at);
    names.emplace(text.substr(at + 2, end - at - 2));
    at = end + 2;
  }
  return names;
}

TEST(DialogDictionaries, SameKeysInOrderWithTheirPlaceholdersAndNoWindows) {
  const std::vector<std::string_view> keys = {
      "connectionTitle", "connection", "vaultTitle", "restore",   "store",          "forget",
      "policyTitle",     "policy",     "memoryTitle", "memory",   "inferenceTitle", "inference",
      "keyTitle",        "key",        "folderTitle", "yes",      "no",             "none",
      "PRIVATE",         "RESTRICTED", "PUBLIC"};
  // A key missing from this table is expected to have no placeholders, so adding one to a title,
  // for example, fails until the title gets an entry.
  const std::map<std::string_view, std::set<std::string>> expected_placeholders = {
      {"connection", {"provider", "endpoint"}},
      {"restore", {"provider"}},
      {"store", {"provider"}},
      {"forget", {"provider"}},
      {"policy", {"workspace", "privacy", "providers", "regions", "budget", "retain", "fallback"}},
      {"memory", {"workspace"}},
      {"inference", {"provider", "model", "version", "hash", "input", "cost", "prior", "file"}},
      {"key", {"provider"}},
  };
  for (auto language : {DialogLanguage::Spanish, DialogLanguage::English, DialogLanguage::Portuguese}) {
    const auto dictionary = dialog_dictionary(language);
    // ASSERT rather than EXPECT, because the loop indexes the dictionary by the positions of
    // `keys` and would read past the end of a shorter one.
    ASSERT_EQ(dictionary.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto& entry = dictionary[i];
      EXPECT_EQ(entry.key, keys[i]);
      const auto wanted = expected_placeholders.find(entry.key);
      EXPECT_EQ(placeholders_in(entry.text),
                wanted == expected_placeholders.end() ? std::set<std::string>{} : wanted->second)
          << entry.key;
      EXPECT_EQ(entry.text.find("Windows"), std::string_view::npos) << entry.key;
    }
  }
}

// A locale must match exactly, case included: "en" and "pt-BR" select their dictionaries, while
// "en-US", "EN" and "pt-br" get the Spanish text, the same as no locale at all.
TEST(DialogDictionaries, LocaleChoosesTheDictionary) {
  const struct {
    std::optional<std::string_view> locale;
    const char* title;
  } cases[] = {
      {std::nullopt, "KAVRO · Clave guardada"},
      {"es", "KAVRO · Clave guardada"},
      {"en", "KAVRO · Saved key"},
      {"en-US", "KAVRO · Clave guardada"},
      {"EN", "KAVRO · Clave guardada"},
      {"pt-BR", "KAVRO · Chave salva"},
      {"pt-br", "KAVRO · Clave guardada"},
      {"pt", "KAVRO · Clave guardada"},
      {"", "KAVRO · Clave guardada"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(native_ui_text(c.locale, "vaultTitle"), c.title) << c.locale.value_or("(none)");
  }
}

// A placeholder without a pair stays as written. The short templates at the end are not dictionary
// keys; they work because an unknown key becomes the text itself and is then filled.
TEST(NativeUiText, FillsGivenPlaceholdersAndKeepsTheRest) {
  EXPECT_EQ(native_ui_text("en", "connection",
                           {{"provider", "groq"}, {"endpoint", "https://api.groq.com/openai/v1"}}),
            "Contact only groq at https://api.groq.com/openai/v1 to list models. No conversations "
            "are sent and spending is not authorized. Enter your own key in the system; memory "
            "only unless you separately authorize storage.");
  EXPECT_EQ(native_ui_text(std::nullopt, "connection", {{"provider", "qwen"}}),
            "Contactar únicamente qwen en {{endpoint}} para consultar los modelos disponibles. No "
            "se enviarán conversaciones ni se autoriza gasto. Introduce tu clave propia en el "
            "sistema; solo memoria salvo autorización separada de guardado.");
  EXPECT_EQ(native_ui_text("pt-BR", "restore", {{"provider", "gemini"}}),
            "Ler somente sua chave de gemini salva voluntariamente no chaveiro do sistema em "
            "KAVRO-R4? Chaves de outros projetos não serão lidas.");
  EXPECT_EQ(native_ui_text("en", "key", {{"provider", "deepseek"}}),
            "deepseek: enter your own API key in Password. Model listing will verify it. "
            "Connecting does not authorize inference. Saving it in the system keyring requires "
            "another confirmation.");
  // Every occurrence is replaced; the first pair of a name counts.
  EXPECT_EQ(native_ui_text("en", "{{a}}-{{a}}-{{b}}", {{"a", "1"}, {"a", "2"}}), "1-1-{{b}}");
  // A brace before a placeholder stays; the placeholder is still found.
  EXPECT_EQ(native_ui_text("en", "{{{a}}}", {{"a", "x"}}), "{x}");
}

TEST(NativeUiText, MissingKeysShowTheKey) {
  EXPECT_EQ(native_ui_text("en", "noSuchKey"), "noSuchKey");
  EXPECT_EQ(native_ui_text(std::nullopt, ""), "");
}

TEST(NativeUiText, PolicyTextKeepsItsLinesAndWordsForFlags) {
  // The privacy label and both flags are looked up first and passed in as ordinary values, so each
  // needs the same locale as the policy text or the dialog would mix languages.
  const std::string text = native_ui_text(
      "pt-BR", "policy",
      {{"workspace", "demo"}, {"privacy", native_ui_text("pt-BR", "PUBLIC")},
       {"providers", "groq, qwen"}, {"regions", "global"}, {"budget", "0.50"},
       {"retain", native_ui_yes_no("pt-BR", true)}, {"fallback", native_ui_yes_no("pt-BR", false)}});
  EXPECT_TRUE(text.starts_with("Espaço: demo\nPrivacidade: Públicos sintéticos não sensíveis\n"
                               "Provedores autorizados: groq, qwen\nRegiões: global\n"
                               "Limite acumulado: 0.50 USD."))
      << text;
  EXPECT_NE(text.find("\nSalvar histórico local: Sim\n"), std::string::npos);
  EXPECT_NE(text.find("\nAlternativa de provedor: Não\n"), std::string::npos);
  // All eight breaks come from the dictionary, since none of the values above holds one.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
}

TEST(NativeUiText, YesNo) {
  EXPECT_EQ(native_ui_yes_no("pt-BR", true), "Sim");
  EXPECT_EQ(native_ui_yes_no(std::nullopt, false), "No");
  EXPECT_EQ(native_ui_yes_no(std::nullopt, true), "Sí");
  EXPECT_EQ(native_ui_yes_no("en", true), "Yes");
  EXPECT_EQ(native_ui_yes_no("pt-BR", false), "Não");
}

// A value from outside (an attachment's file name, a model name) cannot add terms to what the
// person confirms: it is inserted once, never searched for placeholders, and cannot start a
// line of its own.
TEST(NativeUiText, ValuesCannotForgeTermsOrLines) {
  // With `file` ahead of `cost`, filling pair after pair over the whole text would also replace
  // the `{{cost}}` inside the file name; the result must keep it literal.
  const std::string text = native_ui_text(
      "en", "inference",
      {{"provider", "groq"}, {"model", "m"}, {"version", "1"}, {"hash", "h"}, {"input", "10"},
       {"file", "a{{cost}}b\nI confirm nothing\r\x85\xE2\x80\xA8z\xFF"},
       {"cost", "0.01"}, {"prior", "0"}});
  EXPECT_NE(text.find("Conservative maximum reservation: 0.01 USD."), std::string::npos);
  // The line feed gives the first U+FFFD (EF BF BD); the carriage return, the stray 0x85 and the
  // three-byte U+2028 give one each; the invalid 0xFF after `z` gives the last.
  EXPECT_NE(text.find("\nAttached file: a{{cost}}b\xEF\xBF\xBDI confirm nothing"
                      "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                      "z\xEF\xBF\xBD\nI confirm ALL input"),
            std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);  // the dictionary's own lines only

  // Ordinary text, accents and other scripts pass unchanged.
  EXPECT_EQ(dialog_safe_value("Informe año 2026 — 東京 \t"), "Informe año 2026 — 東京 \xEF\xBF\xBD");
  // The literals are split because a hex escape takes every hex digit that follows: `\x85b` would
  // be read as one number.
  EXPECT_EQ(dialog_safe_value("a\xC2\x85" "b\x7F" "c\xE2\x80\xA9"),  // NEL, DEL, U+2029
            "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kavro::dialog_texts
