/*
 * Runs the desktop's GTK dialogs for callers on any thread and hands back plain strings, flags or
 * empty optionals. Each GtkDialogs method wraps its GTK work in a lambda and passes it to
 * on_main_thread, which blocks the caller until the person has closed the dialog. The file and
 * folder methods share run_chooser, which returns an empty list on cancel; the others build their
 * own dialog, run it and destroy it. A call from another thread needs the main loop to be running,
 * or it waits without end.
 */
#include "shell/native_dialogs.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <future>

namespace kavro::shell {
namespace {

// Runs `work` on the main thread and waits for it; on the main thread it runs at once.
template <typename T>
T on_main_thread(std::function<T()> work) {
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) return work();
  // The job lives on this stack frame and the main thread gets only its address. That holds
  // because the function does not return before result.get() has the value.
  struct Job {
    std::function<T()> work;
    std::promise<T> done;
  } job{std::move(work), {}};
  auto result = job.done.get_future();
  g_main_context_invoke(
      context,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        // Publishing the value wakes the waiting thread, which may then leave and destroy the job,
        // so nothing may touch `j` after this line.
        j->done.set_value(j->work());
        return G_SOURCE_REMOVE;
      },
      &job);
  return result.get();
}

// Adds one entry to the chooser's filter list for each filter, in the given order; an empty list
// leaves the chooser unfiltered.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    // The chooser takes over the new filter's floating reference, so there is no unref here.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// Shows one native chooser and returns the chosen paths, empty when the person cancels. Must run
// on the main thread; the run call spins a nested main loop, so other events are still handled
// while the dialog is open.
std::vector<std::string> run_chooser(GtkFileChooserAction action, const std::string& title,
                                     const std::vector<FileFilter>& filters, bool multiple,
                                     const std::string& proposed_name) {
  const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Guardar" : "_Abrir";
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), nullptr, action, accept, "_Cancelar");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  // Only local files can be chosen, so each result has a filesystem path.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE && !proposed_name.empty()) {
    gtk_file_chooser_set_current_name(chooser, proposed_name.c_str());
  }
  add_filters(chooser, filters);
  std::vector<std::string> chosen;
  // Closing the dialog by any way other than the accept button leaves `chosen` empty.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item != nullptr; item = item->next) {
      // The path is copied into the string first, because the list owns both its nodes and its
      // strings: the strings are freed here, the nodes after the loop.
      chosen.emplace_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
  }
  g_object_unref(native);
  return chosen;
}

class GtkDialogs final : public NativeDialogs {
 public:
  std::vector<std::string> open_files(const std::string& title, const std::vector<FileFilter>& filters,
                                      bool multiple) override {
    // Capturing by reference is sound even across threads: the caller's arguments outlive the
    // lambda because on_main_thread waits for it.
    return on_main_thread<std::vector<std::string>>(
        [&] { return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, title, filters, multiple, {}); });
  }

  std::optional<std::string> save_file(const std::string& title, const std::vector<FileFilter>& filters,
                                       const std::string& proposed_name) override {
    return on_main_thread<std::optional<std::string>>([&]() -> std::optional<std::string> {
      auto chosen = run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, title, filters, false, proposed_name);
      // A cancelled chooser gives an empty list, and front() on that would be undefined, so it
      // becomes nullopt first.
      if (chosen.empty()) return std::nullopt;
      return chosen.front();
    });
  }

  std::optional<std::string> pick_folder(const std::string& title) override {
    return on_main_thread<std::optional<std::string>>([&]() -> std::optional<std::string> {
      auto chosen = run_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title, {}, false, {});
      if (chosen.empty()) return std::nullopt;
      return chosen.front();
    });
  }

  void message(const std::string& title, const std::string& text) override {
    // The bool carries no meaning: on_main_thread passes the result of the work to set_value, so
    // the work has to return something.
    on_main_thread<bool>([&] {
      // The text goes through "%s" because the parameter is a printf format; a text such as "100%
      // done" would otherwise be read as a conversion.
      GtkWidget* dialog =
          gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
      gtk_dialog_run(GTK_DIALOG(dialog));
      gtk_widget_destroy(dialog);
      return true;
    });
  }

  bool confirm(const std::string& title, const std::string& text) override {
    return on_main_thread<bool>([&] {
      GtkWidget* dialog =
          gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO, "%s", text.c_str());
      if (dialog == nullptr) return false;
      gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
      // Enter answers No unless the person moves to the other button, so a stray key does not
      // confirm.
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
      // Escape or closing the window gives a different response code, so these count as No too.
      const bool yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_YES;
      gtk_widget_destroy(dialog);
      return yes;
    });
  }

  // Asks for a secret beside a fixed user name. Returns nullopt on cancel or close, but an empty
  // string when the person accepts with nothing typed, so callers must tell the two apart.
  std::optional<std::string> ask_secret(const SecretPrompt& prompt) override {
    return on_main_thread<std::optional<std::string>>([&]() -> std::optional<std::string> {
      GtkWidget* dialog =
          gtk_dialog_new_with_buttons(prompt.title.c_str(), nullptr, GTK_DIALOG_MODAL, prompt.cancel_label.c_str(),
                                      GTK_RESPONSE_CANCEL, prompt.accept_label.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
      if (dialog == nullptr) return std::nullopt;
      gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

      GtkWidget* message = gtk_label_new(prompt.message.c_str());
      gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
      gtk_label_set_max_width_chars(GTK_LABEL(message), 60);
      gtk_label_set_xalign(GTK_LABEL(message), 0.0F);

      GtkWidget* user_entry = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(user_entry), prompt.user_name.c_str());
      // The user name is shown for information only: it can be neither edited nor reached with
      // Tab.
      gtk_editable_set_editable(GTK_EDITABLE(user_entry), FALSE);
      gtk_widget_set_can_focus(user_entry, FALSE);

      GtkWidget* secret_entry = gtk_entry_new();
      gtk_entry_set_visibility(GTK_ENTRY(secret_entry), FALSE);
      gtk_entry_set_input_purpose(GTK_ENTRY(secret_entry), GTK_INPUT_PURPOSE_PASSWORD);
      // Enter in this field triggers the default response, which was set to accept above.
      gtk_entry_set_activates_default(GTK_ENTRY(secret_entry), TRUE);

      GtkWidget* user_label = gtk_label_new(prompt.user_label.c_str());
      GtkWidget* secret_label = gtk_label_new(prompt.secret_label.c_str());
      gtk_label_set_mnemonic_widget(GTK_LABEL(secret_label), secret_entry);
      gtk_label_set_xalign(GTK_LABEL(user_label), 1.0F);
      gtk_label_set_xalign(GTK_LABEL(secret_label), 1.0F);

      GtkWidget* grid = gtk_grid_new();
      gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
      gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
      gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
      // The message spans both columns of row 0; rows 1 and 2 hold a label on the left and its
      // entry on the right.
      gtk_grid_attach(GTK_GRID(grid), message, 0, 0, 2, 1);
      gtk_grid_attach(GTK_GRID(grid), user_label, 0, 1, 1, 1);
      gtk_grid_attach(GTK_GRID(grid), user_entry, 1, 1, 1, 1);
      gtk_grid_attach(GTK_GRID(grid), secret_label, 0, 2, 1, 1);
      gtk_grid_attach(GTK_GRID(grid), secret_entry, 1, 2, 1, 1);
      gtk_widget_set_hexpand(secret_entry, TRUE);
      gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);
      gtk_widget_show_all(dialog);
      // Focus is taken after show_all, so that typing goes straight into the secret field.
      gtk_widget_grab_focus(secret_entry);

      std::optional<std::string> secret;
      // The entry's text belongs to the widget, so it is copied into `secret` before the field is
      // emptied and the dialog destroyed.
      if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) secret = gtk_entry_get_text(GTK_ENTRY(secret_entry));
      // GTK's entry buffer overwrites deleted text, so the typed secret does not linger in it.
      gtk_editable_delete_text(GTK_EDITABLE(secret_entry), 0, -1);
      gtk_widget_destroy(dialog);
      return secret;
    });
  }
};

}  // namespace

std::shared_ptr<NativeDialogs> gtk_native_dialogs() { return std::make_shared<GtkDialogs>(); }

}  // namespace kavro::shell
