#pragma once
// The capabilities an operation proposal names: what the agent is asked to do. A proposal
// holds any text; these are the ones the system knows and compares.
#include <string_view>

namespace kavro::records::capability {

inline constexpr std::string_view kListFiles = "list_files";          // list a folder of the granted root
inline constexpr std::string_view kReadFile = "read_file";            // read a text file
inline constexpr std::string_view kSearch = "search";                 // search the files for a text
inline constexpr std::string_view kWriteFile = "write_file";          // write a text file, with a checkpoint
inline constexpr std::string_view kAnalyzeText = "analyze_text";      // count the characters, lines and words of a text
inline constexpr std::string_view kVerifyJson = "verify_json";        // check that a file is valid JSON
inline constexpr std::string_view kGitInspect = "git_inspect";        // look at the folder's git repository
inline constexpr std::string_view kLocalCommand = "local_command";    // run a local command profile
inline constexpr std::string_view kIsolatedCommand = "isolated_command";  // run an isolated command profile
inline constexpr std::string_view kInspectProject = "inspect_project";    // inspect the project at the root
inline constexpr std::string_view kExportDocx = "export_docx";        // create a Word document
inline constexpr std::string_view kExportPdf = "export_pdf";          // create a PDF
inline constexpr std::string_view kExportXlsx = "export_xlsx";        // create a spreadsheet
inline constexpr std::string_view kExportPptx = "export_pptx";        // create a presentation
inline constexpr std::string_view kExportChart = "export_chart";      // create an SVG chart
inline constexpr std::string_view kPdfAnalysis = "pdf_analysis";      // read a PDF's text and pages
inline constexpr std::string_view kWebRead = "web_read";              // read a public web page
inline constexpr std::string_view kAudioAnalysis = "audio_analysis";  // measure an audio file
inline constexpr std::string_view kVideoProbeTemporal = "video_probe_temporal";  // probe a video over time
inline constexpr std::string_view kAudioMaster = "audio_master";      // master an audio file into a new WAV
inline constexpr std::string_view kDependencyFetch = "dependency_fetch";  // prepare a project's dependencies
inline constexpr std::string_view kReport = "report";                 // write a report document, with a checkpoint

}  // namespace kavro::records::capability
