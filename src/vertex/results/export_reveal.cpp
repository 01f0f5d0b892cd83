/*
 * Keeps a record of the files exported in this run and lets only those be shown in the file
 * manager. An export is first remembered under its path, a later request looks that exact path up,
 * and the record found is what gets revealed. The records live in the shared state, so both the
 * writing and the lookup take its lock.
 */
#include "vertex/results/export_reveal.hpp"

#include "common/fail.hpp"
#include "vertex/results/report_action.hpp"

namespace kavro::vertex {

std::expected<void, std::string> export_remember(VertexState& state, const ExportDone& done) {
  auto store = state.lock();
  if (store.poisoned()) return common::fail(kStateBusyText);
  // Remembering the same path again replaces the earlier size, digest and count.
  store->exported[done.path] = ExportedFile{.bytes = done.bytes, .sha256 = done.sha256, .conversations = done.conversations};
  return {};
}

std::expected<ExportDone, std::string> exported_file(VertexState& state, std::string_view path) {
  auto store = state.lock();
  if (store.poisoned()) return common::fail(kStateBusyText);
  const auto found = store->exported.find(std::string(path));
  if (path.empty() || found == store->exported.end()) return common::fail(export_text::kNotExported);
  // The values are copied out under the lock, so the answer stays valid after the store changes.
  return ExportDone{.bytes = found->second.bytes,
                    .conversations = found->second.conversations,
                    .path = found->first,
                    .sha256 = found->second.sha256};
}

std::expected<ExportDone, std::string> export_reveal(
    const ExportDone& exported, const std::function<platform::DesktopOpen(const std::string& path)>& reveal) {
  // A missing `reveal` counts as a desktop that was never started and ends in the general failure
  // text.
  const auto outcome = reveal ? reveal(exported.path) : platform::DesktopOpen::not_started;
  if (outcome != platform::DesktopOpen::opened) return common::fail(open_failure_text(outcome));
  return exported;
}

}  // namespace kavro::vertex
