// What the person does with finished conversations, through the real command host
// (build/kavro-host) with scripted save dialogs and stand-ins for the desktop: the export of the
// visible conversation to a new JSON file, and the actions on a delivered report (saved as
// Markdown, Word or PDF and read again with the tools that open those files, opened, shown in its
// folder), each bad request answered with its text while nothing is written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "artifacts/document_readers.hpp"
#include "execution/sandbox_user.hpp"
#include "common/digest.hpp"
#include "host/consented_chat.hpp"
#include "host/host_client.hpp"
#include "support/desktop_open_stand_in.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

namespace kavro::vertex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::kavro::testing::host_request;
using ::kavro::testing::HostOptions;
using ::kavro::testing::HostSession;
using ::kavro::testing::read_file;
using ::kavro::testing::TempDir;
using ::kavro::testing::write_file;

records::Conversation chat(std::string id, std::string name, std::vector<json> messages) {
  records::Conversation conversation;
  conversation.id = std::move(id);
  conversation.name = std::move(name);
  conversation.model = "gemini-3.7-flash";
  conversation.thinking = "LOW";
  for (json& message : messages) conversation.messages.emplace_back(std::move(message));
  return conversation;
}

std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> paths;
  if (!fs::exists(root)) return paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(fs::relative(entry.path(), root).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

class ResultsHostTest : public ::testing::Test {
 protected:
  ResultsHostTest() : out_(fs::canonical(out_dir_.path())) {}

  void write_store(std::vector<records::Conversation> conversations) { write_store_in(home_.path(), std::move(conversations)); }
  static void write_store_in(const fs::path& home, std::vector<records::Conversation> conversations) {
    Data data = default_data(configured_identity());
    data.conversations = std::move(conversations);
    fs::create_directories(::kavro::testing::consented_store_file(home).parent_path());
    write_file(::kavro::testing::consented_store_file(home), store_to_json_text(data).value());
  }

  // A host whose save dialogs answer `picks` in order (then cancel), with the desktop stand-ins
  // first on its PATH.
  HostOptions options(const std::vector<std::string>& picks) const {
    HostOptions options{home_.path(), {}, std::chrono::milliseconds(120000)};
    options.environment["KAVRO_TEST_SEAMS"] = json{{"pick", picks}}.dump();
    options.environment["PATH"] = bus_.path().string() + ":" + desktop_.path_variable();
    return options;
  }

  // A `gdbus` stand-in that records its arguments, one per line, and exits with `status`.
  void file_manager_answers(int status) const {
    const fs::path program = bus_.path() / "gdbus";
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                           << (bus_.path() / "calls").string() << "'\nexit " << status << "\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  std::vector<std::string> file_manager_calls() const {
    std::vector<std::string> lines;
    std::ifstream in(bus_.path() / "calls");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path reports() const { return home_.path() / ".kavro" / "private-r8" / "reports"; }

  TempDir home_;
  TempDir out_dir_;
  fs::path out_;
  TempDir bus_;
  ::kavro::testing::DesktopOpenStandIn desktop_;
};

json export_call(const std::string& id, const std::string& chat_id, bool all) {
  return host_request(id, "vertex_export", {{"id", chat_id}, {"all", all}});
}

TEST_F(ResultsHostTest, ExportWritesTheVisibleConversationAsANewFile) {
  write_store({chat("c1", "Plan ñ",
                    {json{{"role", "user"}, {"content", "hola ñ"}, {"time", 1}},
                     json{{"role", "tool"}, {"content", "traza"}},
                     json{{"role", "assistant"}, {"content", json::array({json{{"text", "a"}}})}, {"usage", 5}},
                     json{{"role", "assistant"}},
                     json{{"role", "system"}, {"content", "x"}}}),
               chat("c2", "Solo herramientas", {json{{"role", "tool"}, {"content", "t"}}})});
  const fs::path one = out_ / "una.json";
  const fs::path tools = out_ / "herramientas.json";
  HostSession host(options({one.string(), tools.string()}));

  const json exported = host.call(export_call("one", "c1", false));
  const std::string text = read_file(one);
  EXPECT_EQ(text, R"({
  "conversations": [
    {
      "id": "c1",
      "messages": [
        {
          "content": "hola ñ",
          "role": "user"
        },
        {
          "content": [
            {
              "text": "a"
            }
          ],
          "role": "assistant"
        },
        {
          "content": null,
          "role": "assistant"
        }
      ],
      "name": "Plan ñ"
    }
  ],
  "format": "visible-conversation-v1",
  "product": "KAVRO by TARNOSK"
})");
  // The answer's keys in their order, its figures those of the file on disk.
  const json expected{{"id", "one"},
                      {"ok", {{"bytes", text.size()}, {"conversations", 1}, {"path", one.string()},
                              {"sha256", common::sha256_hex(text)}, {"status", "EXPORTED"}}}};
  EXPECT_EQ(exported, expected);
  struct stat info {};
  ASSERT_EQ(::stat(one.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The second export takes the second answer; a conversation of tool messages only has "[]".
  ASSERT_TRUE(host.call(export_call("tools", "c2", false)).contains("ok"));
  const std::string only_tools = read_file(tools);
  const json document = json::parse(only_tools);
  ASSERT_EQ(document["conversations"].size(), 1u);
  EXPECT_EQ(document["conversations"][0]["id"], "c2");
  EXPECT_NE(only_tools.find("\"messages\": []"), std::string::npos);
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(ResultsHostTest, ExportOfEveryConversationKeepsTheStoreOrder) {
  write_store({chat("b", "B", {json{{"role", "user"}, {"content", "1"}}}), chat("a", "A", {})});
  const fs::path all = out_ / "todas.json";
  HostSession host(options({all.string()}));
  const json exported = host.call(export_call("all", "ignorado", true));
  ASSERT_TRUE(exported.contains("ok")) << exported.dump();
  // The answer says how many conversations the file holds, and showing it in its folder says it again.
  EXPECT_EQ(exported["ok"]["conversations"], 2);
  const json document = json::parse(read_file(all));
  EXPECT_EQ(document["conversations"][0]["id"], "b");
  EXPECT_EQ(document["conversations"][1]["id"], "a");
  EXPECT_EQ(document["conversations"][1]["messages"], json::array());
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(ResultsHostTest, ExportRefusalsWriteNothing) {
  write_store({chat("c1", "Chat", {json{{"role", "user"}, {"content", "hola"}}})});
  write_file(out_ / "existe.json", "previo");
  struct Case {
    std::string chat;
    std::string pick;  // empty: the dialog is not reached
    std::string error;
  };
  const std::vector<Case> cases{
      {"c1", (out_ / "mayusculas.JSON").string(), "La exportación requiere extensión .json"},
      {"c1", (out_ / "sin-extension").string(), "La exportación requiere extensión .json"},
      {"c1", (out_ / "existe.json").string(), "Elige un nombre nuevo; no se sobrescriben archivos"},
      {"c1", "suelto.json", "Carpeta requerida"},
      {"c1", (out_ / "secret.json").string(), "DOCX_PATH_DENIED"},
      // A NUL would cut the name short: the name is refused as a name.
      {"c1", (out_ / "a").string() + std::string("\0b.json", 7), "Nombre inválido"},
      {"nadie", "", "Conversación inexistente"},
  };
  std::vector<std::string> picks;
  for (const auto& c : cases) {
    if (!c.pick.empty()) picks.push_back(c.pick);
  }
  HostSession host(options(picks));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(host.call(export_call("e" + std::to_string(i), cases[i].chat, false))["error"], cases[i].error)
        << cases[i].pick;
  }
  // No answer left: the person cancels.
  EXPECT_EQ(host.call(export_call("cancel", "c1", false))["error"], "Exportación cancelada");
  EXPECT_EQ(tree(out_), std::vector<std::string>{"existe.json"});
  EXPECT_EQ(read_file(out_ / "existe.json"), "previo");
  EXPECT_EQ(host.finish(), 0);
}

json reveal_call(const std::string& id, const std::string& path) {
  return host_request(id, "vertex_export", {{"id", "c1"}, {"all", false}, {"reveal", path}});
}

TEST_F(ResultsHostTest, OnlyAFileThisRunExportedIsShownInItsFolder) {
  write_store({chat("c1", "Chat", {json{{"role", "user"}, {"content", "hola"}}})});
  file_manager_answers(0);
  const fs::path one = out_ / "una.json";
  write_file(out_ / "otra.json", "{}");
  fs::create_directories(out_ / "sub");
  fs::create_symlink(one, out_ / "enlace.json");
  const std::string refused = "Solo se muestran en su carpeta los archivos exportados en esta sesión";

  // Before any export of this run, not even the file about to be exported is shown.
  {
    HostSession earlier(options({}));
    write_file(one, "{}");
    EXPECT_EQ(earlier.call(reveal_call("early", one.string()))["error"], refused);
    EXPECT_EQ(earlier.finish(), 0);
    fs::remove(one);
  }

  HostSession host(options({one.string()}));
  const json exported = host.call(export_call("export", "c1", false));
  ASSERT_TRUE(exported.contains("ok")) << exported.dump();
  ASSERT_EQ(exported["ok"]["path"], one.string());

  // Any path other than the one the export answered with, however close, reaches no desktop.
  const std::vector<std::string> hostile{
      (out_ / "otra.json").string(),                  // another file beside it
      (out_ / "sub" / ".." / "una.json").string(),    // the same file spelt with ".."
      (out_ / "." / "una.json").string(),             // the same file spelt with "."
      (out_ / "enlace.json").string(),                // a link to it
      "una.json",                                     // its name alone
      one.string() + "/",                             // as if a folder
      out_.string(),                                  // its folder
      one.string() + std::string("\0", 1) + "x",      // cut short by a NUL
      "/etc/passwd",
      "",
  };
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    EXPECT_EQ(host.call(reveal_call("h" + std::to_string(i), hostile[i]))["error"], refused) << hostile[i];
  }
  EXPECT_TRUE(file_manager_calls().empty());
  EXPECT_TRUE(desktop_.calls().empty());

  // The exported file itself is shown selected, and the answer is the export's own.
  const json shown = host.call(reveal_call("shown", one.string()));
  EXPECT_EQ(shown["ok"], exported["ok"]);
  const auto asked = file_manager_calls();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "org.freedesktop.FileManager1.ShowItems"), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "['file://" + one.string() + "']"), asked.end());

  // A desktop that cannot show it says why.
  file_manager_answers(1);
  desktop_.exit_with(3);
  EXPECT_EQ(host.call(reveal_call("refused", one.string()))["error"],
            "No se pudo abrir el resultado: no hay ninguna aplicación instalada que abra este tipo de archivo");
  EXPECT_EQ(desktop_.calls(), std::vector<std::string>{"1|" + out_.string()});
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(ResultsHostTest, AnExportOfEightMillionBytesPassesAndOneMoreIsRefusedBeforeTheDialog) {
  // The document's own bytes around one message of `n` letters.
  const auto document_size = [](std::size_t n) {
    const json document{{"conversations", {{{"id", "big"}, {"messages", {{{"content", std::string(n, 'a')}, {"role", "user"}}}}, {"name", "N"}}}},
                        {"format", "visible-conversation-v1"},
                        {"product", "KAVRO by TARNOSK"}};
    return document.dump(2).size();
  };
  const std::size_t letters = 8'000'000 - document_size(0);
  ASSERT_EQ(document_size(letters), 8'000'000u);
  write_store({chat("big", "N", {json{{"role", "user"}, {"content", std::string(letters, 'a')}}}),
               chat("bug", "N", {json{{"role", "user"}, {"content", std::string(letters + 1, 'a')}}})});
  const fs::path target = out_ / "ocho.json";
  HostSession host(options({target.string()}));
  EXPECT_EQ(host.call(export_call("over", "bug", false))["error"],
            "Exportación superior a 8 MB; exporta las conversaciones por separado");
  // The refused export never reached the dialog: its one answer is still there for this one.
  const json exported = host.call(export_call("exact", "big", false));
  ASSERT_TRUE(exported.contains("ok")) << exported.dump().substr(0, 300);
  EXPECT_EQ(exported["ok"]["bytes"], 8'000'000u);
  EXPECT_EQ(fs::file_size(target), 8'000'000u);
  EXPECT_EQ(host.finish(), 0);
}

// A report delivered as a verified file: its text holds a flow block that saved documents render.
const std::string kReport =
    "# Informe anual\n\nEl proceso tiene dos pasos.\n\n```flow\n{\"title\": \"Proceso\", \"steps\": [{\"label\": \"Medir\"}, {\"label\": \"Decidir\"}]}\n```\n\nFin del informe.\n";

json delivered(const std::string& text, const std::string& digest, const std::string& status = "FILE_CREATED_AND_READBACK_VERIFIED") {
  return json{{"role", "assistant"},
              {"content", "Resumen corto"},
              {"artifact_content", text},
              {"generated_artifact", {{"status", status}, {"sha256", digest}, {"title", "Informe anual.md"}}}};
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

class ReportActionsHostTest : public ResultsHostTest {
 protected:
  void SetUp() override {
    write_store({chat("r1", "Informes",
                      {json{{"role", "user"}, {"content", "Hazme un informe"}},
                       delivered(kReport, common::sha256_hex(kReport)),
                       delivered(kReport, common::sha256_hex(kReport), "PENDING"),
                       delivered(kReport + "editado", common::sha256_hex(kReport)),
                       delivered(kReport, upper(common::sha256_hex(kReport)))})});
  }
  static json action(const std::string& id, const std::string& chat_id, std::uint64_t index, const std::string& what) {
    return host_request(id, "vertex_report_action", {{"id", chat_id}, {"index", index}, {"action", what}});
  }
};

TEST_F(ReportActionsHostTest, RefusedRequestsTouchNothing) {
  struct Case {
    std::string chat;
    std::uint64_t index;
    std::string action;
    std::string error;
  };
  const std::vector<Case> cases{
      {"r1", 1, "Open", "Acción de documento no admitida"},
      {"r1", 1, "borrar", "Acción de documento no admitida"},
      {"r1", 9, "save", "Informe no disponible"},
      {"r1", 0, "open", "Informe no disponible"},
      {"r1", 2, "save", "Informe no disponible"},
      {"r1", 3, "open", "Informe del historial sin integridad confirmada"},
      {"r1", 4, "reveal", "Informe del historial sin integridad confirmada"},
      {"nadie", 1, "save", "Conversación inexistente"},
  };
  HostSession host(options({(out_ / "nunca.md").string()}));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(host.call(action("a" + std::to_string(i), c.chat, c.index, c.action))["error"], c.error)
        << c.chat << " " << c.index << " " << c.action;
  }
  EXPECT_EQ(host.finish(), 0);
  EXPECT_FALSE(fs::exists(reports()));
  EXPECT_TRUE(tree(out_).empty());
  EXPECT_TRUE(desktop_.calls().empty());
}

// Run as an ordinary user (root writes anywhere): a folder that user may read but not write, or
// may not even enter, is named as the reason whatever the format, and a taken name in a folder it
// may write still asks for a new name.
TEST_F(ReportActionsHostTest, AFolderTheUserCannotWriteIsToldApartFromATakenName) {
  if (!::kavro::testing::can_become_sandbox_user()) GTEST_SKIP() << "needs root, setpriv and user 1000";
  const ::kavro::testing::SandboxHome home;
  write_store_in(home.path(), {chat("r1", "Informes",
                                    {json{{"role", "user"}, {"content", "Hazme un informe"}},
                                     delivered(kReport, common::sha256_hex(kReport))})});
  for (const auto& entry : fs::recursive_directory_iterator(home.path() / ".kavro")) {
    ::kavro::testing::SandboxHome::own(entry.path(), entry.is_directory() ? 0700 : 0600);
  }
  ::kavro::testing::SandboxHome::own(home.path() / ".kavro", 0700);
  const fs::path locked = home.path() / "ajena";  // the root's, readable by all
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const fs::path closed = home.path() / "cerrada";  // the root's, closed to everyone else
  fs::create_directory(closed);
  fs::permissions(closed, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path own = home.folder("propia");
  home.file(own / "existe.json", "previo");

  HostOptions options = ::kavro::testing::sandbox_host_options(home);
  options.environment["KAVRO_TEST_SEAMS"] =
      json{{"pick",
            {(locked / "chat.json").string(), (locked / "informe.md").string(), (locked / "informe.docx").string(),
             (closed / "chat.json").string(), (closed / "informe.md").string(), (closed / "informe.docx").string(),
             (own / "existe.json").string()}}}
          .dump();
  HostSession host(options);
  const std::string not_writable = "Sin permiso de escritura en la carpeta elegida";
  for (const char* folder : {"locked", "closed"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(host.call(export_call("export", "r1", false))["error"], not_writable);
    EXPECT_EQ(host.call(action("markdown", "r1", 1, "save"))["error"], not_writable);
    EXPECT_EQ(host.call(action("word", "r1", 1, "save"))["error"], not_writable);
  }
  EXPECT_EQ(host.call(export_call("taken", "r1", false))["error"], "Elige un nombre nuevo; no se sobrescriben archivos");
  EXPECT_EQ(host.finish(), 0);
  EXPECT_TRUE(tree(locked).empty());
  EXPECT_TRUE(tree(closed).empty());
  EXPECT_EQ(read_file(own / "existe.json"), "previo");
}

TEST_F(ReportActionsHostTest, SavesAreWrittenNewAndReadBackByTheirReaders) {
  const fs::path markdown = out_ / "informe.md";
  const fs::path word = out_ / "informe.docx";
  const fs::path pdf = out_ / "informe.pdf";
  HostSession host(options({markdown.string(), word.string(), pdf.string(), markdown.string(),
                            (out_ / "informe.txt").string(), (out_ / "informe").string()}));

  const json saved = host.call(action("md", "r1", 1, "save"));
  const std::string text = read_file(markdown);
  const json expected{{"id", "md"},
                      {"ok", {{"bytes", text.size()}, {"path", markdown.string()}, {"sha256", common::sha256_hex(text)},
                              {"status", "SAVED_AND_READBACK_VERIFIED"}}}};
  EXPECT_EQ(saved, expected);
  // The flow block is rendered as a list: no fence is left.
  EXPECT_EQ(text.find("```"), std::string::npos) << text;
  EXPECT_NE(text.find("Medir"), std::string::npos) << text;
  EXPECT_NE(text.find("Fin del informe."), std::string::npos);

  const json docx = host.call(action("docx", "r1", 1, "save"));
  ASSERT_TRUE(docx.contains("ok")) << docx.dump();
  EXPECT_EQ(docx["ok"]["status"], "SAVED_AND_READBACK_VERIFIED");
  const std::string word_text = ::kavro::testing::python(
      "import docx, sys\nprint('\\n'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))", {word.string()});
  EXPECT_NE(word_text.find("Informe anual"), std::string::npos) << word_text;
  EXPECT_NE(word_text.find("Decidir"), std::string::npos) << word_text;

  const json printed = host.call(action("pdf", "r1", 1, "save"));
  ASSERT_TRUE(printed.contains("ok")) << printed.dump();
  EXPECT_EQ(printed["ok"]["status"], "SAVED_AND_READBACK_VERIFIED");
  const std::string pdf_text = ::kavro::testing::run_tool("/usr/bin/pdftotext", {"-enc", "UTF-8", pdf.string(), "-"}).out;
  EXPECT_NE(pdf_text.find("Fin del informe."), std::string::npos) << pdf_text;

  // The same name again, an extension that is not Markdown's, and no extension (the Word way).
  EXPECT_EQ(host.call(action("again", "r1", 1, "save"))["error"], "Elige un nombre nuevo; no se sobrescriben archivos");
  EXPECT_EQ(host.call(action("txt", "r1", 1, "save"))["error"], "DOCX_EXTENSION_REQUIRED");
  EXPECT_EQ(host.call(action("bare", "r1", 1, "save"))["error"], "DOCX_EXTENSION_REQUIRED");
  EXPECT_EQ(host.call(action("cancel", "r1", 1, "save"))["error"], "Guardado cancelado");
  EXPECT_EQ(host.finish(), 0);
  EXPECT_EQ(read_file(markdown), text);
  EXPECT_EQ(tree(out_), (std::vector<std::string>{"informe.docx", "informe.md", "informe.pdf"}));
}

TEST_F(ReportActionsHostTest, OpenAndRevealHandTheManagedCopyToTheDesktop) {
  file_manager_answers(0);
  HostSession host(options({}));
  const json opened = host.call(action("open", "r1", 1, "open"));
  ASSERT_TRUE(opened.contains("ok")) << opened.dump();
  const std::string copy = opened["ok"]["path"];
  EXPECT_EQ(opened["ok"], (json{{"action", "open"},
                                {"interpretation", "OS_OPEN_REQUEST_NOT_PROOF_OF_VIEWER_RENDERING"},
                                {"path", copy},
                                {"status", "USER_REQUESTED_OPEN_DISPATCHED"}}));
  EXPECT_EQ(fs::path(copy).parent_path(), fs::canonical(reports()));
  EXPECT_EQ(read_file(copy), kReport);
  EXPECT_EQ(desktop_.calls(), std::vector<std::string>{"1|" + copy});

  // Reveal asks the file manager to show the file selected.
  const json shown = host.call(action("reveal", "r1", 1, "reveal"));
  EXPECT_EQ(shown["ok"]["action"], "reveal");
  const auto asked = file_manager_calls();
  ASSERT_EQ(asked.size(), 10u);
  EXPECT_EQ(asked[7], "org.freedesktop.FileManager1.ShowItems");
  EXPECT_EQ(asked[8], "['file://" + copy + "']");
  EXPECT_EQ(desktop_.calls().size(), 1u);

  // Without a file manager service the folder is opened; a desktop that refuses is an error.
  file_manager_answers(1);
  EXPECT_EQ(host.call(action("folder", "r1", 1, "reveal"))["ok"]["status"], "USER_REQUESTED_OPEN_DISPATCHED");
  EXPECT_EQ(desktop_.calls().back(), "1|" + fs::path(copy).parent_path().string());
  // A desktop that does not open it says why.
  const std::pair<int, std::string> refusals[] = {
      {2, "No se pudo abrir el resultado: el archivo ya no existe"},
      {3, "No se pudo abrir el resultado: no hay ninguna aplicación instalada que abra este tipo de archivo"},
      {4, "No se pudo abrir el resultado: el escritorio no logró abrirlo con ninguna aplicación"},
  };
  for (const auto& [status, said] : refusals) {
    desktop_.exit_with(status);
    EXPECT_EQ(host.call(action("refused", "r1", 1, "open"))["error"], said) << status;
    EXPECT_EQ(host.call(action("refused", "r1", 1, "reveal"))["error"], said) << status;
  }
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace kavro::vertex
