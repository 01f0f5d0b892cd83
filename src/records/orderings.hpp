#pragma once
// The fixed orderings of the lists that reach the user, a file or the model. Each is a
// comparison (whether `a` sorts before `b`) to be used with std::stable_sort over the whole
// list, so records whose keys compare equal keep the order they had.
//
// Text order is the byte order of UTF-8 text, a text that is a prefix of another coming
// first (std::string_view's own comparison); there is no locale and no case folding unless a
// comparison says "lower-cased", which is the full Unicode lower case of
// common::lower_case_unicode compared the same way.
//
// Owners and their calls:
//   slide part names (text extraction)      slide_part_before
//   user skill summaries (JSON objects)     skill_summary_before
//   web sources of a search (JSON objects)  sort_web_sources / WebSourceOrder
//   folder listing entries                  folder_entry_key + folder_entry_before
//   the attachment registry                 stored_reference_before
//   sandbox snapshot sources                snapshot_source_before
//   project inventory directory entries     inventory_entry_before
//   memory recall candidates                recall_candidate_before
//   excerpt passages and blocks             passage_by_hits_before, passage_by_start_before,
//                                           excerpt_block_before
//   route candidates of the model choice    route_candidate_before
//   requests sharing one budget             smallest_requests_first
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavro::records {

// --- slides -----------------------------------------------------------------------------------

// What a part name without a slide number counts as: it follows every numbered slide.
inline constexpr std::uint32_t kNoSlideNumber = 4'294'967'295u;

// The slide number of a package part name: its last "/" segment without every leading
// "slide" and every trailing ".xml", read as an unsigned 32-bit decimal (one optional leading
// "+", then ASCII digits). Nothing for anything else ("", "+", "-1", "notesSlide1", a value
// above 4,294,967,295).
std::optional<std::uint32_t> slide_number(std::string_view part_name);

// Ascending slide number; names without one count as kNoSlideNumber.
bool slide_part_before(std::string_view a, std::string_view b);

// --- JSON objects -----------------------------------------------------------------------------

// The member `key` of a JSON object when it is a non-negative JSON integer; 0 in every other
// case (not an object, missing, negative, a float, a text, null).
std::uint64_t integer_member(const nlohmann::json& object, std::string_view key);

// User skill summaries: "updated" descending (newest first); without it they come last.
bool skill_summary_before(const nlohmann::json& a, const nlohmann::json& b);

// The trust rank of a source's domain text: 0 trusted, 1 ordinary, 2 low trust (the evidence
// subsystem's `source_domain_rank`).
using DomainRank = std::function<int(std::string_view domain)>;

// Web sources: the rank of their member "domain" ascending (trusted first); a missing or
// non-text "domain" is ranked as the empty text.
class WebSourceOrder {
 public:
  explicit WebSourceOrder(DomainRank rank) : rank_(std::move(rank)) {}
  int rank_of(const nlohmann::json& source) const;
  bool operator()(const nlohmann::json& a, const nlohmann::json& b) const { return rank_of(a) < rank_of(b); }

 private:
  DomainRank rank_;
};

// Sorts the sources stably by WebSourceOrder, ranking each source once.
void sort_web_sources(std::vector<nlohmann::json>& sources, const DomainRank& rank);

// --- names and paths --------------------------------------------------------------------------

// A folder listing entry as it sorts: whether it is a directory (a directory that is not a
// symbolic link) and its name lower-cased.
struct FolderEntryKey {
  bool directory = false;
  std::string lowered_name;
};
FolderEntryKey folder_entry_key(bool directory, std::string_view name);

// Directories first; then the lower-cased names in text order.
bool folder_entry_before(const FolderEntryKey& a, const FolderEntryKey& b);
// The same for two entries given as they are (each name lower-cased on every call).
bool folder_entry_before(bool a_directory, std::string_view a_name, bool b_directory, std::string_view b_name);

// A stored reference of the attachment registry as it sorts.
struct StoredReferenceKey {
  std::string_view conversation;
  std::string_view id;
};
// `conversation`, then `id`, each in text order.
bool stored_reference_before(StoredReferenceKey a, StoredReferenceKey b);

// Sandbox snapshot sources: `path` in text order.
inline bool snapshot_source_before(std::string_view a_path, std::string_view b_path) { return a_path < b_path; }

// A directory entry met during the project inventory: the relative path of its folder (empty at
// the root) and its name.
struct InventoryEntryKey {
  std::string_view folder;
  std::string_view name;
};
// The entry's full path: its name at the root, else the folder, "/" and the name.
std::string inventory_entry_path(InventoryEntryKey entry);
// Directory entries of the project inventory: their full paths in text order (case-sensitive).
bool inventory_entry_before(InventoryEntryKey a, InventoryEntryKey b);

// --- scores -----------------------------------------------------------------------------------

// Memory recall candidates: the score descending, in the IEEE total order of doubles.
bool recall_candidate_before(double a_score, double b_score);

// A passage of one web source scored against the query.
struct PassageKey {
  std::uint64_t hits = 0;   // query-word hits in the passage
  std::uint64_t start = 0;  // where the passage starts in the source text
};
// Hits descending, then start ascending.
bool passage_by_hits_before(PassageKey a, PassageKey b);
// The passages kept for one source: start ascending.
inline bool passage_by_start_before(PassageKey a, PassageKey b) { return a.start < b.start; }
// Excerpt blocks of several sources: the total hits of their kept passages descending.
inline bool excerpt_block_before(std::uint64_t a_total_hits, std::uint64_t b_total_hits) {
  return a_total_hits > b_total_hits;
}

// A route candidate of the model choice as it sorts.
struct RouteCandidateKey {
  std::int64_t score = 0;
  std::uint64_t cost = 0;              // the estimated cost
  std::size_t provider_position = 0;   // the model's provider in the order qwen, gemini, groq,
                                       // deepseek, ollama, openai, anthropic (0 to 6)
  std::string_view model_id;
};
// Score descending; then cost ascending; then provider position ascending; then the model id
// in text order.
bool route_candidate_before(const RouteCandidateKey& a, const RouteCandidateKey& b);

// Requests sharing one budget: their positions in `amounts`, the smallest requested amount
// first (equal amounts in position order).
std::vector<std::size_t> smallest_requests_first(std::span<const std::uint64_t> amounts);

}  // namespace kavro::records
