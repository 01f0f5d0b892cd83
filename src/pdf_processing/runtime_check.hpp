#pragma once
// The proof, before every run, that the runtime folder is exactly what the program was built
// with: the folder's manifest.json equals the compiled-in manifest byte for byte, every file it
// lists has its pinned size and digest, and the folder holds no other file and no link. The
// files and folders stay open (pinned) for the whole run.
#include <atomic>
#include <expected>
#include <filesystem>
#include <map>
#include <string>

#include "pdf_processing/pdf_runtime.hpp"
#include "pdf_processing/pinned_access.hpp"

namespace kavro::pdf_processing {

// The most files a runtime may list or hold, and the largest size of one of them.
inline constexpr std::size_t kRuntimeMaxFiles = 2000;
inline constexpr std::uint64_t kRuntimeFileMaxBytes = 64'000'000;
// At most this many bytes of manifest.json are read (one more than the largest accepted).
inline constexpr std::size_t kManifestReadBytes = 2'000'001;

// The versions the runtime was built with: the interpreter's and each PDF package's.
struct RuntimeIdentity {
  std::string python;
  std::map<std::string, std::string> dependencies;
  bool operator==(const RuntimeIdentity&) const = default;
};

struct CheckedRuntime {
  std::filesystem::path root;  // canonical
  PinnedFolders pins;          // the root, its folders and every listed file
  std::string manifest_sha256;
  RuntimeIdentity identity;
};

// Runs the checks in their order and returns the first failure's code (every descriptor closed),
// or the checked runtime holding its pins.
std::expected<CheckedRuntime, std::string> pdf_runtime_check(const PdfRuntime& runtime, const std::atomic<bool>& cancel);

}  // namespace kavro::pdf_processing
