#pragma once
// The identity of the one ffmpeg and ffprobe this program runs: the folder they are run from,
// their SHA-256 digests and the version text, as the build found them installed.
#include <string_view>

namespace kavro::media {

struct PinnedIdentity {
  std::string_view folder;           // absolute; only "ffmpeg" and "ffprobe" in it are ever run
  std::string_view ffmpeg_sha256;    // 64 lower-case hexadecimal characters
  std::string_view ffprobe_sha256;
  std::string_view version;          // as "ffmpeg -version" names it
};

// Debian's /usr/bin tools as the build digested them.
const PinnedIdentity& compiled_tool_identity();

// The fixed texts that travel with every record naming the tools.
inline constexpr std::string_view kIdentityBasis = "LOCAL_INSTALLED_BINARY_HASH; NOT_VENDOR_CERTIFICATION";
inline constexpr std::string_view kNativeProfile = "BOUNDED_NATIVE_DECODER_NOT_OS_SANDBOX";
inline constexpr std::string_view kProtocols = "file,pipe; remote and playlist protocols blocked";

}  // namespace kavro::media
