/*
 * Turns a list of named XML parts into the bytes of one ZIP container, or into the code of the
 * first check that fails. The set of all part names is gathered first, and the relationship checks
 * resolve each target against it. After zipping, the container is read as a stranger would read it
 * and held against the same list, so the bytes returned are known to give the parts back.
 */
#include "artifacts/package_parts.hpp"

#include <set>

#include "artifacts/artifact_checks.hpp"
#include "artifacts/xml_events.hpp"
#include "artifacts/zip_memory.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"

namespace kavro::artifacts {
namespace {

using Failure = std::unexpected<std::string>;

using common::fail;

// Empty pieces are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty piece.
// Callers rely on this to notice doubled or trailing slashes. The pieces are views into `text`,
// which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// Refuses absolute names, backslashes, and empty, "." or ".." segments, so each part has one
// spelling and stays inside the package.
bool name_allowed(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  for (std::string_view segment : split(name, '/')) {
    if (segment.empty() || segment == "." || segment == "..") return false;
  }
  return true;
}

// The package folder a relationship part's targets are relative to.
std::expected<std::string_view, std::string> relationship_base(std::string_view part_name) {
  // The package's own relationship part has the root as its base, and the search below would miss
  // it because no slash comes before "_rels".
  if (part_name == "_rels/.rels") return std::string_view();
  constexpr std::string_view kRels = "/_rels/";
  // For "ppt/slides/_rels/slide1.xml.rels" the base is "ppt/slides".
  const std::size_t at = part_name.rfind(kRels);
  if (at == std::string_view::npos) return fail(package_code::kRelationshipLocationInvalid);
  return part_name.substr(0, at);
}

// Resolves the target against the base folder with a stack of segments. From
// "ppt/slides/_rels/slide1.xml.rels", the target "../slideLayouts/slideLayout1.xml" starts with
// ppt and slides, drops slides, and ends as "ppt/slideLayouts/slideLayout1.xml", which must be in
// `names`.
std::expected<void, std::string> check_target(std::string_view part_name, std::string_view target,
                                              const std::set<std::string, std::less<>>& names) {
  // The length 4 is given because the set starts with a NUL, which would otherwise end it at once.
  // Refusing "&" keeps entity references out of the name comparison, and refusing ":" keeps out
  // addresses with a scheme.
  if (target.empty() || target.front() == '/' || target.find_first_of(std::string_view("\0&:\\", 4)) != std::string_view::npos) {
    return fail(package_code::kExternalRelationshipDenied);
  }
  auto base = KAVRO_TRY(relationship_base(part_name));
  std::vector<std::string_view> stack;
  for (std::string_view segment : split(base, '/')) {
    // An empty base splits into one empty piece, which must not become a segment.
    if (!segment.empty()) stack.push_back(segment);
  }
  for (std::string_view segment : split(target, '/')) {
    if (segment.empty() || segment == ".") return fail(package_code::kRelationshipTargetInvalid);
    if (segment == "..") {
      // A ".." with nothing left to drop would climb above the package root.
      if (stack.empty()) return fail(package_code::kRelationshipEscapeDenied);
      stack.pop_back();
    } else {
      stack.push_back(segment);
    }
  }
  std::string resolved;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) resolved += '/';
    resolved += stack[i];
  }
  if (!names.contains(resolved)) return fail(package_code::kRelationshipPartMissing);
  return {};
}

// Every "Relationship" element of a relationship part, at any depth, names a part of the package.
std::expected<void, std::string> check_relationships(const PackagePart& part,
                                                     const std::set<std::string, std::less<>>& names) {
  XmlEventReader reader(part.data);
  while (true) {
    auto event = reader.next();
    if (!event) return fail(package_code::kRelationshipInvalid);
    if (event->kind == XmlEventKind::End) return {};
    if (event->kind != XmlEventKind::StartTag && event->kind != XmlEventKind::EmptyTag) continue;
    if (xml_local_name(event->name) != "Relationship") continue;
    std::optional<std::string_view> target;
    // Both values are gathered over the whole tag because attributes may come in any order. A
    // missing TargetMode means internal.
    bool external = false;
    auto read = for_each_xml_attribute(event->attributes, [&](std::string_view name, std::string_view value) {
      external |= name == "TargetMode" && value != "Internal";
      if (name == "Target") target = value;
    });
    if (!read) return fail(package_code::kRelationshipInvalid);
    if (external) return fail(package_code::kExternalRelationshipDenied);
    if (!target) return fail(package_code::kRelationshipTargetMissing);
    KAVRO_TRY(check_target(part.name, *target, names));
  }
}

std::expected<void, std::string> read_back(std::string_view container, const std::vector<PackagePart>& parts) {
  auto reader = ZipMemoryReader::open(container);
  if (!reader) return fail(package_code::kZipReadbackFailed);
  // The names in `parts` are distinct, so an equal count together with every name found leaves no
  // room for an extra entry.
  if (reader->entry_count() != parts.size()) return fail(package_code::kPartCountMismatch);
  for (const PackagePart& part : parts) {
    const auto index = reader->find(part.name);
    if (!index) return fail(package_code::kPartMissing);
    const auto recorded = reader->recorded_size(*index);
    if (!recorded) return fail(package_code::kPartMissing);
    // The recorded size is checked before the entry is read.
    if (*recorded > kPackagePartMaxBytes) return fail(package_code::kPartSizeLimit);
    auto bytes = reader->read(*index, kPackagePartMaxBytes);
    // A failed read and bytes that are not UTF-8 share one code.
    if (!bytes || !common::is_valid_utf8(*bytes)) return fail(package_code::kCrcOrUtf8Invalid);
    if (*bytes != part.data) return fail(package_code::kContentReadbackMismatch);
    KAVRO_TRY(check_artifact_xml(*bytes));
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> write_package_parts(std::vector<PackagePart> parts) {
  if (parts.size() > kPackageMaxParts) return fail(package_code::kPartCountLimit);
  // Filled before any part is checked, because a relationship may name a part that comes later in
  // the list.
  std::set<std::string, std::less<>> names;
  for (const PackagePart& part : parts) names.insert(part.name);
  // A repeated name is stored once, so a set smaller than the list means a duplicate.
  if (names.size() < parts.size()) return fail(package_code::kDuplicatePart);

  std::size_t total = 0;
  for (const PackagePart& part : parts) {
    if (!name_allowed(part.name)) return fail(package_code::kPathDenied);
    total += part.data.size();
    // The sum is tested after each part, so it stops growing at the first one that passes the
    // limit.
    if (part.data.size() > kPackagePartMaxBytes || total > kPackageTotalMaxBytes) return fail(package_code::kSizeLimit);
    KAVRO_TRY(check_artifact_xml(part.data));
    if (part.name.ends_with(".rels")) {
      KAVRO_TRY(check_relationships(part, names));
    }
  }

  std::vector<ZipEntryInput> entries;
  entries.reserve(parts.size());
  for (const PackagePart& part : parts) entries.push_back({part.name, part.data});
  auto container = zip_write_entries(entries);
  if (!container) return fail(package_code::kZipWriteFailed);
  // The finished container has its own limit of 4 MiB, lower than the 8 MiB allowed for the parts
  // together.
  if (container->size() > kPackageContainerMaxBytes) return fail(package_code::kSizeLimit);
  KAVRO_TRY(read_back(*container, parts));
  return std::move(*container);
}

}  // namespace kavro::artifacts
