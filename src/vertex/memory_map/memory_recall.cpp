#include "vertex/memory_map/memory_recall.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "vertex/memory_map/memory_kind.hpp"
#include "vertex/memory_map/memory_map_file.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/orderings.hpp"

namespace kavro::vertex::memory_map {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 44> kStopWords{
    "para",  "pero",  "como",   "cómo",   "porque",  "sobre",  "entre",   "desde",    "hasta", "donde", "dónde",
    "cuando", "cuándo", "esta", "este",   "esto",    "estos",  "estas",   "esos",     "esas",  "tiene", "tengo",
    "quiero", "puedes", "podrías", "dame", "hazme",  "haz",    "explica", "explícame", "dime", "cuál",  "cuáles",
    "qué",   "quién", "algo",   "todo",   "todos",   "muy",    "más",     "menos",    "bien",  "hola",  "favor"};

bool is_word_character(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

UChar32 fold_accent(UChar32 c) {
  switch (c) {
    case U'à': case U'á': case U'ä': return U'a';
    case U'è': case U'é': case U'ë': return U'e';
    case U'ì': case U'í': case U'ï': return U'i';
    case U'ñ': return U'n';
    case U'ò': case U'ó': case U'ö': return U'o';
    case U'ù': case U'ú': case U'ü': return U'u';
    default: return c;
  }
}

void add_key(std::string_view run, std::set<std::string>& keys) {
  if (!common::has_at_least_scalars(run, 4)) return;
  if (std::find(kStopWords.begin(), kStopWords.end(), run) != kStopWords.end()) return;
  std::string key;
  const auto* s = reinterpret_cast<const std::uint8_t*>(run.data());
  const auto length = static_cast<std::int32_t>(run.size());
  std::int32_t i = 0;
  for (int taken = 0; i < length && taken < 6; ++taken) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    c = fold_accent(c);
    char buffer[4];
    std::int32_t n = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), n, 4, c, error);
    if (!error) key.append(buffer, static_cast<std::size_t>(n));
  }
  keys.insert(std::move(key));
}

struct Candidate {
  std::string text;
  double score = 0;
  std::string kind;
};

std::string_view label_of(std::string_view kind) {
  if (kind == memory_kind::kPreference) return "preferencia";
  if (kind == memory_kind::kFact) return "dato";
  if (kind == memory_kind::kDecision) return "decisión";
  return "pregunta abierta";
}

}  // namespace

std::set<std::string> word_set_of_text(std::string_view text) {
  const std::string lower = common::lower_case_unicode(text);
  std::set<std::string> keys;
  const auto* s = reinterpret_cast<const std::uint8_t*>(lower.data());
  const auto length = static_cast<std::int32_t>(lower.size());
  std::int32_t i = 0;
  std::int32_t start = -1;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    const bool word = c >= 0 && is_word_character(c);
    if (word && start < 0) start = at;
    if (!word && start >= 0) {
      add_key(std::string_view(lower).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)), keys);
      start = -1;
    }
  }
  if (start >= 0) add_key(std::string_view(lower).substr(static_cast<std::size_t>(start)), keys);
  return keys;
}

std::set<std::string> word_set_extend_from_json_text(const nlohmann::json& topics) {
  std::set<std::string> words;
  if (!topics.is_array()) return words;
  for (const auto& topic : topics) {
    if (topic.is_string()) words.merge(word_set_of_text(topic.get_ref<const std::string&>()));
  }
  return words;
}

std::optional<std::pair<std::string, std::size_t>> memory_map_recall(const std::filesystem::path& root,
                                                                     std::string_view current_chat,
                                                                     std::string_view message, bool direct,
                                                                     const std::set<std::string>& listed_chats) {
  const json map = memory_map_load(root / kMemoryMapFileName);
  const std::set<std::string> said = word_set_of_text(message);

  std::vector<Candidate> candidates;
  for (const auto& [chat, entry] : map["chats"].items()) {  // keys in byte order
    if (chat == current_chat || !listed_chats.contains(chat) || !entry.is_object()) continue;
    const auto items = entry.find("memories");
    if (items == entry.end() || !items->is_array()) continue;
    for (const auto& item : *items) {
      if (!item.is_object()) continue;
      if (const auto superseded = item.find("superseded");
          superseded != item.end() && superseded->is_boolean() && superseded->get<bool>()) {
        continue;
      }
      const auto confidence_value = item.find("confidence");
      if (confidence_value == item.end() || !confidence_value->is_number()) continue;
      const double confidence = confidence_value->get<double>();
      if (!(confidence >= 0.6)) continue;
      const auto text = item.find("text");
      const auto kind = item.find("kind");
      if (text == item.end() || !text->is_string() || kind == item.end() || !kind->is_string()) continue;
      const auto& memory = text->get_ref<const std::string&>();

      const auto list = item.find("topics");
      const std::set<std::string> topics =
          list != item.end() ? word_set_extend_from_json_text(*list) : std::set<std::string>{};
      std::size_t shared_topics = 0;
      for (const auto& key : topics) shared_topics += said.contains(key) ? 1 : 0;
      std::size_t shared_words = 0;
      for (const auto& key : word_set_of_text(memory)) shared_words += said.contains(key) && !topics.contains(key) ? 1 : 0;
      const bool confident_preference = !direct && *kind == memory_kind::kPreference && confidence >= 0.8;
      if (shared_topics < 1 && shared_words < 2 && !confident_preference) continue;
      if (private_storage::text_is_sensitive(memory)) continue;
      const double score =
          static_cast<double>(shared_words) + 2.0 * static_cast<double>(shared_topics) + (confident_preference ? 0.5 : 0.0);
      candidates.push_back({memory, score, kind->get<std::string>()});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return records::recall_candidate_before(a.score, b.score);
  });

  std::vector<std::string> lines;
  std::size_t bytes = 0;
  std::size_t weak_preferences = 0;
  for (const auto& candidate : candidates) {
    if (lines.size() == kRecallLines) break;
    if (candidate.kind == memory_kind::kPreference && candidate.score < 1.0 && ++weak_preferences > 2) continue;
    std::string line = "- [" + std::string(label_of(candidate.kind)) + "] " + candidate.text;
    if (bytes + line.size() > kRecallLineBytes) break;
    bytes += line.size();
    lines.push_back(std::move(line));
  }
  if (lines.empty()) return std::nullopt;
  std::string out(kRecallHeader);
  out += '\n';
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return std::pair{std::move(out), lines.size()};
}

}  // namespace kavro::vertex::memory_map
