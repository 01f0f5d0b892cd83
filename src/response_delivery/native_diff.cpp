/*
 * Replaces the diff blocks of an answer with the diffs recorded in its operations, so that a
 * rewritten block shows a change that was really made. check_native_diff indexes by path the
 * operations that pass is_verified_native_change, finds blocks through diff_fence_open and picks
 * changes by the "+++ " lines inside them. Text outside the blocks is copied byte for byte. A
 * block that has no end or cannot be tied to a change fails the whole answer, and no partial text
 * is returned.
 */
#include "response_delivery/native_diff.hpp"

#include <algorithm>
#include <cstdint>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/digest.hpp"
#include "common/utf8.hpp"
#include "records/capability.hpp"

namespace kavro::response_delivery {
namespace {

using agent::Operation;

// One line of the answer: its text without the line end, and the whole line with it.
struct Line {
  // Used to recognise fences and headers, so "\r\n" and "\n" endings are treated alike.
  std::string_view content;
  // Used for copying, so a line outside the diff blocks keeps its own ending.
  std::string_view whole;
};

// Joined in order, the whole parts give back the text exactly; check_native_diff relies on this
// when it copies lines.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    const std::size_t next = last ? text.size() : end + 1;
    std::string_view content = text.substr(start, (last ? text.size() : end) - start);
    if (!last && !content.empty() && content.back() == '\r') content.remove_suffix(1);
    lines.push_back({content, text.substr(start, next - start)});
    start = next;
  }
  return lines;
}

// U8_NEXT gives a negative value for ill-formed bytes, which then count as part of a word.
bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// The first word of `text` split at white space, or empty.
std::string_view first_word(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  std::int32_t start = -1;
  while (at < length) {
    const std::int32_t here = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (is_white_space(c)) {
      if (start >= 0) return text.substr(start, here - start);
    } else if (start < 0) {
      start = here;
    }
  }
  return start < 0 ? std::string_view() : text.substr(start);
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The closing run may be longer than the opening one but not shorter, and must use the same
// character. Three backticks inside a block opened with four are therefore content.
bool closes(std::string_view line, const DiffFence& fence) {
  const std::string_view trimmed = common::trim_unicode_whitespace(line);
  return trimmed.size() >= fence.length && trimmed.find_first_not_of(fence.character) == std::string_view::npos;
}

// The path a "+++ " line names: quotes stripped from both ends, then a leading "b/".
std::string_view named_path(std::string_view trimmed_line) {
  // The caller has already checked for "+++ ", the four characters skipped here. The quotes go
  // before the "b/" because they stand outside it: +++ "b/src/a.cpp" gives src/a.cpp.
  std::string_view path = trimmed_line.substr(4);
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  if (path.starts_with("b/")) path.remove_prefix(2);
  return path;
}

// Finds the change a header path refers to, or null. The header may carry more after the path,
// such as a tab and a time, so a key followed by a space or tab matches too. Without that
// separator test, "src/a.cpp.bak" would match "src/a.cpp".
const Operation* select_change(const std::map<std::string, const Operation*, std::less<>>& index,
                               std::string_view path) {
  for (const auto& [key, operation] : index) {
    if (path == key) return operation;
    if (path.size() > key.size() && path.starts_with(key) && (path[key.size()] == ' ' || path[key.size()] == '\t')) {
      return operation;
    }
  }
  return nullptr;
}

void add_once(std::vector<std::string>& ids, const std::string& id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

}  // namespace

std::string native_diff_unverified_error(std::string_view path) {
  return fmt::format("NATIVE_DIFF_BINDING: no existe cambio nativo verificado para {}; usa las rutas y diffs observados",
                     path);
}

std::optional<DiffFence> diff_fence_open(std::string_view line) {
  const std::string_view trimmed = common::trim_unicode_whitespace(line);
  if (trimmed.empty() || (trimmed.front() != '`' && trimmed.front() != '~')) return std::nullopt;
  const char character = trimmed.front();
  std::size_t run = trimmed.find_first_not_of(character);
  // A line made only of fence characters has no other character to find. Using its size keeps the
  // substr below in range and leaves an empty word, so the line opens no diff.
  if (run == std::string_view::npos) run = trimmed.size();
  if (run < 3) return std::nullopt;
  // Only the first word after the fence counts, so "```Diff src/a.cpp" opens a diff block too.
  if (!equals_ascii_case_insensitive(first_word(trimmed.substr(run)), "diff")) return std::nullopt;
  return DiffFence{character, run};
}

// Accepts a completed report or file write only when three hashes agree: the operation's
// after_hash, the "sha256" in its result, and the one computed here from the proposed text. The
// computed hash comes last, so operations that fail a cheaper test are never hashed.
bool is_verified_native_change(const Operation& operation) {
  if (operation.status != records::OperationStatus::COMPLETED) return false;
  if (operation.proposal.capability != records::capability::kReport &&
      operation.proposal.capability != records::capability::kWriteFile) {
    return false;
  }
  if (operation.diff.empty() || !operation.after_hash) return false;
  const nlohmann::json& result = operation.result.get();
  if (!result.is_object()) return false;
  const auto digest = result.find("sha256");
  if (digest == result.end() || !digest->is_string() || digest->get_ref<const std::string&>() != *operation.after_hash) {
    return false;
  }
  return *operation.after_hash == common::sha256_hex(operation.proposal.text);
}

std::expected<NativeDiffBinding, std::string> check_native_diff(std::string_view answer,
                                                                const std::vector<Operation>& operations) {
  std::map<std::string, const Operation*, std::less<>> index;
  for (const auto& operation : operations) {
    // A later write to the same path replaces the earlier one, so the last verified diff in the
    // list is shown. The index points into operations and owns nothing.
    if (is_verified_native_change(operation)) index[operation.proposal.path] = &operation;
  }
  const auto unchanged = [&] { return NativeDiffBinding{std::string(answer), {}}; };
  // With no verified change the answer comes back as written, diff blocks included, with no
  // operation ids.
  if (index.empty()) return unchanged();
  const std::vector<Line> lines = split_lines(answer);
  if (std::none_of(lines.begin(), lines.end(), [](const Line& line) { return diff_fence_open(line.content); })) {
    return unchanged();
  }

  NativeDiffBinding bound;
  bound.text.reserve(answer.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto fence = diff_fence_open(lines[i].content);
    if (!fence) {
      bound.text += lines[i].whole;
      continue;
    }
    std::size_t closing = i + 1;
    while (closing < lines.size() && !closes(lines[closing].content, *fence)) ++closing;
    if (closing == lines.size()) return std::unexpected(std::string(kNativeDiffUnclosed));

    std::vector<const Operation*> block;
    for (std::size_t j = i + 1; j < closing; ++j) {
      const std::string_view trimmed = common::trim_unicode_whitespace(lines[j].content);
      if (!trimmed.starts_with("+++ ")) continue;
      const std::string_view path = named_path(trimmed);
      const Operation* change = select_change(index, path);
      if (!change) return std::unexpected(native_diff_unverified_error(path));
      // Several headers may lead to the same operation, whose diff already goes in whole, so it is
      // taken once per block.
      const bool listed = std::any_of(block.begin(), block.end(), [&](const Operation* o) { return o->id == change->id; });
      if (!listed) block.push_back(change);
    }
    if (block.empty()) {
      // Without a header the choice is clear only when a single path has a verified change.
      if (index.size() != 1) return std::unexpected(std::string(kNativeDiffUnnamed));
      block.push_back(index.begin()->second);
    }
    // The lines the answer had between its fences are dropped and the recorded diffs take their
    // place. The new fence uses backticks even where the answer used "~~~".
    bound.text += "```diff\n";
    for (const Operation* change : block) {
      bound.text += change->diff;
      // The closing fence must start on a line of its own, or the block would stay open.
      if (!change->diff.ends_with('\n')) bound.text += '\n';
      // A change shown in two blocks is written in both, but its id is listed once, in order of
      // first use.
      add_once(bound.operations, change->id);
    }
    bound.text += "```\n";
    // Resumes after the closing fence, so the replaced lines are not copied or searched for
    // fences.
    i = closing;
  }
  // The limit is in bytes and covers the whole rewritten answer, not just its diffs. Answers
  // returned unchanged above are not measured.
  if (bound.text.size() > kNativeDiffOutputLimit) return std::unexpected(std::string(kNativeDiffTooLarge));
  return bound;
}

}  // namespace kavro::response_delivery
