#pragma once
// The visible text of DOCX, XLSX and PPTX attachments, read locally from a fixed set of the
// package's XML parts. The extraction is narrow and bounded: at most 1,000 package entries,
// 100 parts, 2,000,000 bytes per part, 8,000,000 bytes of parts in all and 262,144 bytes of
// text. The text holds, for each part read in order, the marker "\n[" + part name + "]\n"
// followed by the part's text (office_xml.hpp gives the rules). Every failure returns no text.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel_flag.hpp"

namespace kavro::intake {

inline constexpr std::size_t kOfficeMaxEntries = 1000;
inline constexpr std::size_t kOfficeMaxParts = 100;
inline constexpr std::uint64_t kOfficePartMaxBytes = 2'000'000;
inline constexpr std::uint64_t kOfficePartsMaxBytes = 8'000'000;
inline constexpr std::size_t kOfficeTextMaxBytes = 262'144;

inline constexpr std::string_view kOfficeInvalidText = "Documento Office inválido";
inline constexpr std::string_view kOfficeTooManyEntriesText = "Documento con demasiadas partes";
inline constexpr std::string_view kOfficeFormatUnsupportedText = "Procesador Office no compatible";
inline constexpr std::string_view kOfficeNoContentText = "Documento sin contenido compatible";
inline constexpr std::string_view kOfficePartUnavailableText = "Parte de documento no disponible";
inline constexpr std::string_view kOfficePartTooLargeText = "Parte Office excede el límite de extracción";
inline constexpr std::string_view kOfficePartUnreadableText = "XML de Office no compatible";
inline constexpr std::string_view kOfficeTooLargeText = "Documento excede el límite de extracción";
inline constexpr std::string_view kOfficeTextTooLargeText = "Texto extraído superior a 256 KB";
inline constexpr std::string_view kAnalysisCancelledText = "Análisis cancelado";

// The text of the package `package` held in memory. `format` is the lower-case extension of
// the file's name: "docx", "xlsx" or "pptx".
std::expected<std::string, std::string> office_extract_text(std::string_view package, std::string_view format);

// The same for the open file `fd`, read in place through the ZIP reader, never loaded whole;
// a set `cancel` ends it with "Análisis cancelado" before the next part or XML event. The
// descriptor stays the caller's.
std::expected<std::string, std::string> office_extract_text_from_file(int fd, std::string_view format,
                                                                      const common::CancelFlag& cancel);

// The number of entries of the ZIP archive in the open file `fd` (read from its start), or
// "Documento Office inválido" when it is none. The descriptor stays the caller's.
std::expected<std::uint64_t, std::string> office_package_entries(int fd);

// The slide parts of a presentation among the package's entries (archive order kept): names
// under "ppt/slides/slide" ending in ".xml", none holding "/_rels/".
std::vector<std::string> office_pptx_slide_parts(std::span<const std::string> entries);

// The parts of a workbook among the package's entries (archive order kept):
// "xl/sharedStrings.xml" and the names under "xl/worksheets/sheet" ending in ".xml".
std::vector<std::string> office_xlsx_parts(std::span<const std::string> entries);

}  // namespace kavro::intake
