/*
 * Runs the viewer's actions on one image of a chat, starting from a copy of its view taken under
 * the `views` lock. Open and reveal reopen the source file, compare its digest with the recorded
 * one and only then call the desktop service. Saving gets bytes from the preview or from the
 * edited PNG, asks for a destination, checks it, and creates the file. The lock is not held during
 * file work or the dialog, so saving looks the view up again just before it creates anything.
 */
#include "intake/image_action.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "artifacts/output_path_gate.hpp"
#include "common/base64.hpp"
#include "common/cancel_flag.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/fd_io.hpp"
#include "common/file_links.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "intake/attachment_read.hpp"
#include "intake/guarded_directory.hpp"
#include "intake/image_preview_limits.hpp"
#include "local/path_rules.hpp"
#include "private_storage/handle_scope.hpp"
#include "records/record_table.hpp"

namespace kavro::intake {
namespace {

namespace text = image_action_text;
using common::fail;

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// Returns a copy, so the lock is released on return and the caller can block on files or a dialog
// without holding up other users of `views`.
std::expected<records::ChatAttachment, std::string> image_view(IntakeState& state, std::string_view id,
                                                               std::string_view attachment) {
  auto views = state.views.lock();
  if (views.poisoned()) return fail(kViewBusyText);
  const auto found = views->find(reference_key(id, attachment));
  if (found == views->end()) return fail(text::kMissing);
  return found->second;
}

// The source file proven to be the one attached, then handed over (the file or its folder).
std::expected<ImageActionDone, std::string> open_source(const records::ChatAttachment& view, bool reveal,
                                             const ImageActionServices& services) {
  if (!view.source_path) return fail(text::kPasted);
  const std::filesystem::path& path = *view.source_path;
  const std::filesystem::path parent = path.parent_path();
  // A bare name such as "a.png" has no parent, and a path ending in "/" has no file name; neither
  // gives a folder to open plus a name to look up in it.
  if (parent.empty() || !path.has_filename()) return fail(text::kNoFolder);
  auto root = KAVRO_TRY(local::authorize_workspace_root(parent.string()));
  auto folder = KAVRO_TRY(open_guarded_directory(root));
  if (common::path_is_reparse_point(path)) return fail(text::kLinked);
  const std::string name = path.filename().string();
  // Opened without waiting, so that a pipe under the name cannot hold the action.
  common::UniqueFd image(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!image) return fail(text::kUnavailable);
  // Non-blocking mode was needed only for the open itself; it is cleared so that the reads below
  // behave as on an ordinary descriptor.
  if (const int flags = ::fcntl(image.get(), F_GETFL); flags >= 0) (void)::fcntl(image.get(), F_SETFL, flags & ~O_NONBLOCK);
  KAVRO_TRY(private_storage::verify_handle_within_scope(image.get(), root));
  KAVRO_TRY(common::ensure_single_link_file(image.get()));
  struct stat info {};
  // Non-blocking opening lets a pipe or device get this far; only a regular file has a meaningful
  // size and content to digest.
  if (::fstat(image.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(text::kUnavailable);
  const common::CancelFlag never_cancelled = common::make_cancel_flag();
  // The digest comes from the descriptor that passed the checks above, not from a second open by
  // name. The flag is local to this call, so nothing outside can cancel the read.
  auto read = KAVRO_TRY(read_attachment(image.get(), static_cast<std::uint64_t>(info.st_size), never_cancelled));
  if (read.sha256 != view.sha256) return fail(text::kChanged);
  // The folder is handed over as the checked canonical path; the file by its path in it.
  const std::string target = reveal ? root : (std::filesystem::path(root) / name).string();
  if (!services.open_path || !services.open_path(target)) return fail(text::kNoApplication);
  return ImageActionDone{.status = ImageActionStatus::OPENED};
}

// The common result of both image sources, so that the dialog, the extension check and the write
// need not know which one supplied the bytes.
struct ImageBytes {
  std::string bytes;
  std::string format;         // the one extension the saved name must keep
  std::string proposed_name;
};

std::expected<ImageBytes, std::string> shown_image(const records::ChatAttachment& view) {
  if (!view.preview) return fail(text::kNoPreview);
  const auto payload = data_url_payload(*view.preview);
  if (!payload) return fail(text::kNoPreview);
  auto bytes = common::base64_decode_strict(*payload);
  if (!bytes) return fail(text::kPreviewInvalid);
  // "foto.png" gives "png"; a name without a dot is taken whole. The comparison is case-sensitive,
  // so "foto.PNG" is refused.
  const std::size_t dot = view.name.rfind('.');
  std::string format = dot == std::string::npos ? view.name : view.name.substr(dot + 1);
  if (format != "png" && format != "jpg" && format != "jpeg" && format != "webp") return fail(text::kFormatNotAllowed);
  return ImageBytes{std::move(*bytes), std::move(format), view.name};
}

std::expected<ImageBytes, std::string> edited_image(const records::ChatAttachment& view, std::string_view data) {
  // Checked before decoding to bound the work. Base64 turns 4 characters into 3 bytes, so
  // 11,000,000 characters can still yield about 8,250,000 bytes, which is why the decoded size is
  // checked again below.
  if (data.size() > kEditedImageMaxTextBytes) return fail(text::kEditTooLong);
  auto bytes = common::base64_decode_strict(data);
  if (!bytes) return fail(text::kEditInvalid);
  if (bytes->size() < kEditedImageMinBytes || bytes->size() > kEditedImageMaxBytes ||
      !std::string_view(*bytes).starts_with(kPngSignature)) {
    return fail(text::kPngRequired);
  }
  // The signature alone proves little; this walks the PNG's chunks, checks their CRCs and limits
  // the dimensions.
  KAVRO_TRY(image_preview_limits(*bytes, "image/png"));
  // Only the last extension is replaced: "foto.webp" is proposed as "foto-editada.png", since an
  // edited image is saved as PNG whatever the original was.
  const std::size_t dot = view.name.rfind('.');
  const std::string stem = dot == std::string::npos ? view.name : view.name.substr(0, dot);
  return ImageBytes{std::move(*bytes), "png", stem + "-editada.png"};
}

// Repeats the lookup of image_view without copying the record, because the image may have left the
// chat while the save dialog was open.
std::expected<void, std::string> still_in_chat(IntakeState& state, std::string_view id, std::string_view attachment) {
  auto views = state.views.lock();
  if (views.poisoned()) return fail(kViewBusyText);
  if (!views->contains(reference_key(id, attachment))) return fail(text::kRemoved);
  return {};
}

std::expected<ImageActionDone, std::string> save_image(IntakeState& state, std::string_view id,
                                                       std::string_view attachment, const records::ChatAttachment& view,
                                                       const std::optional<std::string>& data,
                                                       const ImageActionServices& services) {
  // The presence of `data` alone selects the edited image. Either way the content is checked
  // before the dialog appears, so nobody picks a name for an image that cannot be saved.
  auto image = KAVRO_TRY(data ? edited_image(view, *data) : shown_image(view));
  common::SaveDialogRequest request{std::string(text::kDialogTitle), {{"Imagen", image.format}}, image.proposed_name};
  // A missing dialog service ends like a dismissed dialog: nothing chosen, nothing written.
  const std::optional<std::string> chosen = services.save_dialog ? services.save_dialog(request) : std::nullopt;
  if (!chosen || chosen->empty()) return fail(text::kCancelled);
  const std::filesystem::path path(*chosen);
  const std::string extension = path.extension().string();
  // extension() keeps the dot, so ".png" is compared from its second character. The size test
  // comes first because substr(1) on an empty extension would throw.
  if (extension.size() < 2 || std::string_view(extension).substr(1) != image.format) return fail(text::kKeepExtension);
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty()) return fail(text::kFolderRequired);
  auto root = KAVRO_TRY(local::authorize_workspace_root(parent.string()));
  const std::string name = path.filename().string();
  if (!common::is_valid_utf8(name)) return fail(text::kNameInvalid);
  auto target = KAVRO_TRY(artifacts::artifact_output_path_validate(root, name, image.format));
  // Placed after the dialog and the path checks but before the file is created, so an image
  // removed meanwhile leaves no new file behind.
  KAVRO_TRY(still_in_chat(state, id, attachment));

  // O_EXCL makes the existence check and the creation one step, so an existing file or link under
  // that name makes the call fail instead of being overwritten. The name is resolved against the
  // folder descriptor held by `target`, and mode 0600 gives access to the owner only.
  common::UniqueFd file(::openat(target.parent_fd(), target.file_name.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return fail(text::kNameTaken);
  KAVRO_TRY(private_storage::verify_handle_within_scope(file.get(), root));
  KAVRO_TRY(common::ensure_single_link_file(file.get()));
  // SAVED is reported only after fsync succeeds, so a write error that surfaces late still becomes
  // a failure.
  if (!common::write_all(file.get(), image.bytes) || ::fsync(file.get()) != 0) return fail(text::kWriteFailed);
  return ImageActionDone{.bytes = image.bytes.size(),
                         .path = target.target,
                         .sha256 = common::sha256_hex(image.bytes),
                         .status = ImageActionStatus::SAVED};
}

}  // namespace

const records::RecordTable& record_table(std::type_identity<ImageActionDone>) {
  using namespace records;
  // Built once on first use and kept for the life of the process, so the returned reference stays
  // valid.
  static const RecordTable table("ImageActionDone", refuse_undeclared, {
      omitted_when_absent<&ImageActionDone::bytes>("bytes"),
      required<&ImageActionDone::original_modified>("original_modified"),
      omitted_when_absent<&ImageActionDone::path>("path"),
      omitted_when_absent<&ImageActionDone::sha256>("sha256"),
      required<&ImageActionDone::status>("status"),
  });
  return table;
}

// The result points into `url`, whose text must outlive it. "data:image/png;base64,AAAA" gives
// "AAAA"; the part before the comma is not examined.
std::optional<std::string_view> data_url_payload(std::string_view url) {
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  return url.substr(comma + 1);
}

std::expected<ImageActionDone, std::string> intake_image_action_run(IntakeState& state, std::string_view id,
                                                                    std::string_view attachment, std::string_view action,
                                                                    const std::optional<std::string>& data,
                                                                    const ImageActionServices& services) {
  // The lookup precedes the action check, so an unknown action on a missing image reports the
  // missing image.
  auto view = KAVRO_TRY(image_view(state, id, attachment));
  if (action == "open" || action == "reveal") return open_source(view, action == "reveal", services);
  if (action == "save") return save_image(state, id, attachment, view, data, services);
  return fail(text::kNotAllowed);
}

}  // namespace kavro::intake
