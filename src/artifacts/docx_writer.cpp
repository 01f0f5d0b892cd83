/*
 * Builds a Word package in memory from text, verifies it, writes it as a new file and verifies
 * what was read back, then describes the result in a JSON receipt. The work runs from checks on
 * the raw text to body, package and verification, and only then turns to the path and the disk, so
 * a content error creates no file. The same verifier runs on the built bytes and on the bytes from
 * disk, each time against the expected part texts. The first failure ends the run with its code.
 */
#include "artifacts/docx_writer.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "artifacts/docx_body.hpp"
#include "artifacts/new_file_write.hpp"
#include "artifacts/output_path_gate.hpp"
#include "artifacts/xml_events.hpp"
#include "artifacts/zip_memory.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/secret_detector.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "private_storage/sensitive_text.hpp"

namespace kavro::artifacts {
namespace {

using Failure = std::unexpected<std::string>;

using common::fail;

// The part name here, the target in kRelationships and the third entry of kPartNames name the same
// part and must change together.
constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
constexpr std::string_view kRelationships =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";
// The order matters: the verifier pairs each name with the expected text at the same index.
constexpr std::array<std::string_view, 3> kPartNames = {"[Content_Types].xml", "_rels/.rels", "word/document.xml"};
// Bounds one unpacked part, which the limit on the package's own bytes does not do. A body above
// it is refused in verification, before a file exists.
constexpr std::size_t kEntryMaxBytes = 2'097'152;

constexpr NewFileCodes kFileCodes{docx_code::kCreateDenied, docx_code::kCreateDenied, docx_code::kWriteFailed,
                                  docx_code::kReadbackSeekFailed, docx_code::kReadbackFailed,
                                  docx_code::kFileReadbackMismatch};

// One element at the top, balanced tags, no document type declaration.
std::expected<void, std::string> check_part_xml(std::string_view text) {
  XmlEventReader reader(text);
  std::size_t roots = 0;
  while (true) {
    auto event = reader.next();
    if (!event) {
      // An end tag with nothing open breaks the structure; any other reader error is malformed XML.
      return fail(event.error() == XmlError::UnopenedEndTag ? docx_code::kXmlStructureInvalid : docx_code::kXmlInvalid);
    }
    switch (event->kind) {
      case XmlEventKind::StartTag:
        // The depth already includes the element just opened, so 1 means top level; a nested one
        // is seen at 2 or more.
        if (reader.depth() == 1) ++roots;
        break;
      case XmlEventKind::EmptyTag:
        if (reader.depth() == 0) ++roots;
        break;
      case XmlEventKind::DocumentType: return fail(docx_code::kXmlDtdDenied);
      case XmlEventKind::End:
        if (reader.depth() != 0 || roots != 1) return fail(docx_code::kXmlStructureInvalid);
        return {};
      default: break;
    }
  }
}

}  // namespace

std::expected<std::string, std::string> docx_package(std::string_view body) {
  auto container = zip_write_entries({{kPartNames[0], kContentTypes}, {kPartNames[1], kRelationships}, {kPartNames[2], body}});
  if (!container) return fail(docx_code::kPackageFailed);
  return std::move(*container);
}

std::expected<void, std::string> verify_docx_package(std::string_view package, std::string_view body) {
  if (package.size() > kDocxPackageMaxBytes) return fail(docx_code::kPackageSizeLimit);
  auto reader = ZipMemoryReader::open(package);
  if (!reader) return fail(docx_code::kZipInvalid);
  // With exactly three entries and each of three distinct names found below, no room is left for
  // an extra part.
  if (reader->entry_count() != kPartNames.size()) return fail(docx_code::kPartCountInvalid);
  const std::array<std::string_view, 3> expected = {kContentTypes, kRelationships, body};
  for (std::size_t i = 0; i < kPartNames.size(); ++i) {
    const auto index = reader->find(std::string(kPartNames[i]));
    if (!index) return fail(docx_code::kPartMissing);
    const auto recorded = reader->recorded_size(*index);
    if (!recorded) return fail(docx_code::kPartMissing);
    // The recorded size is only what the archive states, so the read below gets the same limit.
    if (*recorded > kEntryMaxBytes) return fail(docx_code::kPartSizeLimit);
    auto text = reader->read(*index, kEntryMaxBytes);
    if (!text) {
      return fail(text.error() == ZipMemoryReader::ReadError::TooLarge ? docx_code::kPartSizeLimit
                                                                         : docx_code::kCrcOrUtf8Invalid);
    }
    if (!common::is_valid_utf8(*text)) return fail(docx_code::kCrcOrUtf8Invalid);
    if (*text != expected[i]) return fail(docx_code::kContentReadbackMismatch);
    // The text equals the expected one by now, so for the document part this tests the XML of the
    // body passed in.
    KAVRO_TRY(check_part_xml(*text));
  }
  return {};
}

std::expected<nlohmann::json, std::string> write_docx_document(const std::string& root, std::string_view relative,
                                                               std::string_view text, RefusalReader reader) {
  if (text.size() > kDocxTextMaxBytes) return fail(docx_code::kTextSizeLimit);
  // Scans the text as written, before links are rewritten and markers cut out.
  if (private_storage::contains_secret_like_text_extended(text) || common::contains_secret_like_text(text)) {
    return fail(docx_code::kSensitiveContentBlocked);
  }
  auto body = docx_document_xml(text);
  if (!body) return Failure(std::move(body.error()));
  auto package = docx_package(*body);
  if (!package) return Failure(std::move(package.error()));
  if (package->size() > kDocxPackageMaxBytes) return fail(docx_code::kPackageSizeLimit);
  if (auto verified = verify_docx_package(*package, *body); !verified) return Failure(std::move(verified.error()));

  // The path is checked only once the content is known to be good.
  auto target = artifact_output_path_validate(root, relative, "docx", reader);
  if (!target) return Failure(std::move(target.error()));
  // A check that fails after this call returns its code and does not remove the new file here.
  auto read_back =
      write_new_file_read_back(*target, root, *package, kDocxPackageMaxBytes + 1, codes_for(reader, kFileCodes));
  if (!read_back) return Failure(std::move(read_back.error()));
  // The body is rendered afresh, so the bytes from disk are held against the text itself and not
  // against the string they were written from. This works only while rendering depends on the text
  // alone.
  auto body_again = docx_document_xml(text);
  if (!body_again) return Failure(std::move(body_again.error()));
  if (auto verified = verify_docx_package(*read_back, *body_again); !verified) {
    return Failure(std::move(verified.error()));
  }

  nlohmann::json receipt = nlohmann::json::object();
  receipt["path"] = std::string(relative);
  receipt["format"] = "DOCX";
  receipt["mime_type"] = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  // Size and hash come from the built package; they describe the file too because the write step
  // compares the bytes it reads back.
  receipt["bytes"] = static_cast<std::uint64_t>(package->size());
  receipt["sha256"] = common::sha256_hex(*package);
  receipt["readback"] = "MATCH";
  receipt["integrity"] = "ZIP_CRC_AND_XML_VERIFIED";
  receipt["package_parts"] = nlohmann::json::array({kPartNames[0], kPartNames[1], kPartNames[2]});
  receipt["created_new"] = true;
  receipt["content_semantics"] = "PARAGRAPHS_WITH_HEADINGS_LISTS_EMPHASIS";
  // The checks above cover bytes and XML structure; no Word program is started.
  receipt["word_application_open"] = "NOT_VERIFIED";
  return receipt;
}

}  // namespace kavro::artifacts
