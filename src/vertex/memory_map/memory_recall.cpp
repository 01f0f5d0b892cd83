#include "vertex/memory_map/memory_recall.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "vertex/memory_map/memory_kind.hpp"
#include "vertex/memory_map/memory_map_file.hpp"
#include "vertex/memory_map/memory_map_reader.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/orderings.hpp"

namespace kavro::vertex::memory_map {
namespace {

constexpr std::array<std::string_view, 44> kStopWords{
    "para",  "pero",  "como",   "cómo",   "porque",  "sobre",  "entre",   "desde",    "hasta", "donde", "dónde",
    "cuando", "cuándo", "esta", "este",   "esto",    "estos",  "estas",   "esos",     "esas",  "tiene", "tengo",
    "quiero", "puedes", "podrías", "dame", "hazme",  "haz",    "explica", "explícame", "dime", "cuál",  "cuáles",
    "qué",   "quién", "algo",   "todo",   "todos",   "muy",    "más",     "menos",    "bien",  "hola",  "favor"};

bool is_word_character(UChar32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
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

bool is_stop_word(std::string_view run) {
  return std::find(kStopWords.begin(), kStopWords.end(), run) != kStopWords.end();
}

// The key of one run of word characters that is not a stop word, written into `buffer`: empty
// when the run is too short.
constexpr std::size_t kKeyBytes = 6 * 4;
std::string_view key_of_run(std::string_view run, char (&buffer)[kKeyBytes]) {
  if (!common::has_at_least_scalars(run, 4)) return {};
  const auto* s = reinterpret_cast<const std::uint8_t*>(run.data());
  const auto length = static_cast<std::int32_t>(run.size());
  auto* out = reinterpret_cast<std::uint8_t*>(buffer);
  std::int32_t i = 0;
  std::int32_t n = 0;
  for (int taken = 0; i < length && taken < 6; ++taken) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    c = fold_accent(c);
    UBool error = false;  // a character that cannot be written is left out
    U8_APPEND(out, n, static_cast<std::int32_t>(kKeyBytes), c, error);
    (void)error;
  }
  return {buffer, static_cast<std::size_t>(n)};
}

// Hands every key of the lower-cased `lower` to `take` with the run it comes from, as often as
// it occurs; the taker leaves out the runs that are stop words (is_stop_word).
template <class Take>
void for_each_key(std::string_view lower, Take&& take) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(lower.data());
  const auto length = static_cast<std::int32_t>(lower.size());
  char buffer[kKeyBytes];
  const auto run_ends = [&](std::int32_t start, std::int32_t end) {
    const std::string_view run = lower.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    const std::string_view key = key_of_run(run, buffer);
    if (!key.empty()) take(key, run);
  };
  std::int32_t i = 0;
  std::int32_t start = -1;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    if (s[i] < 0x80) {
      c = s[i++];
    } else {
      U8_NEXT(s, i, length, c);
    }
    const bool word = c >= 0 && is_word_character(c);
    if (word && start < 0) start = at;
    if (!word && start >= 0) {
      run_ends(start, at);
      start = -1;
    }
  }
  if (start >= 0) run_ends(start, length);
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

// The message's keys, looked up by view.
class SaidKeys {
 public:
  explicit SaidKeys(const std::set<std::string>& said) : keys_(said.begin(), said.end()) {}
  bool empty() const { return keys_.empty(); }

  // Adds to `found` the place of every key of `text` that the message holds, each once.
  void collect(std::string_view text, std::vector<std::size_t>& found) const {
    if (keys_.empty()) return;
    for_each_key(common::lower_case_unicode(text), [&](std::string_view key, std::string_view run) {
      const auto at = std::lower_bound(keys_.begin(), keys_.end(), key,
                                       [](const std::string& a, std::string_view b) { return a < b; });
      if (at == keys_.end() || *at != key || is_stop_word(run)) return;
      const auto place = static_cast<std::size_t>(at - keys_.begin());
      if (std::find(found.begin(), found.end(), place) == found.end()) found.push_back(place);
    });
  }

 private:
  std::vector<std::string> keys_;  // in byte order, each once
};

// Scores each memory as the map's walk hands it over; the words of a memory are looked at only
// once it passes the cheap checks. Candidates are kept per chat, to be taken in the chats'
// byte order as the loaded map lists them.
class RecallScorer final : public MemoryMapVisitor {
 public:
  RecallScorer(std::string_view current_chat, const std::set<std::string>& listed_chats,
               const std::set<std::string>& said, bool direct)
      : current_chat_(current_chat), listed_chats_(listed_chats), said_(said), direct_(direct) {}

  bool wants(std::string_view chat) override {
    return chat != current_chat_ && listed_chats_.contains(std::string(chat));
  }
  void forget(std::string_view chat) override {
    if (const auto found = by_chat_.find(chat); found != by_chat_.end()) found->second.clear();
  }
  void forget_all() override { by_chat_.clear(); }

  void memory(std::string_view chat, const MemoryFields& item) override {
    if (item.superseded || !item.confidence || !(*item.confidence >= 0.6) || !item.text || !item.kind) return;
    const double confidence = *item.confidence;
    const std::string_view memory = *item.text;
    const std::string_view kind = *item.kind;
    topic_keys_.clear();
    for (const auto& topic : item.topics) said_.collect(topic, topic_keys_);
    text_keys_.clear();
    said_.collect(memory, text_keys_);
    const std::size_t shared_topics = topic_keys_.size();
    std::size_t shared_words = 0;
    for (const std::size_t key : text_keys_) {
      shared_words += std::find(topic_keys_.begin(), topic_keys_.end(), key) == topic_keys_.end() ? 1 : 0;
    }
    const bool confident_preference = !direct_ && kind == memory_kind::kPreference && confidence >= 0.8;
    if (shared_topics < 1 && shared_words < 2 && !confident_preference) return;
    const double score =
        static_cast<double>(shared_words) + 2.0 * static_cast<double>(shared_topics) + (confident_preference ? 0.5 : 0.0);
    auto found = by_chat_.find(chat);
    if (found == by_chat_.end()) found = by_chat_.emplace(std::string(chat), std::vector<Candidate>{}).first;
    found->second.push_back({std::string(memory), score, std::string(kind)});
  }

  std::vector<Candidate> take() && {
    std::vector<Candidate> out;
    for (auto& [chat, list] : by_chat_) {
      for (auto& candidate : list) out.push_back(std::move(candidate));
    }
    return out;
  }

 private:
  std::string_view current_chat_;
  const std::set<std::string>& listed_chats_;
  SaidKeys said_;
  bool direct_;
  std::map<std::string, std::vector<Candidate>, std::less<>> by_chat_;
  std::vector<std::size_t> topic_keys_;  // places in said_, reused from one memory to the next
  std::vector<std::size_t> text_keys_;
};

}  // namespace

std::set<std::string> word_set_of_text(std::string_view text) {
  std::set<std::string> keys;
  for_each_key(common::lower_case_unicode(text), [&keys](std::string_view key, std::string_view run) {
    if (!is_stop_word(run)) keys.emplace(key);
  });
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
  const auto file = memory_map_bytes(root / kMemoryMapFileName);
  if (!file) return std::nullopt;
  RecallScorer scorer(current_chat, listed_chats, word_set_of_text(message), direct);
  if (!read_memory_map(*file, scorer)) return std::nullopt;
  std::vector<Candidate> candidates = std::move(scorer).take();
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return records::recall_candidate_before(a.score, b.score);
  });

  std::vector<std::string> lines;
  std::size_t bytes = 0;
  std::size_t weak_preferences = 0;
  for (const auto& candidate : candidates) {
    if (lines.size() == kRecallLines) break;
    // A memory that looks like a secret is never recalled. Looked at only here, for the few
    // candidates reached: leaving it out of the stably sorted list keeps the others' order.
    if (private_storage::text_is_sensitive(candidate.text)) continue;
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
