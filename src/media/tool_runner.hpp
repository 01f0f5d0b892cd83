#pragma once
// Running one media tool command to its end under hard limits.
//
// In place of a Windows job object, each child gets, before the tool's first instruction: a
// process group of its own (killed as a whole on every way out), death with the thread that
// started it, 768 MiB of address space, 45 s of processor time, no new privileges and a filter
// that refuses every new process. Standard input is /dev/null, the environment is empty, and
// each output stream is capped: the child is killed as soon as one passes its cap.
#include <atomic>
#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "media/media_tools.hpp"

namespace kavro::media {

inline constexpr std::size_t kToolOutputCap = 256'000;
inline constexpr std::size_t kVisualOutputCap = 2'000'000;
inline constexpr unsigned long long kProcessMemoryBytes = 805'306'368;
inline constexpr unsigned long long kProcessCpuSeconds = 45;

struct MediaToolOutput {
  std::string stdout_text;  // UTF-8, invalid sequences replaced
  std::string stderr_text;
};

// Runs `command` for at most `limit`, polling every 20 ms. Errors: "MEDIA_CANCELLED" (set before
// the start or during the run; it wins over the other two), "MEDIA_OUTPUT_LIMIT" (a stream passed
// 256,000 bytes), "MEDIA_TIMEOUT", "MEDIA_PROCESS_UNAVAILABLE", "MEDIA_STDOUT_UNAVAILABLE",
// "MEDIA_VISUAL_JOB_ASSIGNMENT_FAILED" (the limits could not be set, so the tool never ran),
// "MEDIA_PROCESS_WAIT_FAILED", and for a non-zero exit "MEDIA_DECODER_FAILED exit=Some(N); raw
// diagnostics withheld" (exit=None when a signal ended it). The child's messages never leave.
std::expected<MediaToolOutput, std::string> run_media_tool(const MediaToolCommand& command,
                                                           std::chrono::nanoseconds limit,
                                                           const std::atomic<bool>& cancel);

struct VisualDecoderOutput {
  std::string bytes;        // standard output, at most 2,000,000 bytes
  std::string stderr_text;  // at most 256,000 bytes, invalid UTF-8 replaced
};

// The same for a decoder whose output is image bytes, polling every 10 ms: "MEDIA_VISUAL_OUTPUT_LIMIT"
// (more than 2,000,000 bytes of output or 256,000 of diagnostics), "MEDIA_VISUAL_TIMEOUT",
// "MEDIA_VISUAL_PROCESS_UNAVAILABLE", "MEDIA_VISUAL_WAIT_FAILED", "MEDIA_VISUAL_DECODER_FAILED
// exit=Some(N); diagnostics withheld", and the cancel and limit codes above.
std::expected<VisualDecoderOutput, std::string> run_visual_decoder(const MediaToolCommand& command,
                                                                   std::chrono::nanoseconds limit,
                                                                   const std::atomic<bool>& cancel);

// "Some(N)" for an exit status, "None" when a signal ended the process.
std::string exit_text(const std::optional<int>& code);

}  // namespace kavro::media
