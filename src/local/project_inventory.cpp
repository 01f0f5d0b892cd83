/*
 * Walks a project folder depth first, reads the text files the path rules admit and collects a
 * record per file plus findings such as blank files, invalid JSON and review markers. One
 * InventoryWalk travels through the whole recursion, so the file and entry limits count across the
 * tree, not per folder. agent_write_project_inspection starts the walk at the root and, once it
 * succeeds, turns the collected state into a JSON result with a Markdown report. Reaching a limit
 * ends the walk quietly with what was gathered, while cancellation or a folder that cannot be
 * listed fails the whole inspection.
 */
#include "local/project_inventory.hpp"

#include "common/digest.hpp"
#include "common/try.hpp"
#include "local/folder_listing.hpp"
#include "local/path_rules.hpp"
#include "local/text_read.hpp"
#include "common/utf8.hpp"
#include "records/orderings.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace kavro::local {
namespace {

// Compared exactly and with case: "build" is skipped, "Build" is not, unlike the protected names,
// which are lower-cased first.
constexpr std::array<std::string_view, 4> kBuildOutputNames = {"dist", "build", "vendor", "coverage"};

// A SAX consumer that builds nothing and remembers where parsing failed.
struct ErrorOnlySax : nlohmann::json_sax<nlohmann::json> {
  std::size_t error_byte = 0;
  // Returning true tells the parser to go on; the values themselves are dropped, so a large
  // document costs no tree in memory.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    // The position counts bytes read, the offending one included, so it is 1-based. Returning
    // false makes sax_parse report failure.
    error_byte = position;
    return false;
  }
};

bool is_blank(std::string_view text) { return common::trim_unicode_whitespace(text).empty(); }

void add_finding(InventoryWalk& walk, std::string_view kind, std::string_view path,
                 std::size_t line, std::optional<std::size_t> column = std::nullopt) {
  nlohmann::json finding = nlohmann::json::object();
  // The member is left out, not set to null, when there is no column; here only JSON errors supply
  // one.
  if (column) finding["column"] = *column;
  finding["kind"] = kind;
  finding["line"] = line;
  finding["path"] = path;
  walk.findings.push_back(std::move(finding));
}

void inspect_text(InventoryWalk& walk, const std::string& path, const std::string& text) {
  const std::string digest = common::sha256_hex(text);
  // A file holding nothing but white space counts as empty too, and is still recorded below with
  // its real size.
  if (is_blank(text)) add_finding(walk, "EMPTY_FILE", path, 1);
  if (path.size() > 4 && path.ends_with(".json")) {
    if (auto error = json_error_position(text)) {
      add_finding(walk, "INVALID_JSON", path, error->line, error->column);
    }
  }
  // Ends as the number of the last line visited, or 0 if there was none. The count needs its own
  // pass because the marker pass below may stop early.
  std::size_t lines = 0;
  common::for_each_line(text, [&](std::size_t number, std::string_view) {
    lines = number;
    return true;
  });
  common::for_each_line(text, [&](std::size_t number, std::string_view line) {
    // A line with both words gives one finding, since the two tests share one branch.
    if (line.find("TODO") != std::string_view::npos || line.find("FIXME") != std::string_view::npos) {
      add_finding(walk, "REVIEW_MARKER", path, number);
      // Findings of every kind and from earlier files count here. The test follows the insertion,
      // so a file reached after the stop value still adds its first marker before its pass ends.
      if (walk.findings.size() >= kInventoryMarkerStop) return false;
    }
    return true;
  });
  nlohmann::json record = nlohmann::json::object();
  record["bytes"] = text.size();
  record["lines"] = lines;
  record["path"] = path;
  // Cut by Unicode scalars, not bytes, so a character is not split; size and digest still describe
  // the whole text.
  record["preview"] = std::string(common::first_scalars(text, kInventoryPreviewScalars));
  record["sha256"] = digest;
  walk.files.push_back(std::move(record));
}

// A missing member or one that is not a string gives an empty string, so the report can be built
// without exceptions from a wrong type.
std::string text_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string report_markdown(const InventoryWalk& walk) {
  std::string report = "# KAVRO — inspección local del proyecto\n\n";
  report += fmt::format("Archivos leídos: {}. Entradas excluidas/no compatibles: {}.\n\n",
                        walk.files.size(), walk.excluded);
  report += "## Hallazgos observados\n";
  for (const nlohmann::json& finding : walk.findings) {
    auto line = finding.find("line");
    report += fmt::format("- `{}`: {} (línea {}).\n", text_member(finding, "path"),
                          text_member(finding, "kind"),
                          line != finding.end() ? line->dump() : std::string("null"));
  }
  report += "\n## Evidencia de lectura\n";
  for (const nlohmann::json& file : walk.files) {
    report += fmt::format("- `{}` · {} bytes · SHA256 `{}`\n", text_member(file, "path"),
                          file["bytes"].dump(), text_member(file, "sha256"));
  }
  report += "\n## Límites\n";
  // The limits are written out as words in this text, so a change to the inventory constants has
  // to be repeated here.
  report +=
      "Inspección determinista acotada: hasta 128 archivos, 1000 entradas y profundidad 8. JSON "
      "inválido y marcadores son observaciones, no auditoría semántica completa. No se ejecutaron "
      "tests del proyecto. Los formatos no compatibles y recursos protegidos se excluyen.\n";
  return report;
}

}  // namespace

std::optional<JsonErrorPosition> json_error_position(std::string_view text) {
  // Strict JSON: a byte-order mark is not white space.
  if (text.starts_with("\xEF\xBB\xBF")) return JsonErrorPosition{1, 1};
  ErrorOnlySax sax;
  // The final `true` asks for strict parsing: anything but white space after the first complete
  // value is an error.
  if (nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, true)) {
    return std::nullopt;
  }
  // The reader reports how many bytes it had read when it failed; past the end of the text it
  // points at the end.
  const std::size_t consumed = std::min(sax.error_byte, text.size());
  const std::string_view before = text.substr(0, consumed);
  // The offending byte itself, when it is a line feed, still belongs to the line it ends.
  const std::string_view counted =
      consumed > 0 && consumed == sax.error_byte ? before.substr(0, consumed - 1) : before;
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(counted.begin(), counted.end(), '\n'));
  const std::size_t line_start = counted.rfind('\n') == std::string_view::npos ? 0 : counted.rfind('\n') + 1;
  return JsonErrorPosition{line, consumed - line_start};
}

std::expected<void, std::string> agent_project_inventory(const std::string& root,
                                                         std::string_view relative,
                                                         std::size_t depth, InventoryWalk& walk) {
  // These are normal ends, not errors: a folder below the depth limit is passed over and its
  // parent carries on.
  if (depth > kInventoryMaxDepth || walk.files.size() > kInventoryFileLimit - 1 ||
      walk.entries >= kInventoryEntryLimit) {
    return {};
  }
  // Resolved anew at each level, so every subfolder goes through the name, link and scope tests;
  // the empty path of the first call gives the root.
  auto folder = KAVRO_TRY(resolve_workspace_path(root, relative));
  auto listing = FolderListing::open(folder);
  if (!listing) return std::unexpected("Inventario no disponible");
  std::vector<std::string> names;
  // The cap applies before sorting, so in a folder with more names than this the file system's
  // order decides which ones are considered.
  while (names.size() < kInventoryListingTake) {
    auto entry = listing->next();
    if (!entry) return std::unexpected("Inventario incompleto");
    if (!*entry) break;
    names.push_back(std::move(**entry));
  }
  // Sorting makes the order of records and findings independent of the file system's own order,
  // and with it which entries come before a limit is reached.
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    return records::inventory_entry_before({relative, a}, {relative, b});
  });

  const std::size_t examined = std::min<std::size_t>(names.size(), kInventoryEntryLimit);
  for (std::size_t i = 0; i < examined; ++i) {
    if (walk.cancel != nullptr && walk.cancel->load()) return std::unexpected("Inspección cancelada");
    // Tested again for each entry because the previous one may have been a folder whose walk used
    // up the shared limits.
    if (walk.files.size() > kInventoryFileLimit - 1 || walk.entries >= kInventoryEntryLimit) return {};
    // Counted before the filters, so excluded entries use up the entry limit as well.
    ++walk.entries;
    const std::string& raw_name = names[i];
    // The raw bytes are kept for the system call below; the converted name serves the rules, the
    // path and the JSON, which needs valid UTF-8.
    const std::string name = common::utf8_lossy(raw_name);
    if (is_sensitive_path_name(name) ||
        std::find(kBuildOutputNames.begin(), kBuildOutputNames.end(), name) != kBuildOutputNames.end()) {
      ++walk.excluded;
      continue;
    }
    struct stat info {};
    // Looked up relative to the open folder, so the entry comes from the folder that was listed
    // even if its path has since been renamed. Links are described, not followed, and then
    // excluded.
    if (::fstatat(listing->fd(), raw_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISLNK(info.st_mode)) {
      ++walk.excluded;
      continue;
    }
    const std::string path = records::inventory_entry_path({relative, name});
    if (S_ISDIR(info.st_mode)) {
      // An error inside a subfolder ends the walk at every level above. This folder's listing
      // stays open meanwhile, so one descriptor is held per level.
      KAVRO_TRY(agent_project_inventory(root, path, depth + 1, walk));
      continue;
    }
    auto text = workspace_read_walked_entry(root, listing->fd(), path);
    // Unlike a folder that fails to list, a file that cannot be read is just counted as excluded.
    if (!text) {
      ++walk.excluded;
      continue;
    }
    inspect_text(walk, path, *text);
  }
  return {};
}

// Nothing is stored on disk here: the report travels as a Markdown string inside the returned
// object. If the walk fails, its partial findings are discarded with it.
std::expected<nlohmann::json, std::string> agent_write_project_inspection(
    const std::string& root, const std::atomic<bool>& cancel) {
  InventoryWalk walk;
  walk.cancel = &cancel;
  KAVRO_TRY(agent_project_inventory(root, "", 0, walk));
  nlohmann::json result = nlohmann::json::object();
  result["entry_limit"] = kInventoryEntryLimit;
  result["excluded_entries"] = walk.excluded;
  result["file_limit"] = kInventoryFileLimit;
  // Copied, not moved, because report_markdown still reads the files and findings from `walk`
  // below.
  result["files_read"] = walk.files;
  result["findings"] = walk.findings;
  result["project_tests"] = "NOT_EXECUTED";
  result["report_markdown"] = report_markdown(walk);
  result["semantic_review"] = "REQUIRES_MODEL_OR_REVIEWER";
  return result;
}

}  // namespace kavro::local
