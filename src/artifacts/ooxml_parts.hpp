#pragma once
// The small XML parts every OOXML package of the writers shares: the content-type list,
// relationship parts, the package relationships and the core properties. Pure functions; the
// texts are fixed, with no line breaks or white space between elements.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::artifacts {

inline constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
inline constexpr std::string_view kCreatorText = "KAVRO by TARNOSK";
inline constexpr std::string_view kDocumentRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct ContentTypeOverride {
  std::string part_name;  // without a leading "/"
  std::string content_type;
};

struct Relationship {
  std::string id;
  std::string type;    // the full relationship type
  std::string target;  // relative to the folder of the part that owns the relationship part
};

// "[Content_Types].xml": the defaults for "rels" and "xml", then the overrides in order.
std::string content_types_xml(const std::vector<ContentTypeOverride>& overrides);
// A relationship part; names, ids, types and targets are written as given (they need no escaping).
std::string relationships_xml(const std::vector<Relationship>& relationships);
// "_rels/.rels": the main part, the core properties and the extended properties.
std::string package_relationships_xml(std::string_view main_part);
// "docProps/core.xml" with the escaped title and the creator; the escape's code on failure.
std::expected<std::string, std::string> core_properties_xml(std::string_view title);
// "KAVRO · Datos".
std::string default_chart_title();

}  // namespace kavro::artifacts
