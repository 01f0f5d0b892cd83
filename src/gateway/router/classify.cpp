#include "gateway/router/classify.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <optional>
#include <utility>
#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/unicode_case.hpp"
#include "gateway/router/keyword_set.hpp"

namespace kavro::gateway {
namespace {

using router::KeywordSet;

// Keyword groups: bits 0 to 12 are the task lists in the order they are tested.
constexpr std::array<Task, 13> kTaskOrder = {
    Task::HIGH_RISK, Task::TOOLS,   Task::MULTIMODAL, Task::DEBUGGING, Task::CODE,      Task::PLANNING,
    Task::RESEARCH,  Task::EXTRACTION, Task::DOCUMENT, Task::SUMMARY,  Task::TRANSLATION, Task::REASONING,
    Task::WRITING,
};
constexpr std::uint32_t kTaskGroups = (1u << kTaskOrder.size()) - 1;
constexpr std::uint32_t kResearchStem = 1u << 13;
constexpr std::uint32_t kSuppressor = 1u << 14;
constexpr std::uint32_t kAdvanced = 1u << 15;
constexpr std::uint32_t kDetail = 1u << 16;
constexpr std::uint32_t kMedia = 1u << 17;
constexpr std::uint32_t kDeepResearch = 1u << 18;
// Every depth marker holds one of these; without one the word scan is skipped.
constexpr std::uint32_t kDepthMarkerHint = 1u << 19;

constexpr std::uint32_t task_group(std::size_t order) { return 1u << order; }

// A keyword that ends in a blank keeps it: "report " is not "report".
constexpr std::string_view kResearchStems[] = {"investig", "analiz", "análisis", "analisis", "estudio", "informe",
                                               "reporte",  "research", "pesquis", "analys",   "report"};

// clang-format off
constexpr KeywordSet::Entry kKeywords[] = {
    // Task lists.
    {"delete production", task_group(0)}, {"iam ", task_group(0)}, {"borrar producción", task_group(0)},
    {"drop database", task_group(0)},
    {"execute command", task_group(1)}, {"ejecuta comando", task_group(1)}, {"run shell", task_group(1)},
    {"use tool", task_group(1)},
    {"image:", task_group(2)}, {"audio:", task_group(2)}, {"video:", task_group(2)},
    {"imagen adjunta", task_group(2)},
    {"debug", task_group(3)}, {"depura", task_group(3)}, {"stack trace", task_group(3)},
    {"traceback", task_group(3)},
    {"code", task_group(4)}, {"código", task_group(4)}, {"typescript", task_group(4)}, {"rust ", task_group(4)},
    {"function ", task_group(4)}, {"def ", task_group(4)},
    {"blueprint", task_group(5)}, {"planifica", task_group(5)}, {"mission", task_group(5)},
    {"misión", task_group(5)}, {"plan ", task_group(5)},
    {"research", task_group(6)}, {"investiga", task_group(6)}, {"fuentes web", task_group(6)},
    {"extract", task_group(7)}, {"extrae", task_group(7)}, {"json", task_group(7)},
    {"document", task_group(8)}, {"archivo", task_group(8)},
    {"summar", task_group(9)}, {"resum", task_group(9)},
    {"translat", task_group(10)}, {"tradu", task_group(10)},
    {"reason", task_group(11)}, {"razona", task_group(11)}, {"demuestra", task_group(11)},
    {"proof", task_group(11)},
    {"write", task_group(12)}, {"redact", task_group(12)}, {"escribe", task_group(12)},
    // Research stems.
    {"investig", kResearchStem}, {"analiz", kResearchStem}, {"análisis", kResearchStem},
    {"analisis", kResearchStem}, {"estudio", kResearchStem}, {"informe", kResearchStem},
    {"reporte", kResearchStem}, {"research", kResearchStem}, {"pesquis", kResearchStem},
    {"analys", kResearchStem}, {"report", kResearchStem},
    // Research suppressors.
    {"no investigues en la web", kSuppressor}, {"no uses la web", kSuppressor},
    {"sin consultas web", kSuppressor}, {"no busques en internet", kSuppressor},
    {"do not research", kSuppressor}, {"do not browse", kSuppressor}, {"no web", kSuppressor},
    // Advanced phrases.
    {"proyecto completo", kAdvanced}, {"proyecto entero", kAdvanced}, {"manual maestro", kAdvanced},
    {"prompt maestro", kAdvanced}, {"master prompt", kAdvanced}, {"prompt mestre", kAdvanced},
    {"arquitectura completa", kAdvanced}, {"corrige", kAdvanced}, {"depura", kAdvanced},
    {"multietapa", kAdvanced},
    // Detail phrases.
    {"analisis", kDetail}, {"análisis", kDetail}, {"analysis", kDetail}, {"a detalle", kDetail},
    {"detallad", kDetail}, {"investig", kDetail}, {"research", kDetail}, {"pesquis", kDetail},
    {"informe", kDetail}, {"reporte", kDetail}, {"propuesta", kDetail}, {"manual", kDetail},
    {"documento", kDetail}, {"entregable", kDetail}, {"report ", kDetail},
    // Media words.
    {"imagen", kMedia}, {"imágen", kMedia}, {"foto", kMedia}, {"fotografía", kMedia},
    {"ilustración", kMedia}, {"ilustra ", kMedia}, {"dibuja", kMedia}, {"dibujo", kMedia},
    {"logo", kMedia}, {"póster", kMedia}, {"poster", kMedia}, {"video", kMedia}, {"vídeo", kMedia},
    {"clip", kMedia}, {"animación", kMedia}, {"image of", kMedia}, {"picture", kMedia},
    {"photo", kMedia}, {"draw ", kMedia},
    // Explicit deep research.
    {"deep research", kDeepResearch},
    {"fondo", kDepthMarkerHint}, {"fundo", kDepthMarkerHint}, {"depth", kDepthMarkerHint}, {"profund", kDepthMarkerHint},
    {"exhaustiv", kDepthMarkerHint},
};
// clang-format on

const KeywordSet& keywords() {
  static const KeywordSet set(kKeywords);
  return set;
}

Task task_of(std::uint32_t groups) {
  const std::uint32_t tasks = groups & kTaskGroups;
  if (tasks == 0) return Task::CONVERSATION;
  return kTaskOrder[static_cast<std::size_t>(std::countr_zero(tasks))];
}

bool is_white_space(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(c);
}

// ASCII letters, digits and '-'.
constexpr auto kAsciiWordByte = [] {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c) {
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  }
  return table;
}();

// Unicode alphanumeric: the Alphabetic property or a numeric general category.
bool is_other_word_character(UChar32 c) {
  if (c < 0) return false;  // an ill-formed sequence separates words
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The text without leading and trailing White_Space has at most `limit` scalar values.
bool at_most_scalars(std::string_view text, std::size_t limit) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (!is_white_space(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(s, begin, previous, c);
    if (!is_white_space(c)) break;
    end = previous;
  }
  std::size_t count = 0;
  for (std::int32_t i = begin; i < end;) {
    UChar32 c;
    U8_NEXT(s, i, end, c);
    if (++count > limit) return false;
  }
  return true;
}

bool begins_with_research_stem(std::string_view word) {
  // Every stem is at least 6 bytes long and begins with one of these pairs of letters.
  if (word.size() < 6) return false;
  switch (word[0]) {
    case 'a': case 'i': if (word[1] != 'n') return false; break;
    case 'e': if (word[1] != 's') return false; break;
    case 'p': case 'r': if (word[1] != 'e') return false; break;
    default: return false;
  }
  for (const std::string_view stem : kResearchStems) {
    if (word.starts_with(stem)) return true;
  }
  return false;
}

// The first bytes of a word in lower case, by the fixed rules of ASCII and two-byte Latin-1 (A-Z,
// and U+00C0 to U+00DE but U+00D7): the words compared below begin with such letters, and are
// at most 9 bytes long. A word of a text lowered already keeps its bytes.
class FoldedWord {
 public:
  void assign(std::string_view word) {
    kept_ = std::min(word.size(), sizeof bytes_);
    for (std::size_t i = 0; i < kept_; ++i) {
      auto byte = static_cast<unsigned char>(word[i]);
      if (byte >= 'A' && byte <= 'Z') {
        byte += 0x20;
      } else if (i > 0 && static_cast<unsigned char>(word[i - 1]) == 0xC3 && common::is_capital_latin1_trail(byte)) {
        byte += 0x20;
      }
      bytes_[i] = static_cast<char>(byte);
    }
  }
  // The folded word, cut at 16 bytes: a word it equals is shorter, and its length tells whether
  // the word has at least 7 or 9 bytes.
  std::string_view view() const { return {bytes_, kept_}; }

 private:
  char bytes_[16];
  std::size_t kept_ = 0;
};

// The window test over the words of `text` from `from` (the first byte of a word, or 0), looking
// at no more than `word_limit` words: a depth marker ("a fondo", "a fundo", "in depth", "in-depth",
// a word of at least 7 bytes beginning "profund", one of at least 9 beginning "aprofund" or
// "exhaustiv") with a word that begins with a research stem among the two words before it, its
// own words or the two after it. Words are maximal runs of alphanumeric characters and '-', compared in lower case:
// `text` is either lowered already or holds only ASCII and two-byte Latin-1 characters.
bool window_test(std::string_view text, std::int32_t from, std::int64_t word_limit) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // Whether the character at `at` belongs to a word, moving `at` past it.
  const auto next_is_word = [&](std::int32_t& at) -> bool {
    if (s[at] < 0x80) return kAsciiWordByte[s[at++]];
    UChar32 c;
    U8_NEXT(s, at, length, c);
    return is_other_word_character(c);
  };
  std::int64_t index = -1;          // of the current word
  std::int64_t last_stem = -3;      // the latest word so far that begins with a stem
  std::int64_t window_end = -1;     // the last word inside the window of a marker seen
  FoldedWord folded[2];             // the current word and the one before, in turn
  std::string_view previous;
  std::int32_t i = from;
  while (i < length && index + 1 < word_limit) {
    // Skip separators, then take one word.
    const std::int32_t start = i;
    if (!next_is_word(i)) continue;
    std::int32_t end = i;
    while (end < length) {
      if (s[end] < 0x80) {
        if (!kAsciiWordByte[s[end]]) break;
        ++end;
        continue;
      }
      std::int32_t next = end;
      if (!next_is_word(next)) break;
      end = next;
    }
    i = end;
    ++index;
    FoldedWord& current = folded[index % 2];
    current.assign(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    const std::string_view word = current.view();

    if (begins_with_research_stem(word)) {
      if (index <= window_end) return true;
      last_stem = index;
    }
    std::int64_t marker_first = -1;
    if (((word == "fondo" || word == "fundo") && previous == "a") || (word == "depth" && previous == "in")) {
      marker_first = index - 1;
    } else if (word == "in-depth" || (word.size() >= 7 && word.starts_with("profund")) ||
               (word.size() >= 9 && word.starts_with("aprofund")) ||
               (word.size() >= 9 && word.starts_with("exhaustiv"))) {
      marker_first = index;
    }
    if (marker_first >= 0) {
      if (last_stem >= marker_first - 2) return true;
      window_end = index + 2;
    }
    previous = word;
  }
  return false;
}

// Where the word `words` words before the one holding the character before `at` begins (fewer
// when the text begins first), and how many words it went back; nothing when an ill-formed
// sequence stands on the way.
std::optional<std::pair<std::int32_t, std::int64_t>> words_back(std::string_view low, std::int32_t at,
                                                               std::int64_t words) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(low.data());
  // Whether the character before `at` belongs to a word (nothing when it is ill-formed); `at`
  // moves to its first byte only when `move` is true.
  const auto before_is_word = [&](std::int32_t& at, bool move) -> std::optional<bool> {
    std::int32_t back = at;
    bool word = false;
    if (s[back - 1] < 0x80) {
      word = kAsciiWordByte[s[--back]];
    } else {
      UChar32 c;
      U8_PREV(s, 0, back, c);
      if (c < 0) return std::nullopt;
      word = is_other_word_character(c);
    }
    if (move) at = back;
    return word;
  };
  const auto skip = [&](bool word) -> bool {  // back over characters that are (not) word ones
    while (at > 0) {
      std::int32_t probe = at;
      const auto is_word = before_is_word(probe, false);
      if (!is_word) return false;
      if (*is_word != word) return true;
      before_is_word(at, true);
    }
    return true;
  };
  if (!skip(true)) return std::nullopt;  // to the start of the word holding `at`
  std::int64_t went = 0;
  while (went < words && at > 0) {
    if (!skip(false)) return std::nullopt;
    if (at == 0) break;  // only separators stood before
    if (!skip(true)) return std::nullopt;
    ++went;
  }
  return std::pair{at, went};
}

// The window test over the whole text. Every marker holds one of the hints "fondo", "fundo",
// "depth", "profund" or "exhaustiv", and a window reaches two words from its marker's words: so only
// the few words around each place where a hint ends (`hints`, from the keyword scan) are walked,
// from three words before the word holding it to two after it. A text with an ill-formed
// sequence near a hint, or with more hints than were marked, is walked whole.
bool research_near_depth_marker(std::string_view text, const KeywordSet::Marks& hints) {
  if (hints.overflow) return window_test(text, 0, std::numeric_limits<std::int64_t>::max());
  for (std::size_t k = 0; k < hints.count; ++k) {
    const auto back = words_back(text, static_cast<std::int32_t>(hints.ends[k]), 3);
    if (!back) return window_test(text, 0, std::numeric_limits<std::int64_t>::max());
    if (window_test(text, back->first, back->second + 3)) return true;
  }
  return false;
}

bool is_any_of(Task task, std::initializer_list<Task> tasks) {
  for (const Task t : tasks) {
    if (t == task) return true;
  }
  return false;
}

}  // namespace

Task classify_task_keywords(std::string_view text) {
  if (const auto groups = keywords().scan_any_case(text)) return task_of(*groups);
  return task_of(keywords().scan(common::lower_case_unicode(text)));
}

bool contains_media_words(std::string_view lowered) { return (keywords().scan(lowered) & kMedia) != 0; }

namespace router {
namespace {

constexpr std::string_view kReasonHighRisk =
    "El objetivo tiene consecuencias altas; priorizo la máxima deliberación.";
constexpr std::string_view kReasonImageEdit =
    "Editar una imagen adjunta no requiere deliberar: pensar de más con una imagen agota el tiempo de respuesta.";
constexpr std::string_view kReasonAdvanced =
    "El objetivo requiere contrastar evidencia o resolver varias dependencias; priorizo capacidad con respuesta ágil.";
constexpr std::string_view kReasonDetailed =
    "La solicitud requiere análisis de contenido o fuentes; asigno un equilibrio de capacidad y consumo.";
constexpr std::string_view kReasonDirect =
    "La solicitud es directa; evito planificación y deliberación innecesarias para reducir consumo y espera.";
constexpr std::string_view kReasonConversation = "Es una conversación; respondo con buen criterio y sin esperas.";

constexpr std::size_t kLongTextBytes = 1'800;
constexpr std::uint64_t kLargeContextTokens = 32'000;
constexpr std::size_t kShortTextScalars = 40;

}  // namespace

namespace {

// The decision from the groups of the keywords found and the places where depth-marker hints
// end; `words` is the lowered text, or `text` itself when it holds only ASCII and two-byte
// Latin-1 characters.
Classification decision_of(std::string_view text, std::string_view words, std::uint32_t groups,
                      const KeywordSet::Marks& hints, std::uint64_t attachments, std::uint64_t context_tokens);

}  // namespace

Classification classify(std::string_view text, std::uint64_t attachments, std::uint64_t context_tokens) {
  KeywordSet::Marks hints;
  if (const auto groups = keywords().scan_any_case(text, kDepthMarkerHint, hints)) {
    return decision_of(text, text, *groups, hints, attachments, context_tokens);
  }
  return classify(text, common::lower_case_unicode(text), attachments, context_tokens);
}

Classification classify(std::string_view text, std::string_view low, std::uint64_t attachments,
                                std::uint64_t context_tokens) {
  KeywordSet::Marks hints;
  const std::uint32_t groups = keywords().scan(low, kDepthMarkerHint, hints);
  return decision_of(text, low, groups, hints, attachments, context_tokens);
}

namespace {

Classification decision_of(std::string_view text, std::string_view words, std::uint32_t groups,
                      const KeywordSet::Marks& hints, std::uint64_t attachments, std::uint64_t context_tokens) {
  const Task task = task_of(groups);
  const bool stem_hit = (groups & kResearchStem) != 0;
  const bool media = (groups & kMedia) != 0;

  bool detected = (groups & kDeepResearch) != 0;
  if (!detected && stem_hit && (groups & kDepthMarkerHint) != 0) detected = research_near_depth_marker(words, hints);
  const bool research = detected && (groups & kSuppressor) == 0;
  const bool advanced = detected || is_any_of(task, {Task::REASONING, Task::DEBUGGING, Task::HIGH_RISK}) ||
                        (groups & kAdvanced) != 0;
  const bool detailed = (groups & kDetail) != 0 || text.size() > kLongTextBytes ||
                        context_tokens > kLargeContextTokens || attachments != 0 || research ||
                        is_any_of(task, {Task::EXTRACTION, Task::DOCUMENT, Task::CODE, Task::RESEARCH, Task::PLANNING});

  Classification out;
  out.task = task;
  out.research = research;
  if (task == Task::HIGH_RISK) {
    out.depth = Depth::ADVANCED, out.thinking = Thinking::HIGH, out.model = kModelPro, out.reason = kReasonHighRisk;
  } else if (attachments > 0 && media && !stem_hit && !advanced) {
    out.depth = Depth::CONVERSATION, out.thinking = Thinking::LOW, out.model = kModelFlash,
    out.reason = kReasonImageEdit;
  } else if (advanced) {
    out.depth = detected ? Depth::DEEP_RESEARCH : Depth::ADVANCED, out.thinking = Thinking::MEDIUM,
    out.model = kModelFlash, out.reason = kReasonAdvanced;
  } else if (detailed) {
    out.depth = Depth::DETAILED, out.thinking = Thinking::MEDIUM, out.model = kModelFlash,
    out.reason = kReasonDetailed;
  } else if (!media && at_most_scalars(text, kShortTextScalars)) {
    out.depth = Depth::DIRECT, out.thinking = Thinking::MINIMAL, out.model = kModelFlashLite,
    out.reason = kReasonDirect;
  } else {
    out.depth = Depth::CONVERSATION, out.thinking = Thinking::LOW, out.model = kModelFlash,
    out.reason = kReasonConversation;
  }
  return out;
}

}  // namespace

}  // namespace router
}  // namespace kavro::gateway
