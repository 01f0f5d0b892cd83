#include "vertex/memory_map/memory_recall.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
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

// The lower case of a character of a text read as it stands, by the fixed rules that
// lower_case_unicode keeps for ASCII and Latin-1: A-Z, and U+00C0 to U+00DE but U+00D7. The
// characters of a lowered text are their own lower case.
UChar32 lower_latin(UChar32 c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return c;
}

// Whether the word characters `run` are a stop word in lower case.
bool is_stop_word(std::string_view run) {
  char buffer[16];
  if (run.size() > sizeof buffer) return false;  // no stop word is as long
  const auto* s = reinterpret_cast<const std::uint8_t*>(run.data());
  const auto length = static_cast<std::int32_t>(run.size());
  auto* out = reinterpret_cast<std::uint8_t*>(buffer);
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    UBool error = false;
    U8_APPEND(out, n, static_cast<std::int32_t>(sizeof buffer), lower_latin(c), error);
    if (error) return false;
  }
  const std::string_view lowered(buffer, static_cast<std::size_t>(n));
  return std::find(kStopWords.begin(), kStopWords.end(), lowered) != kStopWords.end();
}

// Which characters of U+0080 to U+00FF are word characters.
const std::array<bool, 128>& latin_word_characters() {
  static const std::array<bool, 128> table = [] {
    std::array<bool, 128> out{};
    for (UChar32 c = 0x80; c < 0x100; ++c) out[static_cast<std::size_t>(c - 0x80)] = is_word_character(c);
    return out;
  }();
  return table;
}

// ASCII bytes as for_each_key reads them: a word character's lower case, 0 for the others.
constexpr auto kAsciiWordLower = [] {
  std::array<std::uint8_t, 128> table{};
  for (int c = 0; c < 128; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) table[c] = static_cast<std::uint8_t>(c);
    if (c >= 'A' && c <= 'Z') table[c] = static_cast<std::uint8_t>(c + 0x20);
  }
  return table;
}();

// Hands every key of `text` to `take` with the run it comes from, as often as it occurs; the
// taker leaves out the runs that are stop words (is_stop_word). `text` is lowered already
// (`lowered`), or else read as lower_case_unicode would lower it, without the copy, while it
// holds only ASCII and two-byte Latin-1 characters and ill-formed bytes (which the lowering
// keeps): then false, some keys handed over already, at the first byte of 0xC4 or above.
//
// A key is the first 6 characters of a run of at least 4 word characters, accents folded. Its
// bytes stand at the start of kKeyBytes readable bytes.
constexpr std::size_t kKeyBytes = 6 * 4;

template <class Take>
bool for_each_key(std::string_view text, bool lowered, Take&& take) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  const auto& latin_word = latin_word_characters();
  std::uint8_t key[kKeyBytes] = {};
  std::int32_t key_bytes = 0;
  int characters = 0;       // of the current run
  std::int32_t start = -1;  // of the current run
  const auto run_ends = [&](std::int32_t end) {
    if (characters >= 4) {
      take(std::string_view(reinterpret_cast<const char*>(key), static_cast<std::size_t>(key_bytes)),
           text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
    start = -1;
  };
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t at = i;
    const std::uint8_t lead = s[i];
    if (lead < 0x80) {  // the usual byte: looked up, its lower case kept while the key grows
      if (kAsciiWordLower[lead] == 0) {
        if (start >= 0) run_ends(at);
        ++i;
        continue;
      }
      if (start < 0) start = at, key_bytes = 0, characters = 0;
      // The ASCII word bytes that follow, at once.
      do {
        if (characters < 6) key[key_bytes++] = kAsciiWordLower[s[i]];
        ++characters;
        ++i;
      } while (i < length && s[i] < 0x80 && kAsciiWordLower[s[i]] != 0);
      continue;
    }
    UChar32 c;
    bool word;
    if ((lead == 0xC2 || lead == 0xC3) && i + 1 < length && (s[i + 1] & 0xC0) == 0x80) {
      c = ((lead & 0x1F) << 6) | (s[i + 1] & 0x3F);
      word = latin_word[static_cast<std::size_t>(c - 0x80)];
      i += 2;
    } else if (lead >= 0xC4 && !lowered) {
      return false;
    } else {
      U8_NEXT(s, i, length, c);
      word = c >= 0 && is_word_character(c);
    }
    if (!word) {
      if (start >= 0) run_ends(at);
      continue;
    }
    if (start < 0) start = at, key_bytes = 0, characters = 0;
    if (characters < 6) {
      UBool error = false;  // a character that cannot be written is left out
      U8_APPEND(key, key_bytes, static_cast<std::int32_t>(kKeyBytes), fold_accent(lower_latin(c)), error);
      (void)error;
    }
    ++characters;
  }
  if (start >= 0) run_ends(length);
  return true;
}

// for_each_key over `text` as it stands, or over its lower case when it holds other characters
// than ASCII and Latin-1; a key handed over before the text turned out to need its lower case
// comes again, so the taker must take a key twice as once.
template <class Take>
void for_each_key_of_text(std::string_view text, Take&& take) {
  if (!for_each_key(text, false, take)) for_each_key(common::lower_case_unicode(text), true, take);
}

// A memory that qualified. Its text lasts as long as the map's text or the scorer that keeps it.
struct Candidate {
  std::string_view text;
  double score = 0;
  std::string_view label;  // of its kind
  bool preference = false;
};

std::string_view label_of(std::string_view kind) {
  if (kind == memory_kind::kPreference) return "preferencia";
  if (kind == memory_kind::kFact) return "dato";
  if (kind == memory_kind::kDecision) return "decisión";
  return "pregunta abierta";
}

// The message's keys, looked up by their first bytes and length.
class SaidKeys {
 public:
  explicit SaidKeys(const std::set<std::string>& said) {
    for (const auto& key : said) {
      // A run with this key may be a stop word only if a stop word has the same key.
      bool stop_word_key = false;
      for (const std::string_view stop_word : kStopWords) {
        for_each_key(stop_word, true, [&](std::string_view other, std::string_view) { stop_word_key |= other == key; });
      }
      keys_.push_back({head_of_said(key), key, stop_word_key});
      filter_ |= filter_bit(keys_.back().head);
    }
    std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.head < b.head; });
  }
  bool empty() const { return keys_.empty(); }

  // Adds to `found` the place of every key of `text` that the message holds, each once.
  void collect(std::string_view text, std::vector<std::size_t>& found) const {
    if (keys_.empty()) return;
    for_each_key_of_text(text, [&](std::string_view key, std::string_view run) {
      const std::size_t place = place_of(key);
      if (place == kNowhere || (keys_[place].stop_word_key && is_stop_word(run))) return;
      if (std::find(found.begin(), found.end(), place) == found.end()) found.push_back(place);
    });
  }

 private:
  static constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
  static constexpr std::size_t kHeadBytes = 7;

  // A key's first 7 bytes and its length in the highest byte: keys of at most 7 bytes are equal
  // when their heads are. The key stands at the start of at least 8 readable bytes.
  static std::uint64_t head_of(std::string_view key) {
    std::uint64_t head = 0;
    std::memcpy(&head, key.data(), sizeof head);
    const std::size_t kept = std::min(key.size(), kHeadBytes);
    head &= (std::uint64_t{1} << (8 * kept)) - 1;
    return head | (std::uint64_t{static_cast<std::uint8_t>(key.size())} << 56);
  }
  // The same for a key of the message, padded first.
  static std::uint64_t head_of_said(const std::string& key) {
    char padded[kKeyBytes] = {};
    std::memcpy(padded, key.data(), std::min(key.size(), kKeyBytes));
    return head_of(std::string_view(padded, key.size()));
  }

  // One of 64 bits for a head: a key whose bit the message's keys do not set is none of them.
  static std::uint64_t filter_bit(std::uint64_t head) {
    return std::uint64_t{1} << ((head * 0x9E3779B97F4A7C15ull) >> 58);
  }

  // The place of `key` among the message's keys, or kNowhere.
  std::size_t place_of(std::string_view key) const {
    const std::uint64_t head = head_of(key);
    if ((filter_ & filter_bit(head)) == 0) return kNowhere;
    auto at = std::lower_bound(keys_.begin(), keys_.end(), head, [](const Key& k, std::uint64_t h) { return k.head < h; });
    for (; at != keys_.end() && at->head == head; ++at) {
      if (key.size() <= kHeadBytes || at->text == key) return static_cast<std::size_t>(at - keys_.begin());
    }
    return kNowhere;
  }

  struct Key {
    std::uint64_t head;
    std::string text;
    bool stop_word_key;  // some stop word has this key
  };
  std::vector<Key> keys_;  // by head, each key once
  std::uint64_t filter_ = 0;  // the filter bits of their heads
};

// Scores each memory as the map's walk hands it over; the words of a memory are looked at only
// once it passes the cheap checks. Candidates are kept per chat, to be taken in the chats'
// byte order as the loaded map lists them.
class RecallScorer final : public MemoryMapVisitor {
 public:
  RecallScorer(std::string_view current_chat, const std::set<std::string>& listed_chats,
               const std::set<std::string>& said, bool direct)
      : current_chat_(current_chat), said_(said), direct_(direct) {
    // The listed chats side by side in one buffer, walked along with the map's chats.
    std::size_t bytes = 0;
    for (const auto& id : listed_chats) bytes += id.size();
    listed_bytes_.reserve(bytes);
    listed_.reserve(listed_chats.size());
    for (const auto& id : listed_chats) {
      listed_.push_back({listed_bytes_.size(), id.size()});
      listed_bytes_ += id;
    }
  }

  // The chats come in byte order as the map's writer puts them, and so do the listed ones: the
  // listed chat after the latest one wanted is tried first.
  bool wants(std::string_view chat) override {
    if (listed_next_ == listed_.size() || listed(listed_next_) != chat) {
      std::size_t low = 0;
      std::size_t high = listed_.size();
      while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (listed(middle) < chat) {
          low = middle + 1;
        } else {
          high = middle;
        }
      }
      if (low == listed_.size() || listed(low) != chat) return false;
      listed_next_ = low;
    }
    ++listed_next_;
    return chat != current_chat_;
  }
  // A chat after every chat with candidates has none to forget.
  void forget(std::string_view chat) override {
    if (by_chat_.empty() || std::string_view(by_chat_.rbegin()->first) < chat) return;
    if (const auto found = by_chat_.find(chat); found != by_chat_.end()) found->second.clear();
  }
  void forget_all() override {
    by_chat_.clear();
    last_ = by_chat_.end();
  }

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
    // The memories of a chat come one after another: its list is looked up once for them.
    if (last_ == by_chat_.end() || last_->first != chat) {
      if (by_chat_.empty() || std::string_view(by_chat_.rbegin()->first) < chat) {
        last_ = by_chat_.emplace_hint(by_chat_.end(), std::string(chat), std::vector<Candidate>{});
      } else {
        last_ = by_chat_.try_emplace(std::string(chat)).first;
      }
    }
    // A text with escapes was decoded into a buffer that the next memory reuses: it is kept here.
    const std::string_view text = item.text_lasts ? memory : std::string_view(kept_texts_.emplace_back(memory));
    last_->second.push_back({text, score, label_of(kind), kind == memory_kind::kPreference});
  }

  std::vector<Candidate> take() && {
    std::vector<Candidate> out;
    for (auto& [chat, list] : by_chat_) {
      for (auto& candidate : list) out.push_back(std::move(candidate));
    }
    return out;
  }

 private:
  std::string_view listed(std::size_t k) const {
    return std::string_view(listed_bytes_).substr(listed_[k].first, listed_[k].second);
  }

  std::string_view current_chat_;
  std::string listed_bytes_;                                // the listed chats' ids one after another
  std::vector<std::pair<std::size_t, std::size_t>> listed_;  // where each stands in it, in byte order
  std::size_t listed_next_ = 0;                             // the listed chat tried first
  SaidKeys said_;
  bool direct_;
  using CandidatesByChat = std::map<std::string, std::vector<Candidate>, std::less<>>;
  CandidatesByChat by_chat_;
  CandidatesByChat::iterator last_ = by_chat_.end();  // the list that took the latest candidate
  std::deque<std::string> kept_texts_;    // the texts of candidates that do not last on their own
  std::vector<std::size_t> topic_keys_;  // places in said_, reused from one memory to the next
  std::vector<std::size_t> text_keys_;
};

}  // namespace

std::set<std::string> word_set_of_text(std::string_view text) {
  std::set<std::string> keys;
  for_each_key_of_text(text, [&keys](std::string_view key, std::string_view run) {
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
    if (candidate.preference && candidate.score < 1.0 && ++weak_preferences > 2) continue;
    std::string line = "- [" + std::string(candidate.label) + "] " + std::string(candidate.text);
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
