#pragma once
// Word tests used around managed reports and PDF sources.
#include <string_view>

namespace kavro::managed_reports {

// True when a word of `text` names a file format, so that a managed report cannot stand in for
// the file a request asks for. Words are split at Unicode white space; a word holding "://" (a
// web address) never counts. Each word is trimmed at both ends of every character that is
// neither alphanumeric (Unicode) nor '.', then of trailing dots, then lower-cased; it names a
// format when it is one of pdf, csv, svg, docx, xlsx, pptx, word, excel, powerpoint,
// spreadsheet, presentation, presentacion, presentación, apresentação, or ends in .md, .txt,
// .pdf, .docx, .xlsx, .pptx, .csv or .svg. Bytes that are not UTF-8 count as neither white
// space nor alphanumeric.
bool text_mentions_file_name(std::string_view text);

// True unless `extension` is "pdf" in any ASCII letter case.
bool pdf_extension_check(std::string_view extension);

}  // namespace kavro::managed_reports
