// Memory recall over a memory map of 20,000 memories (2,500 chats of 8), against its floor: the
// same file read and its memories' text scanned once.
//
// Where the time went (perf): the recall parsed the whole 3.4 MB file into nlohmann-json's tree
// (a third of the time, half of it allocating and freeing nodes), then built two sets of word
// keys per memory (its text and its topics, each key a heap string) and looked for secrets in
// every memory that qualified (a third of the 20,000 here). It now reads the file once with the
// records' pull reader, keeps of each memory only the keys the message holds (looked up as
// views, stop words checked only for those), and looks for secrets only in the few candidates
// the recall reaches. After that, lower-casing each memory's text and topics (one copy each) and
// walking their words with a Unicode property per letter was most of what was left, then the
// lookups of each key, of each chat among the listed ones and of its candidate list (string
// comparisons in std::lower_bound and the maps, 14 % in memcmp), and the copies of the
// candidates' texts. The words are now walked in the text as it stands: ASCII and Latin-1
// lowered by their fixed rules as the key grows, a text beyond Latin-1 lowered whole as before;
// a key is looked up by its first 7 bytes and length (a 64-bit filter first), stop words only
// when one shares the key; the listed chats are walked along with the map's, and a candidate's
// text stays a view into the file. What is left (perf of the recall): the records' JSON reader,
// 45 % (its string scan byte by byte, 24 %); walking the words, 26 %; the listed chats' set,
// 7 % (one step of its tree per chat, a cache miss each).
#include "vertex/memory_map/memory_map_file.hpp"
#include "vertex/memory_map/memory_recall.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/orderings.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr int kChats = 2'500;
constexpr int kPerChat = 8;

class MapFolder {
 public:
  MapFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavro-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    static constexpr const char* kWords[] = {"informe", "presupuesto", "viaje", "dormir", "programación", "cliente",
                                             "reunión", "factura", "proyecto", "mercado", "diseño", "equipo"};
    json chats = json::object();
    for (int c = 0; c < kChats; ++c) {
      const std::string id = "chat-" + std::to_string(c);
      json memories = json::array();
      for (int m = 0; m < kPerChat; ++m) {
        const int k = c * kPerChat + m;
        const std::string a = kWords[k % 12];
        const std::string b = kWords[(k / 12) % 12];
        memories.push_back(json{{"confidence", 0.6 + (k % 5) * 0.1},
                                {"kind", k % 4 == 0 ? "preference" : "fact"},
                                {"superseded", k % 17 == 0},
                                {"text", "La persona trabaja en el " + a + " del " + b + " número " + std::to_string(k)},
                                {"topics", json::array({a, b, "trabajo"})}});
      }
      listed_.insert(id);
      chats[id] = json{{"memories", std::move(memories)}, {"signature", "1:1"}};
    }
    if (!kavro::vertex::memory_map::memory_map_save(root_ / "memory-r8.json", json{{"chats", chats}, {"version", 3}})) {
      std::abort();
    }
  }
  ~MapFolder() { std::filesystem::remove_all(root_); }
  const std::filesystem::path& root() const { return root_; }
  const std::set<std::string>& listed() const { return listed_; }

 private:
  std::filesystem::path root_;
  std::set<std::string> listed_;
};

const MapFolder& folder() {
  static const MapFolder instance;
  return instance;
}

// The word keys of a text as they were first taken, over its lower-cased copy.
std::set<std::string> plain_word_set(std::string_view text) {
  static constexpr std::string_view kStopWords[] = {
      "para",  "pero",  "como",   "cómo",   "porque",  "sobre",  "entre",   "desde",    "hasta", "donde", "dónde",
      "cuando", "cuándo", "esta", "este",   "esto",    "estos",  "estas",   "esos",     "esas",  "tiene", "tengo",
      "quiero", "puedes", "podrías", "dame", "hazme",  "haz",    "explica", "explícame", "dime", "cuál",  "cuáles",
      "qué",   "quién", "algo",   "todo",   "todos",   "muy",    "más",     "menos",    "bien",  "hola",  "favor"};
  const auto word_character = [](UChar32 c) {
    if (c < 0) return false;
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
  };
  const auto fold = [](UChar32 c) -> UChar32 {
    switch (c) {
      case U'à': case U'á': case U'ä': return U'a';
      case U'è': case U'é': case U'ë': return U'e';
      case U'ì': case U'í': case U'ï': return U'i';
      case U'ñ': return U'n';
      case U'ò': case U'ó': case U'ö': return U'o';
      case U'ù': case U'ú': case U'ü': return U'u';
      default: return c;
    }
  };
  const std::string lower = kavro::common::lower_case_unicode(text);
  std::vector<std::string_view> runs;
  const auto* s = reinterpret_cast<const std::uint8_t*>(lower.data());
  const auto length = static_cast<std::int32_t>(lower.size());
  std::int32_t start = -1;
  for (std::int32_t i = 0; i <= length;) {
    const std::int32_t at = i;
    UChar32 c = -1;
    if (i < length) U8_NEXT(s, i, length, c);
    else ++i;
    if (word_character(c) && start < 0) start = at;
    if (!word_character(c) && start >= 0) {
      runs.push_back(std::string_view(lower).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      start = -1;
    }
  }
  std::set<std::string> keys;
  for (const std::string_view run : runs) {
    if (std::find(std::begin(kStopWords), std::end(kStopWords), run) != std::end(kStopWords)) continue;
    std::vector<UChar32> characters;
    const auto* r = reinterpret_cast<const std::uint8_t*>(run.data());
    const auto run_length = static_cast<std::int32_t>(run.size());
    for (std::int32_t i = 0; i < run_length;) {
      UChar32 c;
      U8_NEXT(r, i, run_length, c);
      characters.push_back(c);
    }
    if (characters.size() < 4) continue;
    std::string key;
    for (std::size_t k = 0; k < characters.size() && k < 6; ++k) kavro::common::append_utf8(key, static_cast<std::uint32_t>(fold(characters[k])));
    keys.insert(std::move(key));
  }
  return keys;
}

// The recall as it was first written, over the loaded map's tree: the reference the streaming
// recall must match, byte for byte, before it is timed.
std::optional<std::pair<std::string, std::size_t>> tree_recall(const std::filesystem::path& root,
                                                               std::string_view current_chat, std::string_view message,
                                                               bool direct, const std::set<std::string>& listed) {
  using namespace kavro::vertex::memory_map;
  struct Candidate {
    std::string text;
    double score = 0;
    std::string kind;
  };
  const json map = memory_map_load(root / kMemoryMapFileName);
  const std::set<std::string> said = plain_word_set(message);
  std::vector<Candidate> candidates;
  for (const auto& [chat, entry] : map["chats"].items()) {
    if (chat == current_chat || !listed.contains(chat) || !entry.is_object()) continue;
    const auto items = entry.find("memories");
    if (items == entry.end() || !items->is_array()) continue;
    for (const auto& item : *items) {
      if (!item.is_object()) continue;
      if (const auto s = item.find("superseded"); s != item.end() && s->is_boolean() && s->get<bool>()) continue;
      const auto c = item.find("confidence");
      if (c == item.end() || !c->is_number() || !(c->get<double>() >= 0.6)) continue;
      const auto text = item.find("text");
      const auto kind = item.find("kind");
      if (text == item.end() || !text->is_string() || kind == item.end() || !kind->is_string()) continue;
      const auto list = item.find("topics");
      std::set<std::string> topics;
      if (list != item.end() && list->is_array()) {
        for (const auto& topic : *list) {
          if (topic.is_string()) topics.merge(plain_word_set(topic.get_ref<const std::string&>()));
        }
      }
      std::size_t shared_topics = 0;
      for (const auto& key : topics) shared_topics += said.contains(key) ? 1 : 0;
      std::size_t shared_words = 0;
      for (const auto& key : plain_word_set(text->get<std::string>())) {
        shared_words += said.contains(key) && !topics.contains(key) ? 1 : 0;
      }
      const bool preference = !direct && *kind == "preference" && c->get<double>() >= 0.8;
      if (shared_topics < 1 && shared_words < 2 && !preference) continue;
      if (kavro::private_storage::text_is_sensitive(text->get<std::string>())) continue;
      candidates.push_back({text->get<std::string>(),
                            static_cast<double>(shared_words) + 2.0 * static_cast<double>(shared_topics) + (preference ? 0.5 : 0.0),
                            kind->get<std::string>()});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return kavro::records::recall_candidate_before(a.score, b.score);
  });
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  std::size_t weak = 0;
  for (const auto& candidate : candidates) {
    if (lines.size() == kRecallLines) break;
    if (candidate.kind == "preference" && candidate.score < 1.0 && ++weak > 2) continue;
    const std::string label = candidate.kind == "preference" ? "preferencia" : candidate.kind == "fact" ? "dato"
                              : candidate.kind == "decision" ? "decisión" : "pregunta abierta";
    std::string line = "- [" + label + "] " + candidate.text;
    if (bytes + line.size() > kRecallLineBytes) break;
    bytes += line.size();
    lines.push_back(std::move(line));
  }
  if (lines.empty()) return std::nullopt;
  std::string out(kRecallHeader);
  out += '\n';
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "\n" : "") + lines[i];
  return std::pair{std::move(out), lines.size()};
}

// Both recalls give the same text for a few messages and both kinds of turn; the run stops otherwise.
void check_against_tree(const MapFolder& map) {
  static bool checked = false;
  if (checked) return;
  checked = true;
  for (const char* message : {"¿Cómo va el presupuesto del viaje?", "Reunión con el cliente sobre la factura número 40",
                              "hola", "DISEÑO del equipo 1234 y mercado", "PROGRAMACIÓN — Ωμέγα del CLIENTE",
                              "porquería de presupuesto"}) {
    for (const bool direct : {false, true}) {
      for (const char* chat : {"chat-0", "chat-7"}) {
        const auto fast = kavro::vertex::memory_map::memory_map_recall(map.root(), chat, message, direct, map.listed());
        if (fast != tree_recall(map.root(), chat, message, direct, map.listed())) {
          std::fprintf(stderr, "the recall differs from the tree's for \"%s\"\n", message);
          std::abort();
        }
      }
    }
  }
}

void BM_MemoryRecall(benchmark::State& state) {
  const MapFolder& map = folder();
  check_against_tree(map);
  for (auto _ : state) {
    auto recalled = kavro::vertex::memory_map::memory_map_recall(map.root(), "chat-0", "¿Cómo va el presupuesto del viaje?",
                                                         false, map.listed());
    benchmark::DoNotOptimize(recalled);
  }
  state.SetLabel("20,000 memories");
}
BENCHMARK(BM_MemoryRecall)->Unit(benchmark::kMillisecond);

// The same recall over the loaded map's tree, as it was first written.
void BM_TreeRecall(benchmark::State& state) {
  const MapFolder& map = folder();
  for (auto _ : state) {
    auto recalled = tree_recall(map.root(), "chat-0", "¿Cómo va el presupuesto del viaje?", false, map.listed());
    benchmark::DoNotOptimize(recalled);
  }
}
BENCHMARK(BM_TreeRecall)->Unit(benchmark::kMillisecond);

// The floor: read the same file and look at every byte of it once.
void BM_FloorReadAndScanOnce(benchmark::State& state) {
  const MapFolder& map = folder();
  std::size_t size = 0;
  for (auto _ : state) {
    std::ifstream in(map.root() / "memory-r8.json", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t spaces = 0;
    for (const char c : bytes) spaces += c == ' ' ? 1 : 0;
    benchmark::DoNotOptimize(spaces);
    size = bytes.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_FloorReadAndScanOnce)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
