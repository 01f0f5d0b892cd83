/*
 * Turns a small file into a chat attachment record in one pass. The extension picks a row of
 * `kFormats`, whose signature test must accept the leading bytes; images then go through the
 * preview limits. Text and extracted Office text are screened for secrets and become a text part,
 * while the other formats become base64 data. The record is filled in last, so a refused file
 * leaves nothing behind.
 */
#include "intake/inline_attachment.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/clock.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/secret_detector.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "intake/image_preview_limits.hpp"
#include "intake/mime_detect.hpp"
#include "intake/office_text.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/attachment_status.hpp"

namespace kavro::intake {
namespace {

// How the model part is made: Text uses the bytes as they are, Data encodes them in base64, Office
// extracts text from them first.
enum class Content { Text, Data, Office };

struct InlineFormat {
  std::string_view extension;
  bool (*signature)(std::string_view bytes);
  std::string_view mime;
  Content content;
};

// Plain text has no leading signature; its real test is the UTF-8 check made later.
bool any_bytes(std::string_view) { return true; }
bool pdf(std::string_view b) { return b.starts_with("%PDF-"); }
bool png(std::string_view b) { return b.starts_with("\x89PNG\r\n\x1a\n"); }
bool jpeg(std::string_view b) { return b.starts_with("\xff\xd8\xff"); }
// Bytes 4 to 7 hold the RIFF size and are skipped; bytes 8 to 11 tell WEBP from WAV. The size test
// comes first because `substr(8, 4)` throws on fewer than 8 bytes.
bool webp(std::string_view b) { return b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP"; }
bool wav(std::string_view b) { return b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WAVE"; }
// Looser than the type detection of picked files: any first byte FF counts.
bool mp3(std::string_view b) { return (b.size() >= 3 && b.starts_with("ID3")) || (!b.empty() && b[0] == '\xff'); }
// An MP4 begins with a four-byte box size, so the type name is looked for at offset 4.
bool mp4(std::string_view b) { return b.size() >= 8 && b.substr(4, 4) == "ftyp"; }
// DOCX and XLSX are both ZIP containers, so this test cannot tell them apart; the extension does.
bool zip(std::string_view b) { return b.starts_with("PK"); }

// Extensions must stay unique: the lookup runs through all rows without stopping, so a later
// duplicate would win.
constexpr std::array kFormats{
    InlineFormat{"md", any_bytes, kMimeTextPlain, Content::Text},
    InlineFormat{"txt", any_bytes, kMimeTextPlain, Content::Text},
    InlineFormat{"csv", any_bytes, kMimeTextPlain, Content::Text},
    InlineFormat{"json", any_bytes, kMimeTextPlain, Content::Text},
    InlineFormat{"pdf", pdf, kMimePdf, Content::Data},
    InlineFormat{"png", png, kMimePng, Content::Data},
    InlineFormat{"jpg", jpeg, kMimeJpeg, Content::Data},
    InlineFormat{"jpeg", jpeg, kMimeJpeg, Content::Data},
    InlineFormat{"webp", webp, kMimeWebp, Content::Data},
    InlineFormat{"wav", wav, kMimeWav, Content::Data},
    InlineFormat{"mp3", mp3, kMimeMpeg, Content::Data},
    InlineFormat{"mp4", mp4, kMimeMp4, Content::Data},
    InlineFormat{"docx", zip, kMimeDocx, Content::Office},
    InlineFormat{"xlsx", zip, kMimeXlsx, Content::Office},
};

using common::fail;

// A hit from either detector is enough.
bool secret_like(std::string_view text) {
  return private_storage::contains_secret_like_text_extended(text) || common::contains_secret_like_text(text);
}

}  // namespace

std::string attachment_id(std::uint64_t now_ms, std::string_view sha256) {
  return "att-" + std::to_string(now_ms) + "-" + std::string(sha256);
}

std::expected<records::ChatAttachment, std::string> attachment_inline_record(std::string_view name,
                                                                             std::string bytes) {
  if (bytes.empty() || bytes.size() > kInlineMaxBytes) return fail(kInlineSizeText);
  const std::string extension = attachment_extension(name);
  const InlineFormat* format = nullptr;
  for (const InlineFormat& row : kFormats) {
    if (row.extension == extension) format = &row;
  }
  // Extension and content must agree: bytes starting FF D8 FF under the "png" row are refused, not
  // taken as JPEG.
  if (format == nullptr || !format->signature(bytes)) return fail(kInlineFormatText);
  const bool image = format->mime.starts_with("image/");
  if (image) {
    // Only the refusal matters here; the measured size is not used.
    KAVRO_TRY(image_preview_limits(bytes, format->mime));
  }

  nlohmann::json part;
  if (format->content == Content::Data) {
    // Base64 turns 3 bytes into 4 characters, so the largest file, 8,000,000 bytes, becomes
    // 10,666,668 characters. An image is encoded again for its preview.
    part = {{"inlineData", {{"data", common::base64_encode(bytes)}, {"mimeType", format->mime}}}};
  } else {
    std::string text;
    if (format->content == Content::Text) {
      if (!common::is_valid_utf8(bytes)) return fail(kTextNotUtf8Text);
      text = bytes;
    } else {
      auto extracted = KAVRO_TRY(office_extract_text(bytes, extension));
      text = std::move(extracted);
    }
    if (secret_like(text)) return fail(kSensitiveContentText);
    // For "a.txt" holding "hi" the text is the preamble followed by "a.txt", a line break and
    // "hi". The name goes in whole here, while the record's name is cut.
    part = {{"text", std::string(kUserAttachmentPreamble) + std::string(name) + "\n" + text}};
  }

  records::ChatAttachment record;
  // Digest and size describe the file as given, even when only its extracted text goes into the
  // part.
  record.sha256 = common::sha256_hex(bytes);
  record.id = attachment_id(common::unix_time_ms_now(), record.sha256);
  // Counts Unicode scalars, not bytes, so a multi-byte character is not split: 200 times "ñ" is
  // kept and takes 400 bytes.
  record.name = std::string(common::first_scalars(name, kAttachmentNameMaxCharacters));
  record.mime = std::string(format->mime);
  record.bytes = bytes.size();
  record.status = records::AttachmentStatus::READY_NOT_ANALYZED;
  if (image) record.preview = "data:" + record.mime + ";base64," + common::base64_encode(bytes);
  record.parts = std::move(part);
  // Swapping with an empty temporary frees the buffer at the end of this statement, whereas
  // `clear()` may keep its capacity. Nothing after this may read `bytes`.
  std::string().swap(bytes);
  return record;
}

}  // namespace kavro::intake
