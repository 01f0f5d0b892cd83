/*
 * Serves reading and saving of generated media. Each body first resolves the private storage root
 * from the managed states, then runs the file work as a blocking job that owns copies of the root
 * and the ids. A failed job gives an interrupted text, while an error from the media functions
 * passes through as it is.
 */
#include "app/commands/media_commands.hpp"

#include "app/commands/native_save.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/commands/command_bodies.hpp"
#include "app/commands/typed_answer.hpp"
#include "app/commands/native_save.hpp"
#include "app/managed_states.hpp"
#include "app/runtime/task_runtime.hpp"
#include "app/setup_states.hpp"
#include "common/try.hpp"
#include "vertex/media_gen/media_save.hpp"
#include "vertex/media_gen/media_store.hpp"
#include "vertex/media_gen/media_texts.hpp"
#include "shell/seam/native_dialogs.hpp"

namespace kavro::app {
namespace {

namespace text = vertex::media_gen::text;

// Returns the path by value, so the job that captures it does not depend on the storage state.
// Without that state the error names the command that asked.
std::expected<std::filesystem::path, std::string> storage_root(const CommandContext& context) {
  auto storage = context.states.get<PrivateStorage>();
  if (!storage) return std::unexpected(fmt::format("state not managed for field `PrivateStorage` on command `{}`", context.command));
  return storage->opened.root;
}

// The content is written as it goes out ({data, mime}) rather than copied into a JSON value first.
std::expected<vertex::media_gen::MediaFileContent, std::string> media_read_body(CommandContext& context,
                                                                                const CommandArgs& args) {
  auto root = KAVRO_TRY(storage_root(context));
  auto read = context.runtime.run_blocking([root, chat = args.text("id"), media = args.text("media")] {
    return vertex::media_gen::read_generated_media_file(root, chat, media);
  });
  // `read` wraps two results: the outer one tells whether the job ran to its end, the inner one is
  // the reader's own answer.
  if (!read) return std::unexpected(std::string(text::kReadInterrupted));
  return std::move(*read);
}

std::expected<vertex::media_gen::MediaSaved, std::string> media_save_body(CommandContext& context,
                                                                          const CommandArgs& args) {
  auto root = KAVRO_TRY(storage_root(context));
  // The dialog is asked from inside this job, so the wait for the person falls on the blocking
  // pool. With no dialogs registered the question counts as cancelled.
  auto saved = context.runtime.run_blocking([root, chat = args.text("id"), media = args.text("media"),
                                             dialog = native_save_as(context.states.get<shell::NativeDialogs>())] {
    return vertex::media_gen::media_save_as_dialog(root, chat, media, dialog);
  });
  if (!saved) return std::unexpected(std::string(text::kSaveInterrupted));
  return std::move(*saved);
}

}  // namespace

void register_media_commands(CommandBodies& bodies) {
  (void)set_answering<vertex::media_gen::MediaFileContent>(bodies, "vertex_media_read", media_read_body);
  (void)set_answering<vertex::media_gen::MediaSaved>(bodies, "vertex_media_save", media_save_body);
}

}  // namespace kavro::app
