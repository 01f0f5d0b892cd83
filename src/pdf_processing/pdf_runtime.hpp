#pragma once
// The PDF runtime: the folder "runtime/pdf" beside the program's executable, holding our worker
// script and its manifest, run on Debian's python3 with the PDF packages the manifest names.
// Every run proves the folder is exactly what the program was built with, starts the worker in
// a process group of its own under CPU, memory and process limits set before it reads anything,
// hands it one JSON request on standard input and takes one JSON receipt from its standard
// output, under a wall-clock limit, byte caps on both output streams and the caller's cancel
// flag. Nothing is cached between runs; several runs may proceed at once.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/wait_clock.hpp"

namespace kavro::pdf_processing {

// Where a run looks for its runtime and with what it compares it.
struct PdfRuntime {
  // The folder that holds the running executable, or the code saying why it is not known.
  std::expected<std::filesystem::path, std::string> executable_folder;
  // The manifest the program was built with: the folder's manifest.json must equal it.
  std::string_view manifest_text;
  // The interpreter that runs the worker.
  std::string interpreter;
  // The clock of the hashing and the worker's wall-clock limits.
  common::WaitClock* clock = nullptr;
};

// The runtime of this program: the folder of /proc/self/exe, the compiled-in manifest, Debian's
// /usr/bin/python3 and the steady clock.
PdfRuntime pdf_runtime_from_process();

// The first bytes of every PDF file.
inline constexpr std::string_view kPdfHeader = "%PDF-";

// Limits of one run.
inline constexpr std::size_t kRequestMaxBytes = 1'600'000;
inline constexpr std::size_t kReceiptMaxBytes = 6'000'000;
inline constexpr std::size_t kWorkerErrorMaxBytes = 65'536;
inline constexpr std::chrono::seconds kWorkerWallTime{45};
inline constexpr std::uint64_t kWorkerCpuSeconds = 30;
inline constexpr std::uint64_t kWorkerMemoryBytes = 805'306'368;  // 768 MiB of address space
// How often the run looks at its cancel flag while the worker runs.
inline constexpr std::chrono::milliseconds kWorkerPoll{10};

// The description of those limits that every run result carries as `resource_limits`.
nlohmann::json pdf_resource_limits();

// Verifies the runtime, runs the worker on `request` (a JSON object, written compactly with its
// keys in byte order) and returns the receipt's `result` object with `runtime_manifest_sha256`
// (the digest of the manifest) and `resource_limits` added. Errors are the codes of pdf_codes.hpp
// (the runtime's, the pinned access's, "HANDLE_PATH_ERROR" / "HANDLE_SCOPE_DENIED"), or
// "PDF_WORKER_REJECTED: " and the worker's own code. Blocks until the worker has ended and every
// descriptor is closed; callers run it on a blocking-pool thread.
std::expected<nlohmann::json, std::string> pdf_runtime_run(const PdfRuntime& runtime, const nlohmann::json& request,
                                                           const std::atomic<bool>& cancel);

}  // namespace kavro::pdf_processing
