/*
 * Picks a MIME text from a closed table that pairs each accepted extension with a check on the
 * leading bytes. attachment_mime_detect takes the extension from the name, finds its row and runs
 * that row's check. The extension therefore chooses the type, and the bytes can only confirm or
 * refuse it. No state is kept between calls.
 */
#include "intake/mime_detect.hpp"

#include <array>

namespace kavro::intake {
namespace {

// Whether `head` holds `signature` at `offset`; a head too short fails.
bool has_at(std::string_view head, std::size_t offset, std::string_view signature) {
  // The size test must come first: substr throws when the offset is past the end, as with offset 8
  // and a 3-byte head.
  return head.size() >= offset + signature.size() && head.substr(offset, signature.size()) == signature;
}

using namespace std::string_view_literals;

bool no_signature(std::string_view) { return true; }
bool pdf_signature(std::string_view head) { return has_at(head, 0, "%PDF-"); }
bool png_signature(std::string_view head) { return has_at(head, 0, "\x89PNG\r\n\x1a\n"sv); }
bool jpeg_signature(std::string_view head) { return has_at(head, 0, "\xff\xd8\xff"sv); }
// Bytes 4 to 7 hold the RIFF chunk size, which varies and is skipped, so a match needs a head of
// at least 12 bytes.
bool webp_signature(std::string_view head) { return has_at(head, 0, "RIFF") && has_at(head, 8, "WEBP"); }
bool wav_signature(std::string_view head) { return has_at(head, 0, "RIFF") && has_at(head, 8, "WAVE"); }
bool flac_signature(std::string_view head) { return has_at(head, 0, "fLaC"); }
bool mp3_signature(std::string_view head) {
  // The casts below matter where char is signed, since 0xFF would compare as -1. FF FB passes; a
  // JPEG's FF D8 fails because D8 is below E0.
  if (has_at(head, 0, "ID3")) return true;
  // An MPEG frame sync: eleven set bits.
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) >= 0xE0;
}
bool ftyp_signature(std::string_view head) { return has_at(head, 4, "ftyp"); }
bool ebml_signature(std::string_view head) { return has_at(head, 0, "\x1a\x45\xdf\xa3"sv); }
bool zip_signature(std::string_view head) { return has_at(head, 0, "PK"); }

struct Format {
  std::string_view extension;
  bool (*signature)(std::string_view head);
  std::string_view mime;
};

// Each extension appears once, so row order has no effect. Where rows share a check, as m4a and
// mp4 do, the extension alone decides the type.
constexpr std::array kFormats{
    Format{"md", no_signature, kMimeTextPlain},    Format{"txt", no_signature, kMimeTextPlain},
    Format{"csv", no_signature, kMimeTextPlain},   Format{"json", no_signature, kMimeTextPlain},
    Format{"pdf", pdf_signature, kMimePdf},        Format{"png", png_signature, kMimePng},
    Format{"jpg", jpeg_signature, kMimeJpeg},      Format{"jpeg", jpeg_signature, kMimeJpeg},
    Format{"webp", webp_signature, kMimeWebp},     Format{"wav", wav_signature, kMimeWav},
    Format{"flac", flac_signature, kMimeFlac},     Format{"mp3", mp3_signature, kMimeMpeg},
    Format{"m4a", ftyp_signature, kMimeM4a},       Format{"mp4", ftyp_signature, kMimeMp4},
    Format{"mov", ftyp_signature, kMimeMp4},       Format{"webm", ebml_signature, kMimeWebm},
    Format{"mkv", ebml_signature, kMimeWebm},      Format{"docx", zip_signature, kMimeDocx},
    Format{"xlsx", zip_signature, kMimeXlsx},      Format{"pptx", zip_signature, kMimePptx},
};

}  // namespace

std::string attachment_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  std::string extension(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

std::expected<std::string_view, std::string> attachment_mime_detect(std::string_view name, std::string_view head) {
  const std::string extension = attachment_extension(name);
  for (const Format& format : kFormats) {
    if (format.extension == extension) {
      // The view returned refers to a constant, so it outlives both arguments.
      if (format.signature(head)) return format.mime;
      break;
    }
  }
  return std::unexpected(std::string(kFormatRefusedText));
}

}  // namespace kavro::intake
