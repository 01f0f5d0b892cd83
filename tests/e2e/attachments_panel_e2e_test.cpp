// A chat's files and the side panel in the real window under Xvfb, at 1024 x 700 and 1600 x 1000:
// a picture and a PDF sent together, the picture opened from the sent message in the image editor,
// and the side panel with two and three tabs, its Markdown report and its file menu.
#include "computer/png_encode.hpp"
#include "e2e/app_process.hpp"
#include "e2e/x_display.hpp"
#include "peers/cloud_fake.hpp"
#include "support/temp_dir.hpp"
#include "vertex/connection/configured_identity.hpp"
#include "vertex/store/store_data.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kavro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Both numbers go to the X window and are then compared with the page's innerWidth and
// innerHeight, so the tests count on one page pixel being one screen pixel.
struct WindowSize {
  int width;
  int height;
};
// The order matters after the loops: the window keeps the last size, so the steps that follow a
// loop run at 1600 x 1000 until something resizes it again.
constexpr WindowSize kSizes[] = {{1024, 700}, {1600, 1000}};

// The picture: one colour that the screen must show where the editor draws it.
constexpr unsigned long kPictureColour = 0xe07020;
// The editor may scale the picture: the smallest canvas the first test accepts, 400 x 250, has the
// same 1.6 ratio as 640 x 400.
constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 400;

std::string picture_png() {
  std::string rgb;
  // Each pass adds the red, green and blue bytes of one pixel, 768,000 bytes in all. They spell
  // kPictureColour, so the two must change together.
  for (int i = 0; i < kPictureWidth * kPictureHeight; ++i) rgb += std::string{'\xe0', '\x70', '\x20'};
  // value() throws when there is no encoded picture, which fails the test here and not later in
  // the editor.
  return computer::encode_rgb_png(rgb, kPictureWidth, kPictureHeight).value();
}

// A one-page PDF with a line of text, of exactly `total` bytes (a comment after the header fills it).
std::string small_pdf(std::size_t total) {
  // The first test looks for the words in brackets in the side panel after the analysis, so a
  // change here needs the same change there.
  const std::string text = "BT /F1 18 Tf 20 70 Td (Acta de la reunion) Tj ET";
  // The place in this list is the object's number: entry i is written as object i + 1, and
  // references such as "4 0 R" count on it. A new object goes at the end, or the references must
  // be renumbered.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 144] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  // Writes the whole file in one pass with `filler` right after the header, noting where each
  // object starts so that the cross-reference table can be written from real positions.
  const auto build = [&](const std::string& filler) {
    std::string pdf = "%PDF-1.4\n" + filler;
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      // Taken before the object's own header is added, because the table must point at the "1 0
      // obj" line. The filler is already in `pdf`, so its length is counted in every offset.
      offsets.push_back(pdf.size());
      pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // startxref needs the position of the word "xref" itself, so it is kept before the table is
    // appended.
    const std::size_t table = pdf.size();
    // The table also lists the free entry 0, hence the extra one: five objects give "0 6".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
      char line[24];
      // A cross-reference entry has a fixed length of 20 bytes, here ten digits, a space, five
      // digits, a space, "n", a space and the line end. Dropping the space before the line end
      // would shift the entries after it.
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(table) + "\n%%EOF\n";
    return pdf;
  };
  const std::size_t bare = build("").size();
  // The filler needs at least its "%" and its line end, so `total` must be at least two more than
  // `bare`; the subtraction is unsigned and would wrap round below that.
  return build("%" + std::string(total - bare - 2, 'x') + "\n");
}

// The page's helpers after kWaitForPage: a click as a pointer makes it, typing a message, a top
// menu's item, boxes, and whether an element is what the page has at its own centre.
constexpr const char* kPage = R"js(
  const click = (element) => { element.dispatchEvent(new PointerEvent("pointerdown", {bubbles: true})); element.click(); };
  const button = (scope, text) => [...scope.querySelectorAll("button")].find((node) => node.textContent.trim() === text);
  const type = (text) => {
    const box = document.querySelector(".composer textarea");
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, text);
    box.dispatchEvent(new Event("input", {bubbles: true}));
    box.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true, cancelable: true}));
  };
  const menuItem = async (menu, item) => {
    const details = [...document.querySelectorAll(".menubar-menu")].find((d) => d.querySelector("summary").textContent === menu);
    click(details.querySelector("summary"));
    await until(() => details.open, "menu " + menu);
    click([...details.querySelectorAll("[role=menuitem]")].find((b) => b.textContent === item));
  };
  const box = (element) => { const r = element.getBoundingClientRect();
    return {left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right), bottom: Math.round(r.bottom)}; };
  const within = (inner, outer) => inner.left >= outer.left - 1 && inner.top >= outer.top - 1 &&
      inner.right <= outer.right + 1 && inner.bottom <= outer.bottom + 1;
  const screenBox = () => ({left: 0, top: 0, right: innerWidth, bottom: innerHeight});
  const atOwnCentre = (element) => { const r = element.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!hit && (hit === element || element.contains(hit)); };
  const twoFrames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
)js";

// Gives each test its own display, home folder, work folder and fake cloud service. SetUp fills
// the home, environment() points the program at the fake, and the test then starts its own
// AppProcess. Layout is asked of the page by script, while screen_shows reads the pixels of the X
// screen, so a thing that is laid out but covered is still noticed.
class AttachmentsPanelWindowTest : public ::testing::Test {
 protected:
  // Everything the program finds in its home is written here, before a test starts it. A fatal
  // failure in SetUp keeps the test's body from running.
  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
    write_file(home_.path() / "adc.json", R"({"type":"authorized_user","client_id":"cid","client_secret":"cs","refresh_token":"rt"})");
    // The store is made for the same configured identity whose principal the fake service is given
    // below; the two have to agree.
    vertex::Data store = vertex::default_data(vertex::configured_identity());
    store.consent = true;
    fs::create_directories(home_.path() / ".kavro/private-r8");
    write_file(home_.path() / ".kavro/private-r8/gateway-r7.json", vertex::store_to_json_text(store).value());
  }

  // `picks` is an array of paths. The first test lists the picture before the PDF and waits for
  // them in that order, one for each use of the attach menu; the second lists only the folder to
  // work in.
  std::map<std::string, std::string> environment(const json& picks) {
    // With every inner pair starting with a string, nlohmann::json builds an object here, not an
    // array of arrays.
    const json seams{{"hosts", fake_.host_map_entries()}, {"pick", picks}};
    return {{"KAVRO_TEST_SEAMS", seams.dump()}, {"GOOGLE_APPLICATION_CREDENTIALS", (home_.path() / "adc.json").string()}};
  }

  // Gives the window `size` and waits until the page has taken it.
  void resize(AppProcess& app, WindowSize size) {
    auto window = find_window(x_.display(), "KAVRO");
    // An ASSERT in a helper leaves only the helper: the calling test goes on after a failure here,
    // at the old size.
    ASSERT_TRUE(window);
    ASSERT_TRUE(resize_window(x_.display(), *window, size.width, size.height));
    // The X server's resize reaches the page later, so the script waits for the page's own
    // numbers. The two frames after that let the new layout be drawn before anything is measured.
    auto taken = app.script(std::string(kWaitForPage) + kPage + "await until(() => innerWidth === " + std::to_string(size.width) +
                            " && innerHeight === " + std::to_string(size.height) + ", 'the new size', () => innerWidth + ' x ' + innerHeight);" +
                            "await twoFrames(); return true;");
    ASSERT_TRUE(taken && taken->contains("ok")) << (taken ? taken->dump() : "no answer");
  }

  // Waits until the screen shows a colour near `colour` at (x, y) of the page.
  bool screen_shows(int x, int y, unsigned long colour) {
    // Compares red, green and blue one by one and lets each differ by up to 6. Against 0xe07020
    // the colour 0xe67020 passes and 0xe77020, 7 apart in red, does not.
    const auto near = [](unsigned long a, unsigned long b) {
      for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 6) return false;
      }
      return true;
    };
    // The page can report a layout before it is on the screen, so one look is not enough: the
    // pixel is read every 50 ms for up to 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Page coordinates are used as screen coordinates, which holds only while the page's top
      // left corner is at the screen's origin. A pixel that could not be read counts as not shown
      // yet.
      auto pixel = screen_pixel(x_.display(), x, y);
      if (pixel && near(*pixel, colour)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // A picture that cannot be saved fails the test but does not stop it, so the checks after it
  // still run.
  void screenshot(const std::string& name) { EXPECT_TRUE(save_screenshot(x_.display(), artifact_folder() / name)) << name; }

  // Gives "1024x700" and the like, which keeps the pictures of the two sizes apart and names the
  // size in a failure.
  static std::string size_name(WindowSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

  // These members outlive the AppProcess, a local of each test, so the display, the folders and
  // the fake service are still there when the process object is destroyed.
  XvfbServer x_;
  TempDir home_;
  TempDir work_;
  peers::CloudFake fake_{vertex::configured_identity().principal};
};

// Sends both files, then opens and closes the editor at each size, and last clicks the PDF's chip.
// While attaching, the script waits for each file's own element and for the chat column to stop
// being busy before it opens the attach menu again.
TEST_F(AttachmentsPanelWindowTest, APictureSentWithAPdfOpensWholeInTheEditorAndTheMessageShowsBoth) {
  // The canonical path holds no symbolic links, so the paths given as picks are already resolved.
  const fs::path folder = fs::canonical(work_.path());
  write_file(folder / "plano.png", picture_png());
  write_file(folder / "acta.pdf", small_pdf(2'600));
  // Queued before the program starts, so the answer is there when the message is sent. The script
  // recognises the finished turn by "Recibí el plano" in it.
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk({peers::text_part("Recibí el plano y el acta.")}, "STOP", 30)}));
  AppProcess app(x_.display(), home_.path(), {}, environment({(folder / "plano.png").string(), (folder / "acta.pdf").string()}));
  ASSERT_TRUE(app.wait_ready(60s));

  // Both files attached from the attach menu, then sent with a message.
  auto sent = app.script(std::string(kWaitForPage) + kPutTourAside + kPage + R"js(
    await putTourAside();
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])'), "the new chat");
    for (const wanted of [".attachment-image", ".attachment-chip"]) {
      click(await until(() => document.querySelector(".attach-button:not([disabled])"), "the attach button"));
      click(await until(() => button(document.querySelector(".attach-menu") ?? document, "Añadir archivos"), "the attach menu"));
      await until(() => document.querySelector(wanted) && !document.querySelector(".chat-column[aria-busy=true]"), wanted);
    }
    const composerChip = document.querySelector(".attachment-chip").textContent;
    type("Revisa el plano y el acta");
    const message = await until(() => !document.querySelector(".pending-turn") &&
        document.querySelector(".message.assistant .message-body")?.textContent.includes("Recibí el plano") &&
        document.querySelector(".message.user .image-thumbnail img")?.naturalWidth > 0 && document.querySelector(".message.user"), "the answer");
    const chip = message.querySelector(".sent-attachment");
    return {composerChip, pictures: message.querySelectorAll(".image-thumbnail").length,
            chip: chip?.textContent ?? null, chipIsButton: chip?.tagName === "BUTTON"};
  )js", 90s);
  // An empty optional means that the script gave no answer, an object without "ok" that it failed.
  // Both are ruled out before "ok" is read.
  ASSERT_TRUE(sent);
  ASSERT_TRUE(sent->contains("ok")) << sent->dump();
  // The composer's chip ends in "×" after the name and size; the sent one has no such mark and
  // must be a button, as the end of this test clicks it. The picture counts once, as a thumbnail
  // and not as a chip.
  EXPECT_EQ((*sent)["ok"], (json{{"composerChip", "acta.pdf 2,6 KB×"}, {"pictures", 1}, {"chip", "acta.pdf 2,6 KB"}, {"chipIsButton", true}}));

  // One program serves both sizes, so each pass must leave the editor closed for the next one to
  // open it from the message.
  for (const WindowSize size : kSizes) {
    SCOPED_TRACE(size_name(size));
    resize(app, size);
    // The size label starts with "0 × 0" until the picture is loaded, so the script waits for it
    // to change before measuring the canvas. Coordinates inside the window do not prove that the
    // dialog is visible: the four corner points must also hit the dialog or something in it.
    auto opened = app.script(std::string(kWaitForPage) + kPage + R"js(
      click(document.querySelector(".message.user .image-thumbnail"));
      const dialog = await until(() => document.querySelector("dialog.image-viewer"), "the editor");
      await until(() => !dialog.querySelector(".image-viewer-size").textContent.startsWith("0 × 0"), "the picture");
      await twoFrames();
      const canvas = dialog.querySelector("canvas");
      const close = dialog.querySelector('button[aria-label="Cerrar"]');
      const tools = [...dialog.querySelectorAll(".image-viewer-tools button, .image-viewer-head button")];
      const c = box(canvas);
      const d = box(dialog);
      // Points just inside the rounded corners.
      const corners = [[d.left + 10, d.top + 10], [d.right - 10, d.top + 10], [d.left + 10, d.bottom - 10], [d.right - 10, d.bottom - 10]];
      const cornersShown = corners.every(([x, y]) => dialog.contains(document.elementFromPoint(x, y)));
      return {whole: within(d, screenBox()) && cornersShown, canvasInside: within(c, d),
              canvas: [c.right - c.left, c.bottom - c.top], centre: [Math.round((c.left + c.right) / 2), Math.round((c.top + c.bottom) / 2)],
              closeAtCentre: atOwnCentre(close), toolsReachable: tools.every(atOwnCentre)};
    )js", 60s);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->contains("ok")) << opened->dump();
    // A reference into `opened`, valid until the end of this pass.
    const json& shown = (*opened)["ok"];
    EXPECT_EQ(shown["whole"], true) << shown.dump();
    EXPECT_EQ(shown["canvasInside"], true) << shown.dump();
    // The lower bounds catch a canvas that fits the dialog only because it has shrunk to almost
    // nothing.
    EXPECT_GE(shown["canvas"][0].get<int>(), 400) << shown.dump();
    EXPECT_GE(shown["canvas"][1].get<int>(), 250) << shown.dump();
    EXPECT_EQ(shown["closeAtCentre"], true) << shown.dump();
    EXPECT_EQ(shown["toolsReachable"], true) << shown.dump();
    // The picture is drawn on the screen, not the backdrop over it.
    EXPECT_TRUE(screen_shows(shown["centre"][0].get<int>(), shown["centre"][1].get<int>(), kPictureColour)) << shown.dump();
    // Saved after the colour was seen at the canvas's centre, so the file does not show an editor
    // still waiting for its picture.
    screenshot("image-editor-" + size_name(size) + ".png");

    // Clicks whatever the page has at the button's centre, not the button itself. If something lay
    // over it, that would get the click and the wait for the editor to close would fail. The
    // backdrop must go too, or it would cover the message in the next pass.
    auto closed = app.script(std::string(kWaitForPage) + kPage + R"js(
      const close = document.querySelector('dialog.image-viewer button[aria-label="Cerrar"]');
      const r = close.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      click(hit);
      await until(() => !document.querySelector("dialog.image-viewer") && !document.querySelector(".image-viewer-backdrop"), "the editor closed");
      return true;
    )js", 30s);
    ASSERT_TRUE(closed && closed->contains("ok")) << (closed ? closed->dump() : "no answer");
  }
  screenshot("sent-attachments.png");

  // The sent PDF's chip analyses the file on this machine and shows the result in the side panel;
  // the file is not attached again to the next message.
  auto analysed = app.script(std::string(kWaitForPage) + kPage + R"js(
    click(document.querySelector(".message.user .sent-attachment"));
    const tab = await until(() => !document.querySelector(".chat-column[aria-busy=true]") &&
        [...document.querySelectorAll(".resource-tab [role=tab]")].find((node) => node.textContent.includes("acta.pdf")), "the analysis");
    const invoke = window.__KAVRO_IPC__.invoke;
    const chat = (await invoke("vertex_snapshot", {})).selected;
    const pending = await invoke("intake_snapshot", {id: chat});
    return {tab: tab.textContent, pending: pending.map((attachment) => attachment.name),
            text: document.querySelector(".resource-body").textContent.includes("Acta de la reunion")};
  )js", 60s);
  ASSERT_TRUE(analysed);
  ASSERT_TRUE(analysed->contains("ok")) << analysed->dump();
  // "pending" lists the attachments waiting in the selected chat and must be empty, as opening a
  // sent file may not attach it again. "text" shows that the panel holds the PDF's own words and
  // not just a tab with its name.
  EXPECT_EQ((*analysed)["ok"], (json{{"tab", "▤ acta.pdf"}, {"pending", json::array()}, {"text", true}}));
  screenshot("sent-pdf-analysed.png");
  // The program must end with exit code 0; an empty optional is not equal to it and fails as well.
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

// Gets a report into the side panel through an approved write, checks its list markers pixel by
// pixel, then measures the panel as tabs are added and last tries the file menu. The steps build
// on one another: the later ones need the report's tab that the first script opens.
TEST_F(AttachmentsPanelWindowTest, TheSidePanelKeepsItsTabsAndControlsInsideAndItsFileMenuCloses) {
  const fs::path folder = fs::canonical(work_.path());
  std::string report = "# Informe\n\n";
  // Ten items make the last marker "10.", one digit wider than the first. The marker check looks
  // at both, so a column with room for one digit only is noticed.
  for (int i = 1; i <= 10; ++i) report += std::to_string(i) + ". Punto número " + std::to_string(i) + "\n";
  // The first answer asks for the write, which waits for the click on "Permitir"; the second,
  // queued next, ends the turn once the write is done. The script waits for both the report and
  // the end of the turn.
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk(
                                       {peers::text_part("Escribo el informe."),
                                        peers::call_part("kavro_operation", {{"capability", "write_file"}, {"path", "informe.md"}, {"text", report}})},
                                       "STOP", 60)}));
  fake_.peer().enqueue("generate", peers::model_stream({peers::model_chunk({peers::text_part("Informe listo.")}, "STOP", 20)}));
  // The only pick is the folder for the new chat, and the report's path is relative. The script
  // therefore chooses the folder, and waits for its button's title to change, before it sends the
  // message.
  AppProcess app(x_.display(), home_.path(), {}, environment({folder.string()}));
  ASSERT_TRUE(app.wait_ready(60s));

  // A report written in the chat's folder opens in the side panel once its write is allowed.
  auto written = app.script(std::string(kWaitForPage) + kPutTourAside + kPage + R"js(
    await putTourAside();
    document.querySelector(".new-chat").click();
    await until(() => document.querySelector('.conversation-heading [title="Tareas de esta conversación"]:not([disabled])') && document.querySelector(".new-chat-folder"), "the new chat");
    document.querySelector(".new-chat-folder").click();
    await until(() => document.querySelector(".new-chat-folder").title !== "Elige la carpeta de trabajo", "the folder");
    type("Escribe el informe");
    const card = await until(() => !document.querySelector(".pending-turn") && document.querySelector(".approval-card"), "the approval");
    button(card, "Permitir").click();
    await until(() => document.querySelector(".resource-body .markdown ol li") && !document.querySelector(".pending-turn") &&
        !document.querySelector(".chat-column[aria-busy=true]"), "the report in the panel");
    return true;
  )js", 90s);
  ASSERT_TRUE(written && written->contains("ok")) << (written ? written->dump() : "no answer");

  // Every tab, the strip's buttons and the file controls lie inside the panel, and each is what the
  // page has at its own centre; the numbered list's markers are drawn whole.
  const std::string measure = std::string(kWaitForPage) + kPage + R"js(
    const panel = document.querySelector(".resource-panel:not(.secondary)");
    const edge = box(panel);
    // The strip scrolls its one row of tabs: the shown tab and every tab wholly in the strip's view
    // are measured, a tab scrolled (partly) out of it is clipped by the strip.
    const row = box(panel.querySelector("[role=tablist]"));
    const tabs = [...panel.querySelectorAll(".resource-tab")].filter((tab) => tab.classList.contains("current") || within(box(tab), row));
    const parts = [...tabs.flatMap((tab) => [...tab.querySelectorAll(":scope > button")]),
                   ...panel.querySelectorAll(".resource-strip-tools button, .resource-controls > button, .resource-menu > button")];
    const outside = parts.filter((part) => !within(box(part), edge) || !atOwnCentre(part)).map((part) => part.title || part.textContent);
    return {tabs: panel.querySelectorAll(".resource-tab").length, inWindow: within(edge, screenBox()), outside};
  )js";
  // Measures the panel at both sizes; answers the number of tabs it had.
  const auto check_panel = [&](const std::string& name) {
    // Stays 0 if the first size cannot be measured, so the comparisons of tab counts further down
    // fail too.
    int tabs = 0;
    for (const WindowSize size : kSizes) {
      SCOPED_TRACE(name + " " + size_name(size));
      resize(app, size);
      auto measured = app.script(measure);
      // This lambda returns a number, and GoogleTest's ASSERT macros work only in functions that
      // return void; hence the failure is added by hand and the lambda left.
      if (!measured || !measured->contains("ok")) {
        ADD_FAILURE() << (measured ? measured->dump() : "no answer");
        return tabs;
      }
      const json& found = (*measured)["ok"];
      // Counts all the panel's tabs, including those scrolled out of the strip and so not
      // measured. The second pass overwrites it, so the caller gets the count at 1600 x 1000.
      tabs = found["tabs"].get<int>();
      EXPECT_EQ(found["inWindow"], true) << found.dump();
      // Holds the titles or texts of the controls that stick out of the panel or are covered at
      // their centre, so a failure names them. The page's comparison allows one pixel for
      // rounding.
      EXPECT_EQ(found["outside"], json::array()) << found.dump();
      screenshot("side-panel-" + name + "-" + size_name(size) + ".png");
    }
    return tabs;
  };
  // One more tab from a top menu's item.
  const auto add_tab = [&](const std::string& menu, const std::string& item) {
    // dump() writes the names as quoted and escaped JavaScript strings, giving for instance
    // menuItem("Archivo", "Programar tarea"). The tabs are counted before the click, so the wait
    // is for growth and not for a fixed number.
    auto added = app.script(std::string(kWaitForPage) + kPage + R"js(
      const count = () => document.querySelectorAll(".resource-panel:not(.secondary) .resource-tab").length;
      const before = count();
      await menuItem()js" + json(menu).dump() + ", " + json(item).dump() + R"js();
      await until(() => count() > before, "one more tab");
      await twoFrames();
      return true;
    )js");
    ASSERT_TRUE(added && added->contains("ok")) << (added ? added->dump() : "no answer");
  };

  // The markers are looked at before any tab is added, while the report is what the panel shows.
  for (const WindowSize size : kSizes) {
    SCOPED_TRACE("markers " + size_name(size));
    resize(app, size);
    // The markers' column: from the list's left edge to its items' text, on the first and last
    // item's first line. Ink must appear in it, and never in the column's first two pixels, where
    // a cut marker touches the edge it is cut at.
    auto markers = app.script(std::string(kWaitForPage) + kPage + R"js(
      const list = document.querySelector(".resource-body .markdown ol");
      list.scrollIntoView({block: "center"});
      await twoFrames();
      const items = list.querySelectorAll("li");
      const lines = [items[0], items[items.length - 1]].map((item) => {
        const text = document.createRange();
        text.selectNodeContents(item);
        const first = text.getClientRects()[0];
        return {top: Math.round(first.top), bottom: Math.round(first.bottom)};
      });
      const body = box(document.querySelector(".resource-body"));
      return {left: Math.max(box(list).left, body.left), text: box(items[0]).left, lines, background: [box(list).right - 4, lines[0].top + 2]};
    )js");
    ASSERT_TRUE(markers && markers->contains("ok")) << (markers ? markers->dump() : "no answer");
    const json& found = (*markers)["ok"];
    const int left = found["left"].get<int>();
    const int text = found["text"].get<int>();
    // The column must be wider than 4 pixels, or the test below for ink in its first two would say
    // little about the marker.
    ASSERT_GT(text - left, 4) << found.dump();
    // The reference for "no ink" is the pixel near the list's right end on the first item's line,
    // so that spot has to stay free of text.
    auto background = screen_pixel(x_.display(), found["background"][0].get<int>(), found["background"][1].get<int>());
    ASSERT_TRUE(background);
    // Two lines, the first item's and the last's. Each is searched on its own, so a good "1."
    // cannot hide a cut "10.".
    for (const json& line : found["lines"]) {
      const int top = line["top"].get<int>();
      const int height = line["bottom"].get<int>() - top;
      // The first column with ink, once the screen shows the marker (the page may draw first).
      int first_ink = text - left;
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      // The column's full width stands for "no ink yet". In a column of 30 pixels the search
      // starts at 30, and ink at 12 and 15 brings it to 12, which ends the loop; otherwise the
      // column is read again until the time is up.
      while (first_ink == text - left && std::chrono::steady_clock::now() < deadline) {
        auto area = screen_area(x_.display(), left, top, text - left, height);
        ASSERT_TRUE(area) << found.dump();
        for (int y = 0; y < area->height; ++y) {
          for (int x = 0; x < area->width; ++x) {
            // Any difference from the background counts, so the faint edge of a smoothed digit is
            // ink too. The smallest x over all rows is the marker's left edge.
            if (area->at(x, y) != *background) first_ink = std::min(first_ink, x);
          }
        }
        if (first_ink == text - left) std::this_thread::sleep_for(50ms);
      }
      EXPECT_LT(first_ink, text - left) << "no marker drawn " << line.dump() << found.dump();
      // Ink at 0 or 1 fails, ink from 2 on passes. A marker never drawn leaves the full width
      // here, so it is the check above that reports it.
      EXPECT_GE(first_ink, 2) << "a marker is cut at the list's edge " << line.dump() << found.dump();
    }
    screenshot("side-panel-report-" + size_name(size) + ".png");
  }

  // The panel holds the report (and at times its earlier preview); one tab more, then another.
  const int first = check_panel("report");
  // Each added tab is followed by a full check at both sizes, because a fuller strip is what could
  // push the buttons out of the panel.
  add_tab("Archivo", "Programar tarea");
  const int second = check_panel("schedule");
  add_tab("Ver", "Abrir navegador");
  const int third = check_panel("browser");
  // The number of tabs is not fixed, as the preview may still hold one. Hence lower bounds and
  // strict growth: 1, 2, 3 passes and so does 2, 3, 4, while 2, 2, 3 fails because the first item
  // added nothing.
  EXPECT_GE(first, 1);
  EXPECT_GE(second, 2);
  EXPECT_GE(third, 3);
  EXPECT_GT(third, second);
  EXPECT_GT(second, first);

  // The file menu closes on Escape and when the top menu is used.
  auto menu = app.script(std::string(kWaitForPage) + kPage + R"js(
    const toggle = () => document.querySelector(".resource-panel:not(.secondary) .resource-menu > button");
    const open = () => document.querySelector(".resource-menu [role=menu]");
    const closedBy = async (what, act) => {
      click(toggle());
      await until(open, "the file menu");
      await act();
      await until(() => !open(), "the file menu closed by " + what, () => what);
    };
    await closedBy("Escape", () => document.dispatchEvent(new KeyboardEvent("keydown", {key: "Escape", bubbles: true})));
    await closedBy("the top menu", async () => {
      const view = [...document.querySelectorAll(".menubar-menu")].find((d) => d.querySelector("summary").textContent === "Ver");
      click(view.querySelector("summary"));
      await until(() => view.open, "the top menu");
    });
    document.dispatchEvent(new KeyboardEvent("keydown", {key: "Escape", bubbles: true}));
    return true;
  )js", 90s);
  // Each way of closing starts from a menu the script has seen open, so a menu that never opened
  // cannot pass as closed.
  ASSERT_TRUE(menu && menu->contains("ok")) << (menu ? menu->dump() : "no answer");
  EXPECT_EQ(app.close_main_window(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace kavro::testing
