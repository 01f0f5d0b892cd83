// The GTK dialogs under their own Xvfb: the yes/no box and the key prompt, asked from the main
// thread and from another thread whose box is handed to the main loop, answered from inside the
// dialog's modal loop as a person would answer.
#include "common/confirm_dialog.hpp"
#include "shell/gtk_display.hpp"
#include "app/commands/native_confirm.hpp"
#include "app/commands/password_prompt.hpp"
#include "platform/credential_vault/owner_credential_prompt.hpp"
#include "shell/native_dialogs.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace kavro::shell {
namespace {

using namespace std::chrono_literals;

// The visible top-level window titled `title`, if any.
GtkWindow* shown_window(const std::string& title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* text = gtk_window_get_title(window);
    if (text != nullptr && title == text && gtk_widget_get_mapped(GTK_WIDGET(window))) found = window;
  }
  g_list_free(windows);
  return found;
}

void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr; child = child->next) collect(GTK_WIDGET(child->data), out);
  g_list_free(children);
}

std::vector<std::string> label_texts(GtkWidget* root) {
  std::vector<GtkWidget*> widgets;
  collect(root, widgets);
  std::vector<std::string> texts;
  for (GtkWidget* widget : widgets) {
    if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  }
  return texts;
}

// The prompt's two fields: the read-only user field and the one the person types into.
struct PromptFields {
  std::vector<GtkEntry*> read_only;
  std::vector<GtkEntry*> typed;
};
PromptFields prompt_fields(GtkWidget* root) {
  std::vector<GtkWidget*> widgets;
  collect(root, widgets);
  PromptFields found;
  for (GtkWidget* widget : widgets) {
    if (!GTK_IS_ENTRY(widget)) continue;
    auto& list = gtk_editable_get_editable(GTK_EDITABLE(widget)) ? found.typed : found.read_only;
    list.push_back(GTK_ENTRY(widget));
  }
  return found;
}

bool holds(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Acts once on the dialog titled `title` when it is on screen. It runs in the main loop that
// shows the dialog, so it also records which thread that is.
class Responder {
 public:
  Responder(std::string title, std::function<void(GtkWindow*)> act) : title_(std::move(title)), act_(std::move(act)) {
    source_ = g_timeout_add(10, &Responder::tick, this);
  }
  ~Responder() {
    if (!done_) g_source_remove(source_);
  }
  bool done() const { return done_; }
  std::thread::id thread() const { return thread_; }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<Responder*>(data);
    GtkWindow* window = shown_window(self->title_);
    if (window == nullptr) return G_SOURCE_CONTINUE;
    self->done_ = true;
    self->thread_ = std::this_thread::get_id();
    self->act_(window);
    return G_SOURCE_REMOVE;
  }
  std::string title_;
  std::function<void(GtkWindow*)> act_;
  guint source_ = 0;
  bool done_ = false;
  std::thread::id thread_;
};

class GtkDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::GtkDisplay::start(); }
  static void TearDownTestSuite() { testing::GtkDisplay::stop(); }

  // The main thread holds the main context as the program's running main loop does, so a box
  // asked from another thread waits for this thread to show it.
  void SetUp() override {
    ASSERT_TRUE(testing::GtkDisplay::ready()) << "no X server for GTK";
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  }
  void TearDown() override { g_main_context_release(g_main_context_default()); }

  // Runs `ask` on another thread while this one runs the main loop; its result.
  template <typename T>
  T from_other_thread(std::function<T()> ask) {
    std::packaged_task<T()> task(std::move(ask));
    auto result = task.get_future();
    std::thread asker(std::move(task));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (result.wait_for(0ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    asker.join();
    return result.get();
  }

  std::shared_ptr<NativeDialogs> dialogs_ = gtk_native_dialogs();
};

TEST_F(GtkDialogsTest, TheYesNoBoxIsTrueOnlyForYes) {
  const auto main_thread = std::this_thread::get_id();
  const common::ConfirmDialog confirm = app::native_confirmation(dialogs_);

  // From the main thread: an information box with Yes and No, modal, owned by no window.
  Responder yes("KAVRO · Prueba", [](GtkWindow* window) {
    ASSERT_TRUE(GTK_IS_MESSAGE_DIALOG(window));
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(window, "message-type", &type, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_INFO);
    EXPECT_EQ(gtk_window_get_transient_for(window), nullptr);
    EXPECT_TRUE(gtk_window_get_modal(window));
    EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_YES), nullptr);
    EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(window), GTK_RESPONSE_NO), nullptr);
    EXPECT_TRUE(holds(label_texts(GTK_WIDGET(window)), "¿Seguir?"));
    gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_YES);
  });
  EXPECT_TRUE(common::native_confirm_dialog(confirm, "KAVRO · Prueba", "¿Seguir?"));
  EXPECT_TRUE(yes.done());

  // From another thread the box is shown by the main loop, and only that thread waits.
  struct Row {
    const char* what;
    std::function<void(GtkWindow*)> answer;
    bool expected;
  };
  const std::vector<Row> rows{
      {"yes", [](GtkWindow* w) { gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_YES); }, true},
      {"no", [](GtkWindow* w) { gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_NO); }, false},
      {"closed", [](GtkWindow* w) { gtk_window_close(w); }, false},
  };
  for (const Row& row : rows) {
    Responder responder("KAVRO · Hilo", row.answer);
    const bool answer =
        from_other_thread<bool>([&] { return common::native_confirm_dialog(confirm, "KAVRO · Hilo", row.what); });
    EXPECT_EQ(answer, row.expected) << row.what;
    EXPECT_TRUE(responder.done()) << row.what;
    EXPECT_EQ(responder.thread(), main_thread) << row.what;
  }
}

TEST_F(GtkDialogsTest, TheKeyPromptHidesTheKeyAndShowsTheProvider) {
  const auto main_thread = std::this_thread::get_id();
  const platform::PasswordPrompt prompt = app::native_password_prompt(dialogs_);

  Responder typing("KAVRO · Your API key", [](GtkWindow* window) {
    EXPECT_EQ(gtk_window_get_transient_for(window), nullptr);
    EXPECT_TRUE(gtk_window_get_modal(window));
    const auto labels = label_texts(GTK_WIDGET(window));
    EXPECT_TRUE(holds(labels, "User name"));
    EXPECT_TRUE(holds(labels, "Password"));
    EXPECT_TRUE(holds(labels,
                      "groq: enter your own API key in Password. Model listing will verify it. Connecting does not "
                      "authorize inference. Saving it in the system keyring requires another confirmation."));
    const PromptFields fields = prompt_fields(GTK_WIDGET(window));
    ASSERT_EQ(fields.read_only.size(), 1u);
    ASSERT_EQ(fields.typed.size(), 1u);
    EXPECT_STREQ(gtk_entry_get_text(fields.read_only[0]), "groq");
    EXPECT_TRUE(gtk_entry_get_visibility(fields.read_only[0]));
    GtkEntry* secret = fields.typed[0];
    EXPECT_FALSE(gtk_entry_get_visibility(secret));
    EXPECT_STREQ(gtk_entry_get_text(secret), "");
    EXPECT_EQ(gtk_window_get_focus(window), GTK_WIDGET(secret));  // the key field takes the typing
    gtk_entry_set_text(secret, "gsk_0123456789abcdef");
    gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);
  });
  auto key = from_other_thread<std::expected<platform::OwnerKey, std::string>>(
      [&] { return platform::prompt_owner_credential("groq", "en", prompt); });
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->view(), "gsk_0123456789abcdef");
  EXPECT_EQ(typing.thread(), main_thread);

  // In Portuguese, from the main thread, cancelled.
  Responder cancelling("KAVRO · Sua chave API", [](GtkWindow* window) {
    EXPECT_TRUE(holds(label_texts(GTK_WIDGET(window)), "Senha"));
    EXPECT_TRUE(holds(label_texts(GTK_WIDGET(window)), "Usuário"));
    gtk_entry_set_text(prompt_fields(GTK_WIDGET(window)).typed.at(0), "typed but cancelled");
    gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
  });
  auto cancelled = platform::prompt_owner_credential("gemini", "pt-BR", prompt);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "CREDENTIAL_ENTRY_CANCELLED_OR_FAILED");
  EXPECT_TRUE(cancelling.done());

  // Closing the window is a cancel too.
  Responder closing("KAVRO · Clave API propia", [](GtkWindow* window) {
    EXPECT_TRUE(holds(label_texts(GTK_WIDGET(window)), "Contraseña"));
    gtk_window_close(window);
  });
  EXPECT_EQ(platform::prompt_owner_credential("qwen", std::nullopt, prompt).error(),
            "CREDENTIAL_ENTRY_CANCELLED_OR_FAILED");
  EXPECT_TRUE(closing.done());
}

}  // namespace
}  // namespace kavro::shell
