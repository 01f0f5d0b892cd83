/*
 * Gives the media sources one shared spelling for each failure they report. A function that fails
 * hands one of these texts back as the error string of its std::expected, so changing a literal
 * changes what every receiver of that error sees. The views point at string literals and stay
 * valid for the whole run.
 */
#pragma once
// The error codes of local media work. Callers pass them on unchanged; a tool's own diagnostics
// never reach them.
#include <string_view>

namespace kavro::media::code {

// Tool location.
inline constexpr std::string_view kToolLink = "BLOCKED_MEDIA_TOOL_LINK";
// Reported when the tool's entry exists but cannot be opened. A missing entry yields kToolLink
// instead, because open_tool runs lstat before open.
inline constexpr std::string_view kToolNotInstalled = "BLOCKED_MEDIA_TOOL_NOT_INSTALLED_AT_PINNED_PATH";
// The tool was opened but fstat on its descriptor failed.
inline constexpr std::string_view kToolMetadataFailed = "MEDIA_TOOL_METADATA_FAILED";
// Also covers a tool that is not a regular file and an expected digest that is not 64 characters
// long, so it does not prove that two digests were compared.
inline constexpr std::string_view kToolHashMismatch = "BLOCKED_MEDIA_TOOL_HASH_MISMATCH";

// Tool runs.
inline constexpr std::string_view kCancelled = "MEDIA_CANCELLED";
inline constexpr std::string_view kProcessUnavailable = "MEDIA_PROCESS_UNAVAILABLE";
inline constexpr std::string_view kJobAssignmentFailed = "MEDIA_VISUAL_JOB_ASSIGNMENT_FAILED";
inline constexpr std::string_view kStdoutUnavailable = "MEDIA_STDOUT_UNAVAILABLE";
inline constexpr std::string_view kProcessWaitFailed = "MEDIA_PROCESS_WAIT_FAILED";
inline constexpr std::string_view kOutputLimit = "MEDIA_OUTPUT_LIMIT";
inline constexpr std::string_view kTimeout = "MEDIA_TIMEOUT";
inline constexpr std::string_view kVisualProcessUnavailable = "MEDIA_VISUAL_PROCESS_UNAVAILABLE";
inline constexpr std::string_view kVisualWaitFailed = "MEDIA_VISUAL_WAIT_FAILED";
inline constexpr std::string_view kVisualOutputLimit = "MEDIA_VISUAL_OUTPUT_LIMIT";
inline constexpr std::string_view kVisualTimeout = "MEDIA_VISUAL_TIMEOUT";

// Files.
inline constexpr std::string_view kReadFailed = "MEDIA_READ_FAILED";
// open_media_source reports this for a header error of any kind other than a failed read.
inline constexpr std::string_view kSeekFailed = "MEDIA_SEEK_FAILED";
inline constexpr std::string_view kParentUnavailable = "MEDIA_PARENT_UNAVAILABLE";
inline constexpr std::string_view kScopeDenied = "MEDIA_SCOPE_DENIED";
inline constexpr std::string_view kDirectoryLinkDenied = "MEDIA_DIRECTORY_LINK_DENIED";
inline constexpr std::string_view kDirectoryPinFailed = "MEDIA_DIRECTORY_PIN_FAILED";
inline constexpr std::string_view kInputUnavailable = "MEDIA_INPUT_UNAVAILABLE";
inline constexpr std::string_view kMetadataFailed = "MEDIA_METADATA_FAILED";
// The byte limit is part of the text, while open_media_source passes kMediaInputMaxBytes for the
// check; a change to one calls for a change to the other.
inline constexpr std::string_view kSizeDenied = "MEDIA_REGULAR_FILE_SIZE_DENIED_MAX_500000000";
inline constexpr std::string_view kHeaderReadFailed = "MEDIA_HEADER_READ_FAILED";
// probe_media returns this when the caller supplied a digest and the file now has another one.
// Without a supplied digest it cannot occur there.
inline constexpr std::string_view kReferenceHashMismatch = "MEDIA_SELECTED_REFERENCE_HASH_MISMATCH";

// Probe and scans.
inline constexpr std::string_view kKindDenied = "MEDIA_KIND_DENIED";
// The extension and the first bytes have to agree for the requested capability; a valid WAV named
// .mp3 ends here.
inline constexpr std::string_view kFormatDenied = "MEDIA_FORMAT_OR_SIGNATURE_DENIED";
inline constexpr std::string_view kProbeJsonInvalid = "MEDIA_PROBE_JSON_INVALID";
// ffprobe's JSON was readable, but no entry of its streams array had the wanted codec_type. A
// missing array counts the same.
inline constexpr std::string_view kStreamNotFound = "MEDIA_EXPECTED_STREAM_NOT_FOUND";
// ffmpeg's progress text held no progress=end line, so its measurements are not used even though
// the run itself returned a result.
inline constexpr std::string_view kDecodeCompletionNotObserved = "MEDIA_DECODE_COMPLETION_NOT_OBSERVED";
// The log had no line starting with I: that carried a finite number.
inline constexpr std::string_view kLoudnessSummaryNotObserved = "MEDIA_LOUDNESS_SUMMARY_NOT_OBSERVED";
inline constexpr std::string_view kLoudnessRangeNotObserved = "MEDIA_LOUDNESS_RANGE_NOT_OBSERVED";

// Frames and JPEG structure.
inline constexpr std::string_view kVisualTimeBudget = "MEDIA_VISUAL_TIME_BUDGET";
inline constexpr std::string_view kVisualBytesEmptyOrLimit = "MEDIA_VISUAL_BYTES_EMPTY_OR_LIMIT";
inline constexpr std::string_view kVisualFrameBoundaryInvalid = "MEDIA_VISUAL_FRAME_BOUNDARY_INVALID";
inline constexpr std::string_view kVisualFrameIncomplete = "MEDIA_VISUAL_FRAME_INCOMPLETE";
inline constexpr std::string_view kVisualTimestampInvalid = "MEDIA_VISUAL_TIMESTAMP_EVIDENCE_INVALID";
inline constexpr std::string_view kJpegSignatureInvalid = "MEDIA_VISUAL_JPEG_SIGNATURE_INVALID";
inline constexpr std::string_view kJpegMarkerInvalid = "MEDIA_VISUAL_JPEG_MARKER_INVALID";
inline constexpr std::string_view kJpegSegmentInvalid = "MEDIA_VISUAL_JPEG_SEGMENT_INVALID";
inline constexpr std::string_view kJpegDimensionsInvalid = "MEDIA_VISUAL_JPEG_DIMENSIONS_INVALID";
inline constexpr std::string_view kDimensionLimit = "MEDIA_VISUAL_DIMENSION_LIMIT";
inline constexpr std::string_view kJpegDimensionsNotObserved = "MEDIA_VISUAL_JPEG_DIMENSIONS_NOT_OBSERVED";

// Image preparation.
inline constexpr std::string_view kImageSourceUnavailable = "IMAGE_SOURCE_UNAVAILABLE";
inline constexpr std::string_view kImageMetadataUnavailable = "IMAGE_METADATA_UNAVAILABLE";
inline constexpr std::string_view kImageSourceSizeDenied = "IMAGE_SOURCE_SIZE_DENIED";
inline constexpr std::string_view kImageHeaderUnavailable = "IMAGE_HEADER_UNAVAILABLE";
inline constexpr std::string_view kImageSignatureDenied = "IMAGE_SIGNATURE_DENIED";
inline constexpr std::string_view kImageSeekFailed = "IMAGE_SEEK_FAILED";
inline constexpr std::string_view kImageSourceChanged = "IMAGE_SOURCE_CHANGED";
inline constexpr std::string_view kImageProbeInvalid = "IMAGE_PROBE_INVALID";
inline constexpr std::string_view kImageDimensionsMissing = "IMAGE_DIMENSIONS_MISSING";
// Both limits are spelled out in the text, so it has to follow any change to them.
inline constexpr std::string_view kImageDecodeLimit = "IMAGE_DECODE_LIMIT_48MP_16384PX";

}  // namespace kavro::media::code
