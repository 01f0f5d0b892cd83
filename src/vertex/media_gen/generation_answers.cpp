/*
 * Turns the JSON bodies of image and video generation answers into typed results or a failure
 * sentence for the user. Each reader parses the body, follows nested members by reference into the
 * parsed document, and checks the type of a value before using it. A video takes two readers in
 * turn: the acceptance gives the operation's name, and the poll reader then tells pending,
 * finished and failed apart.
 */
#include "vertex/media_gen/generation_answers.hpp"

#include <array>
#include <optional>

#include "common/base64.hpp"
#include "common/fail.hpp"
#include "common/utf8.hpp"
#include "vertex/media_gen/media_texts.hpp"
#include "records/json_members.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::vertex::media_gen {
namespace {

using common::fail;
using nlohmann::json;

constexpr std::array<std::string_view, 4> kFilteredFinishReasons{"SAFETY", "RECITATION", "IMAGE_SAFETY",
                                                                 "PROHIBITED_CONTENT"};

using records::member;

// The first element of `value` when it is a non-empty array; else a null.
const json& first_element(const json& value) {
  // Static, so the returned reference stays valid after the call. Otherwise the reference points
  // into `value`, which must outlive it.
  static const json kNull;
  return value.is_array() && !value.empty() ? value.front() : kNull;
}

std::optional<json> parse_json(std::string_view body) {
  json parsed = records::read_json_text_or_discarded(body);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::string first_chars(std::string_view text, std::size_t count) {
  // Invalid UTF-8 is repaired before the cut, and the cut counts scalars rather than bytes, so no
  // character is split.
  const std::string valid = common::is_valid_utf8(text) ? std::string(text) : common::utf8_lossy(text);
  return std::string(common::first_scalars(valid, count));
}

bool is_filtered(const json& finish_reason) {
  if (!finish_reason.is_string()) return false;
  for (std::string_view reason : kFilteredFinishReasons) {
    if (finish_reason.get_ref<const std::string&>() == reason) return true;
  }
  return false;
}

}  // namespace

std::expected<ImageAnswer, std::string> read_image_answer(std::string_view body) {
  const auto parsed = parse_json(body);
  if (!parsed) return fail(text::kImageAnswerInvalid);
  const json& candidate = first_element(member(*parsed, "candidates"));
  const json& parts = member(member(candidate, "content"), "parts");
  std::optional<ImageAnswer> image;
  std::string joined;
  if (parts.is_array()) {
    for (const json& part : parts) {
      const json& inline_data = member(part, "inlineData");
      const json& data = member(inline_data, "data");
      if (data.is_string()) {
        // Skipped before decoding, so bad Base64 in a later image cannot fail an answer that
        // already has one.
        if (image) continue;  // the first image is the answer
        auto bytes = common::base64_decode_strict(data.get_ref<const std::string&>());
        // A bad first image ends the reading at once, even if a later part holds a good one.
        if (!bytes) return fail(text::kImageInvalid);
        const json& mime = member(inline_data, "mimeType");
        // Text and usage are filled in after the loop, since text parts may also follow the image.
        image = ImageAnswer{std::move(*bytes), mime.is_string() ? mime.get<std::string>() : std::string(kDefaultImageMime),
                            {}, nullptr};
        continue;
      }
      const json& text = member(part, "text");
      if (text.is_string()) joined += text.get_ref<const std::string&>();
    }
  }
  if (!image) {
    // The finish reason matters only when no image came; an image that arrives with "SAFETY" is
    // still returned.
    return fail(is_filtered(member(candidate, "finishReason")) ? text::kImageFiltered : text::kImageMissing);
  }
  // Trimmed before the cut, so leading white space does not use up the character limit.
  image->text = first_chars(common::trim_unicode_whitespace(joined), kImageTextChars);
  image->usage = member(*parsed, "usageMetadata");
  return std::move(*image);
}

std::expected<std::string, std::string> read_video_acceptance(std::string_view body) {
  const auto parsed = parse_json(body);
  if (!parsed) return fail(text::kVideoAnswerInvalid);
  const json& name = member(*parsed, "name");
  if (!name.is_string()) return fail(text::kVideoNotAccepted);
  return name.get<std::string>();
}

std::expected<VideoPoll, std::string> read_video_poll(std::string_view body) {
  const auto parsed = parse_json(body);
  if (!parsed) return fail(text::kVideoStatusInvalid);
  const json& done = member(*parsed, "done");
  // Checked before anything else: an error or a video in an answer without a true "done" is still
  // reported as pending.
  if (!done.is_boolean() || !done.get<bool>()) return VideoPoll{VideoPending{}};
  const json& message = member(member(*parsed, "error"), "message");
  // An error message wins over a video in the same answer. An error without a text message falls
  // through to the video lookup.
  if (message.is_string()) {
    return std::unexpected(std::string(text::kVideoFailedPrefix) +
                           first_chars(message.get_ref<const std::string&>(), kVideoErrorChars));
  }
  const json& response = member(*parsed, "response");
  const json& video = first_element(member(response, "videos"));
  const json& data = member(video, "bytesBase64Encoded");
  if (data.is_string()) {
    auto bytes = common::base64_decode_strict(data.get_ref<const std::string&>());
    if (!bytes) return fail(text::kVideoInvalid);
    const json& mime = member(video, "mimeType");
    return VideoPoll{VideoAnswer{std::move(*bytes), mime.is_string() ? mime.get<std::string>() : std::string(kDefaultVideoMime)}};
  }
  const json& filtered = member(response, "raiMediaFilteredCount");
  // A count of 1 gives the filtered sentence; 0, a fraction, a text or no count gives the missing
  // one.
  const bool blocked = (filtered.is_number_unsigned() && filtered.get<std::uint64_t>() > 0) ||
                       (filtered.is_number_integer() && filtered.get<std::int64_t>() > 0);
  return fail(blocked ? text::kVideoFiltered : text::kVideoMissing);
}

}  // namespace kavro::vertex::media_gen
