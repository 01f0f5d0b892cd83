/*
 * A folder is read into a bounded list of texts with digests, and that list is converted to and
 * from JSON. prepare_execution_source is the entry for a run: it either takes one checked file or
 * calls build_source_snapshot, which resolves the root and starts walk_folder. The walk recurses
 * and hands each accepted file to take_file, with all folders sharing one Walk, so the limits hold
 * for the whole tree. The first error stops everything and no partial snapshot is returned.
 */
#include "execution/source_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "local/folder_listing.hpp"
#include "local/path_rules.hpp"
#include "local/text_read.hpp"
#include "records/command_profile.hpp"

namespace kavro::execution {
namespace {

using common::fail;
using nlohmann::json;
namespace command_profile = records::command_profile;

constexpr std::string_view kAllowedExtensions[] = {"py",  "js",   "mjs",  "cjs",  "ts",  "tsx",  "rs",  "md",   "txt",
                                                   "csv", "yml",  "yaml", "json", "toml", "xml", "html", "css", "lock"};
constexpr std::string_view kSkippedFolderNames[] = {"dist", "build", "vendor", "coverage"};

// Only the text after the last dot counts, in lower case: "A.PY" and "x.tar.json" pass, a file
// named just ".json" passes too, and "README" or "a." does not.
bool allowed_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(name.substr(dot + 1));
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return std::ranges::find(kAllowedExtensions, extension) != std::end(kAllowedExtensions);
}

// What one walk gathers; the entry counter covers every folder of the walk.
struct Walk {
  // Both references are borrowed, so the root string and the cancel flag must outlive the walk.
  const std::string& root;
  const common::CancelFlag& cancel;
  Snapshot snapshot;
  std::size_t entries = 0;
};

std::expected<void, std::string> take_file(Walk& walk, const std::string& relative) {
  // Tested before the read, so a file beyond the limit is never loaded.
  if (walk.snapshot.files.size() >= kSnapshotMaxFiles) return fail("SOURCE_FILE_LIMIT");
  auto text = KAVRO_TRY(local::workspace_read_text_file(walk.root, relative));
  // The total never exceeds the limit, so the subtraction cannot wrap, and comparing with what is
  // left avoids an overflowing sum. With 8,000,000 bytes taken, 388,608 remain and a file of
  // 388,609 is refused.
  if (text.size() > kSnapshotMaxBytes - walk.snapshot.bytes) return fail("SOURCE_SIZE_LIMIT");
  walk.snapshot.bytes += text.size();
  // The digest must be computed before the text is moved into the Source, or it would cover a
  // moved-from string.
  std::string digest = common::sha256_hex(text);
  walk.snapshot.files.push_back(Source{relative, std::move(text), std::move(digest)});
  return {};
}

std::expected<void, std::string> walk_folder(Walk& walk, const std::string& relative, std::size_t depth) {
  // The root is depth 0, so folders at depth 12 are still read and one at depth 13 fails the whole
  // walk.
  if (depth > kSnapshotMaxDepth) return fail("SOURCE_DEPTH_LIMIT");
  auto folder = KAVRO_TRY(local::resolve_workspace_path(walk.root, relative));
  auto listing = local::FolderListing::open(folder);
  if (!listing) return fail("SOURCE_DIRECTORY_UNAVAILABLE");
  for (;;) {
    auto entry = listing->next();
    // next() has three outcomes: an error, an empty value at the end of the folder, or a name. The
    // end is handled first so that it does not count as an entry.
    if (entry && !*entry) return {};
    if (common::cancelled(walk.cancel)) return fail(kCancelledBeforeDispatch);
    // Excluded entries and folders count as well, since this comes before the exclusion rules: the
    // 1001st entry of the whole walk fails.
    if (++walk.entries > kSnapshotMaxEntries) return fail("SOURCE_ENTRY_LIMIT");
    if (!entry) return fail("SOURCE_ENTRY_UNAVAILABLE");
    const std::string& name = **entry;
    if (!common::is_valid_utf8(name)) return fail("SOURCE_UTF8_PATH_REQUIRED");
    // Exclusion comes before the link test, so a link named "build" is skipped while a link under
    // an ordinary name fails the walk. A skipped folder adds one to the count, whatever it holds,
    // because it is not entered.
    if (local::is_sensitive_path_name(name) || std::ranges::find(kSkippedFolderNames, name) != std::end(kSkippedFolderNames)) {
      ++walk.snapshot.excluded;
      continue;
    }
    struct stat info {};
    // The entry is looked up relative to the open folder and without following links. A failed
    // lookup reports the same code as a link.
    if (::fstatat(listing->fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode)) {
      return fail("SOURCE_LINK_DENIED");
    }
    // Names directly under the root get no leading slash, so stored paths stay relative.
    const std::string child = relative.empty() ? name : relative + "/" + name;
    if (S_ISDIR(info.st_mode)) {
      KAVRO_TRY(walk_folder(walk, child, depth + 1));
    } else if (!allowed_extension(name)) {
      ++walk.snapshot.excluded;
    } else if (auto taken = take_file(walk, child); !taken) {
      return taken;
    }
  }
}

bool is_test_profile(std::string_view profile) {
  return profile == command_profile::kPythonTest || profile == command_profile::kPythonPytest ||
         profile == command_profile::kNodeTest || profile == command_profile::kCargoTest;
}

// A value that is not an object is taken as the member itself. The readers below rely on this:
// record_members has already picked the member, so they pass an empty key.
template <typename T>
std::expected<T, std::string> field(const json& value, std::string_view key, std::string_view record) {
  const json* member = nullptr;
  if (value.is_object()) {
    auto found = value.find(std::string(key));
    if (found == value.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    member = &*found;
  } else {
    member = &value;
  }
  if constexpr (std::is_same_v<T, std::string>) {
    if (!member->is_string()) return std::unexpected("invalid type: expected a string in " + std::string(record));
    return member->get<std::string>();
  } else {
    // Signed values are accepted when not negative; floats such as 3.0 are refused.
    if (!member->is_number_unsigned() && !(member->is_number_integer() && member->get<std::int64_t>() >= 0)) {
      return std::unexpected("invalid type: expected u64 in " + std::string(record));
    }
    return member->get<std::uint64_t>();
  }
}

// The members of a record in field order: from an object by name, from an array by position.
std::expected<std::vector<const json*>, std::string> record_members(const json& value,
                                                                    const std::array<std::string_view, 3>& names,
                                                                    std::string_view record) {
  // These point into the given value, so it must outlive the result and stay unchanged meanwhile.
  std::vector<const json*> members;
  if (value.is_array()) {
    if (value.size() != names.size()) {
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " + std::string(record) +
                             " with 3 elements");
    }
    for (const auto& member : value) members.push_back(&member);
    return members;
  }
  if (!value.is_object()) return std::unexpected("invalid type: expected " + std::string(record));
  for (auto name : names) {
    auto found = value.find(std::string(name));
    if (found == value.end()) return std::unexpected("missing field `" + std::string(name) + "`");
    members.push_back(&*found);
  }
  return members;
}

}  // namespace

std::expected<Snapshot, std::string> build_source_snapshot(const std::string& root, const common::CancelFlag& cancel) {
  struct stat info {};
  // The link test needs lstat on the path as given, because canonical() below resolves links and
  // would hide that the root was one.
  if (::lstat(root.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return fail("SOURCE_ROOT_LINK_DENIED");
  std::error_code error;
  const std::string canonical = std::filesystem::canonical(root, error).string();
  if (error) return fail("SOURCE_ROOT_UNAVAILABLE");
  if (!std::filesystem::is_directory(canonical, error)) return fail("SOURCE_ROOT_NOT_DIRECTORY");
  Walk walk{canonical, cancel, {}, 0};
  KAVRO_TRY(walk_folder(walk, "", 0));
  // A folder whose entries were all excluded ends here too, not only one without entries.
  if (walk.snapshot.files.empty()) return fail("SOURCE_EMPTY");
  // Folder listings come in no fixed order, so sorting makes equal trees give equal snapshots. The
  // order is by byte: "a.txt" comes before "a/b", as '.' is 0x2E and '/' is 0x2F.
  std::ranges::stable_sort(walk.snapshot.files, {}, &Source::path);
  return std::move(walk.snapshot);
}

json source_to_json_value(const Source& source) {
  return json{{"path", source.path}, {"text", source.text}, {"sha256", source.sha256}};
}

json snapshot_to_json_value(const Snapshot& snapshot) {
  json files = json::array();
  for (const auto& source : snapshot.files) files.push_back(source_to_json_value(source));
  return json{{"files", std::move(files)}, {"bytes", snapshot.bytes}, {"excluded", snapshot.excluded}};
}

std::expected<Source, std::string> source_from_json_value(const json& value) {
  auto members = KAVRO_TRY(record_members(value, {"path", "text", "sha256"}, "struct Source"));
  Source source;
  auto path = KAVRO_TRY(field<std::string>(*members[0], "", "struct Source"));
  auto text = KAVRO_TRY(field<std::string>(*members[1], "", "struct Source"));
  auto sha256 = KAVRO_TRY(field<std::string>(*members[2], "", "struct Source"));
  return Source{std::move(path), std::move(text), std::move(sha256)};
}

// One bad source fails the whole record. The byte total, the excluded count and the digests are
// taken as recorded, not recomputed from the texts.
std::expected<Snapshot, std::string> snapshot_from_json_value(const json& value) {
  auto members = KAVRO_TRY(record_members(value, {"files", "bytes", "excluded"}, "struct Snapshot"));
  const json& files = *members[0];
  if (!files.is_array()) return std::unexpected("invalid type: expected a sequence in struct Snapshot");
  Snapshot snapshot;
  for (const auto& item : files) {
    auto source = KAVRO_TRY(source_from_json_value(item));
    snapshot.files.push_back(std::move(source));
  }
  snapshot.bytes = KAVRO_TRY(field<std::uint64_t>(*members[1], "", "struct Snapshot"));
  snapshot.excluded = KAVRO_TRY(field<std::uint64_t>(*members[2], "", "struct Snapshot"));
  return snapshot;
}

std::expected<void, std::string> check_mcp_path(std::string_view target) {
  // Valid UTF-8 is established first because the loop below reads continuation bytes without
  // checking them again.
  if (target.empty() || target.size() > kMcpPathMaxBytes || !common::is_valid_utf8(target)) return fail(kMcpPathDenied);
  const auto* p = reinterpret_cast<const unsigned char*>(target.data());
  const auto* end = p + target.size();
  while (p < end) {
    const std::size_t length = *p < 0x80 ? 1 : common::utf8_sequence_length(p, end);
    std::uint32_t code = *p;
    // Only two-byte sequences need decoding, to find the control characters U+0080 to U+009F:
    // bytes C2 85 give 0x85, which is refused. For longer sequences the code stays the lead byte,
    // 0xE0 or more, which matches none of the refused values.
    if (length == 2) code = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == ':' || code == '\\') return fail(kMcpPathDenied);
    p += length;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = target.find('/', start);
    const std::string_view part = target.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // An empty part covers a leading, doubled or trailing slash, so "/a", "a//b" and "a/" are all
    // refused.
    if (part.empty() || part == "." || part == ".." || local::is_sensitive_path_name(part)) return fail(kMcpPathDenied);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

std::expected<PreparedSource, std::string> prepare_execution_source(const std::string& root, std::string_view profile,
                                                                    std::string_view target,
                                                                    const common::CancelFlag& cancel) {
  // This profile bypasses the walk: its snapshot holds exactly the named file, the extension list
  // is not applied and the excluded count stays 0. The path check comes before anything is read.
  if (profile == command_profile::kMcpTextStats) {
    KAVRO_TRY(check_mcp_path(target));
    auto text = KAVRO_TRY(local::workspace_read_text_file(root, target));
    if (text.size() > kSnapshotMaxBytes) return fail("SOURCE_SIZE_LIMIT");
    Snapshot single;
    single.bytes = text.size();
    std::string digest = common::sha256_hex(text);
    single.files.push_back(Source{std::string(target), std::move(text), std::move(digest)});
    return PreparedSource{std::move(single), std::string(target)};
  }
  std::string snapshot_root = root;
  std::string run_target(target);
  if (is_test_profile(profile) && !target.empty()) {
    auto resolved = KAVRO_TRY(local::resolve_workspace_path(root, target));
    std::error_code error;
    // An error from the query reads as "not a folder", so the whole root is then snapshotted and
    // the target kept.
    if (std::filesystem::is_directory(resolved, error)) {
      snapshot_root = resolved;
      // Snapshot paths now start below the chosen folder, so the old target would no longer match
      // them. With target "tests", the file "tests/test_a.py" is stored as "test_a.py" and the run
      // target becomes empty.
      run_target.clear();
    }
  }
  auto snapshot = KAVRO_TRY(build_source_snapshot(snapshot_root, cancel));
  return PreparedSource{std::move(snapshot), std::move(run_target)};
}

}  // namespace kavro::execution
