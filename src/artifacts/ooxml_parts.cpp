/*
 * Builds the XML parts shared by the document packages as plain strings, by joining fixed markup
 * with the caller's values. Only the title of the core properties is escaped; every other value
 * goes in as it is, so callers pass text that is already valid inside an attribute.
 */
#include "artifacts/ooxml_parts.hpp"

#include "artifacts/artifact_checks.hpp"
#include "common/try.hpp"

namespace kavro::artifacts {

std::string content_types_xml(const std::vector<ContentTypeOverride>& overrides) {
  std::string out(kXmlDeclaration);
  out += R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)";
  for (const ContentTypeOverride& entry : overrides) {
    // The slash that a content-type part name needs is added here, so "ppt/presentation.xml"
    // becomes "/ppt/presentation.xml".
    out += R"(<Override PartName="/)" + entry.part_name + R"(" ContentType=")" + entry.content_type + R"("/>)";
  }
  out += "</Types>";
  return out;
}

std::string relationships_xml(const std::vector<Relationship>& relationships) {
  std::string out(kXmlDeclaration);
  out += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (const Relationship& entry : relationships) {
    out += R"(<Relationship Id=")" + entry.id + R"(" Type=")" + entry.type + R"(" Target=")" + entry.target +
           R"("/>)";
  }
  out += "</Relationships>";
  return out;
}

// The targets are relative to the package root. A package that uses this part must also hold
// "docProps/core.xml" and "docProps/app.xml", or `write_package_parts` refuses it with
// `kRelationshipPartMissing`.
std::string package_relationships_xml(std::string_view main_part) {
  const std::string documents(kDocumentRelationshipsNamespace);
  return relationships_xml({
      {"rId1", documents + "/officeDocument", std::string(main_part)},
      {"rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
       "docProps/core.xml"},
      {"rId3", documents + "/extended-properties", "docProps/app.xml"},
  });
}

std::expected<std::string, std::string> core_properties_xml(std::string_view title) {
  auto escaped = KAVRO_TRY(escape_artifact_xml_text(title));
  std::string out(kXmlDeclaration);
  out += R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
         R"(xmlns:dc="http://purl.org/dc/elements/1.1/">)";
  out += "<dc:title>" + escaped + "</dc:title><dc:creator>" + std::string(kCreatorText) + "</dc:creator>";
  out += "</cp:coreProperties>";
  return out;
}

std::string default_chart_title() { return "KAVRO \xC2\xB7 Datos"; }

}  // namespace kavro::artifacts
