#pragma once
// The media type of an attached file, from its extension and its leading bytes together.
#include <expected>
#include <string>
#include <string_view>

namespace kavro::intake {

inline constexpr std::string_view kFormatRefusedText = "Formato o firma de archivo no compatible";

inline constexpr std::string_view kMimeTextPlain = "text/plain";
inline constexpr std::string_view kMimePdf = "application/pdf";
inline constexpr std::string_view kMimePng = "image/png";
inline constexpr std::string_view kMimeJpeg = "image/jpeg";
inline constexpr std::string_view kMimeWebp = "image/webp";
inline constexpr std::string_view kMimeWav = "audio/wav";
inline constexpr std::string_view kMimeFlac = "audio/flac";
inline constexpr std::string_view kMimeMpeg = "audio/mpeg";
inline constexpr std::string_view kMimeM4a = "audio/mp4";
inline constexpr std::string_view kMimeMp4 = "video/mp4";
inline constexpr std::string_view kMimeWebm = "video/webm";
inline constexpr std::string_view kMimeDocx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
inline constexpr std::string_view kMimeXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
inline constexpr std::string_view kMimePptx = "application/vnd.openxmlformats-officedocument.presentationml.presentation";

// The extension of a file name as the type is chosen by: the text after its last '.' (a name
// without any '.' is its own extension; a name ending in '.' has an empty one), with ASCII
// letters lower-cased and every other byte kept.
std::string attachment_extension(std::string_view name);

// The MIME text of a file named `name` whose leading bytes are `head` (the whole file up to
// 8,000,000 bytes, otherwise its first 64 bytes). Only a closed list of extensions is known,
// and each but the four text ones (md, txt, csv, json) demands its format's signature in the
// head; anything else fails with "Formato o firma de archivo no compatible". Pure.
std::expected<std::string_view, std::string> attachment_mime_detect(std::string_view name, std::string_view head);

}  // namespace kavro::intake
