/*
 * Gives every failure of the PDF code a fixed text, grouped by the stage that reports it: opening
 * files, verifying the runtime, running the worker, extracting and exporting. In pdf_runtime_run
 * the stages follow one another as runtime check, cancellation, request, worker start, worker end
 * and receipt, and the first failure is the one returned. Most texts are complete codes, but a
 * refusal by the worker is put together from a prefix and a reason.
 */
#pragma once
// The error codes of the PDF runtime and of the operations that use it, in one place. Callers
// compare and pass them on unchanged; pdf_failure_text turns them into a sentence for the user.
#include <string_view>

namespace kavro::pdf_processing::code {

// Opening files and folders pinned, and hashing them.
inline constexpr std::string_view kLinkDenied = "PDF_LINK_DENIED";
inline constexpr std::string_view kFileUnavailable = "PDF_FILE_UNAVAILABLE";
inline constexpr std::string_view kMetadataUnavailable = "PDF_METADATA_UNAVAILABLE";
inline constexpr std::string_view kParentRequired = "PDF_PARENT_REQUIRED";
inline constexpr std::string_view kScopeDenied = "PDF_SCOPE_DENIED";
inline constexpr std::string_view kParentLinkDenied = "PDF_PARENT_LINK_DENIED";
inline constexpr std::string_view kParentPinFailed = "PDF_PARENT_PIN_FAILED";
inline constexpr std::string_view kParentMetadataFailed = "PDF_PARENT_METADATA_FAILED";
// pdf_runtime_run returns this when the flag is set once the runtime check has passed but before
// the request is serialized. After the worker has started, a cancelled run reports
// kWorkerCancelled instead.
inline constexpr std::string_view kCancelledBeforeDispatch = "PDF_CANCELLED_BEFORE_DISPATCH";
inline constexpr std::string_view kSourceHashTimeout = "PDF_SOURCE_HASH_TIMEOUT";
inline constexpr std::string_view kReadFailed = "PDF_READ_FAILED";

// Verifying the runtime.
inline constexpr std::string_view kExecutablePathUnavailable = "PDF_EXECUTABLE_PATH_UNAVAILABLE";
// Returned when the target of /proc/self/exe was read but has no relative part or no parent
// folder, so no folder can be derived from it.
inline constexpr std::string_view kExecutableParentUnavailable = "PDF_EXECUTABLE_PARENT_UNAVAILABLE";
inline constexpr std::string_view kRuntimeNotInstalled = "PDF_PRIVATE_RUNTIME_NOT_INSTALLED";
inline constexpr std::string_view kRuntimeUnavailable = "PDF_RUNTIME_UNAVAILABLE";
inline constexpr std::string_view kManifestReadFailed = "PDF_MANIFEST_READ_FAILED";
inline constexpr std::string_view kManifestMismatch = "PDF_RUNTIME_MANIFEST_MISMATCH";
inline constexpr std::string_view kManifestInvalid = "PDF_MANIFEST_INVALID";
// Also returned after a run, when the Python and dependency versions in the receipt differ from
// those of the checked runtime. A receipt that is valid JSON but no object, or that lacks these
// versions, ends here as well. The comparison comes before the worker's own "ok" and "error" are
// read, so it hides a refusal in the same receipt.
inline constexpr std::string_view kIdentityMismatch = "PDF_RUNTIME_IDENTITY_MISMATCH";
inline constexpr std::string_view kManifestFilesRequired = "PDF_MANIFEST_FILES_REQUIRED";
inline constexpr std::string_view kManifestFileCountInvalid = "PDF_MANIFEST_FILE_COUNT_INVALID";
inline constexpr std::string_view kManifestPathInvalid = "PDF_MANIFEST_PATH_INVALID";
inline constexpr std::string_view kManifestPathDenied = "PDF_MANIFEST_PATH_DENIED";
inline constexpr std::string_view kRuntimeMetadataFailed = "PDF_RUNTIME_METADATA_FAILED";
inline constexpr std::string_view kRuntimeFileSizeMismatch = "PDF_RUNTIME_FILE_SIZE_MISMATCH";
inline constexpr std::string_view kRuntimeFileHashMismatch = "PDF_RUNTIME_FILE_HASH_MISMATCH";
inline constexpr std::string_view kRuntimeLinkDenied = "PDF_RUNTIME_LINK_DENIED";
inline constexpr std::string_view kRuntimeReadFailed = "PDF_RUNTIME_READ_FAILED";
inline constexpr std::string_view kRuntimeFileCountLimit = "PDF_RUNTIME_FILE_COUNT_LIMIT";
inline constexpr std::string_view kRuntimeFileTypeDenied = "PDF_RUNTIME_FILE_TYPE_DENIED";
inline constexpr std::string_view kRuntimeScopeDenied = "PDF_RUNTIME_SCOPE_DENIED";
inline constexpr std::string_view kRuntimeUnmanifestedFiles = "PDF_RUNTIME_UNMANIFESTED_FILES_DENIED";

// Running the worker.
inline constexpr std::string_view kRequestSerializationFailed = "PDF_REQUEST_SERIALIZATION_FAILED";
// Measured on the serialized JSON in bytes, not characters; a request of exactly kRequestMaxBytes
// still passes.
inline constexpr std::string_view kRequestSizeLimit = "PDF_REQUEST_SIZE_LIMIT";
// The general code for a failed start, used when neither the wait nor the setting of limits is the
// known cause.
inline constexpr std::string_view kWorkerStartFailed = "PDF_PRIVATE_WORKER_START_FAILED";
inline constexpr std::string_view kJobResourceAssignmentFailed = "PDF_JOB_RESOURCE_ASSIGNMENT_FAILED";
inline constexpr std::string_view kWorkerWaitFailed = "PDF_WORKER_WAIT_FAILED";
// Takes precedence over kWorkerTimeout and kWorkerOutputLimit when the worker was stopped for one
// of those while the cancel flag was set.
inline constexpr std::string_view kWorkerCancelled = "PDF_WORKER_CANCELLED";
// Covers both streams: the receipt on standard output and the messages on standard error each have
// their own cap.
inline constexpr std::string_view kWorkerOutputLimit = "PDF_WORKER_OUTPUT_LIMIT";
inline constexpr std::string_view kWorkerTimeout = "PDF_WORKER_TIMEOUT";
// The output could not be read as JSON, as can happen when the worker dies before it has written
// its whole receipt.
inline constexpr std::string_view kNoValidReceipt = "PDF_WORKER_NO_VALID_RECEIPT_OR_RESOURCE_LIMIT";
// Reached only after the versions match, the worker exits with 0 and "ok" is true, but "result" is
// absent or not an object.
inline constexpr std::string_view kReceiptInvalid = "PDF_WORKER_RECEIPT_INVALID";
// The trailing space belongs to the text, because the reason is appended directly:
// "PDF_WORKER_REJECTED: ENCRYPTED". Such an error must be matched by its prefix, not as a whole
// code.
inline constexpr std::string_view kWorkerRejectedPrefix = "PDF_WORKER_REJECTED: ";
// Takes the place of the reason after kWorkerRejectedPrefix when the receipt has no "error" text.
inline constexpr std::string_view kProcessOrResourceFailure = "PROCESS_OR_RESOURCE_FAILURE";
// The worker's own refusals (runtime/worker.py) that the person is told apart, after
// kWorkerRejectedPrefix.
inline constexpr std::string_view kWorkerWorkTimeout = "WORK_TIMEOUT";
inline constexpr std::string_view kWorkerEncrypted = "ENCRYPTED";

// Extracting text.
inline constexpr std::string_view kSourceRootLinkDenied = "PDF_SOURCE_ROOT_LINK_DENIED";
inline constexpr std::string_view kSourceRootPinFailed = "PDF_SOURCE_ROOT_PIN_FAILED";
inline constexpr std::string_view kSourceRootMetadataFailed = "PDF_SOURCE_ROOT_METADATA_FAILED";
inline constexpr std::string_view kSourceRootUnavailable = "PDF_SOURCE_ROOT_UNAVAILABLE";
inline constexpr std::string_view kExtensionRequired = "PDF_EXTENSION_REQUIRED";
inline constexpr std::string_view kSourceMetadataFailed = "PDF_SOURCE_METADATA_FAILED";
// The number is part of the code, so changing it changes the text that callers compare.
inline constexpr std::string_view kSourceSizeLimit = "PDF_SOURCE_SIZE_LIMIT_500000000";
inline constexpr std::string_view kHeaderReadFailed = "PDF_HEADER_READ_FAILED";
inline constexpr std::string_view kHeaderInvalid = "PDF_HEADER_INVALID";
inline constexpr std::string_view kSourceSeekFailed = "PDF_SOURCE_SEEK_FAILED";
inline constexpr std::string_view kSelectedSourceHashChanged = "PDF_SELECTED_SOURCE_HASH_CHANGED";
inline constexpr std::string_view kExtractionReceiptInvalid = "PDF_EXTRACTION_RECEIPT_INVALID_OR_SENSITIVE";

// Exporting text as a PDF.
inline constexpr std::string_view kExportTextRejected = "PDF_EXPORT_TEXT_REJECTED";
inline constexpr std::string_view kOutputBytesMissing = "PDF_OUTPUT_BYTES_MISSING";
inline constexpr std::string_view kOutputEncodingInvalid = "PDF_OUTPUT_ENCODING_INVALID";
inline constexpr std::string_view kOutputIntegrityInvalid = "PDF_OUTPUT_INTEGRITY_INVALID";

}  // namespace kavro::pdf_processing::code
