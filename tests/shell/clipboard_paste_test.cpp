// What a paste with no text brings from the clipboard: which of its kinds is read, and the paths
// of files copied in a file manager.
#include "shell/clipboard_paste.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro::shell {
namespace {

TEST(PasteFormTest, TextWinsThenCopiedFilesThenPngThenJpeg) {
  struct Case {
    std::vector<std::string> targets;
    PasteForm form;
  };
  const std::vector<Case> cases{
      {{"TARGETS", "UTF8_STRING", "STRING", "image/png"}, PasteForm::text_or_nothing},
      {{"text/plain;charset=utf-8", "x-special/gnome-copied-files"}, PasteForm::text_or_nothing},
      {{"TARGETS", "x-special/gnome-copied-files", "text/uri-list"}, PasteForm::files},
      {{"text/uri-list"}, PasteForm::file_addresses},
      {{"TARGETS", "image/bmp", "image/jpeg", "image/png", "image/tiff"}, PasteForm::png},
      {{"image/jpeg", "image/bmp"}, PasteForm::jpeg},
      {{"image/bmp", "application/x-unknown"}, PasteForm::text_or_nothing},
      {{}, PasteForm::text_or_nothing},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(testing::PrintToString(item.targets));
    EXPECT_EQ(paste_form(item.targets), item.form);
  }
}

TEST(CopiedPathsTest, LocalAddressesDecodedAndTheRestLeftOut) {
  struct Case {
    std::string list;
    bool gnome_form;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases{
      {"copy\nfile:///tmp/acta%20reuni%C3%B3n.txt\nfile:///tmp/datos.csv", true,
       {"/tmp/acta reunión.txt", "/tmp/datos.csv"}},
      {"cut\nfile:///tmp/a.txt\n", true, {"/tmp/a.txt"}},
      // the first line of the GNOME form is its verb, never a file
      {"file:///tmp/a.txt\nfile:///tmp/b.txt", true, {"/tmp/b.txt"}},
      {"# a comment\r\nfile:///tmp/a.txt\r\nhttps://example.com/x.txt\r\nfile://otra-maquina/tmp/b.txt\r\n"
       "file://localhost/tmp/c.txt\r\n",
       false, {"/tmp/a.txt", "/tmp/c.txt"}},
      {"", false, {}},
      {"not an address", false, {}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.list);
    EXPECT_EQ(copied_paths(item.list, item.gnome_form), item.paths);
  }
}

}  // namespace
}  // namespace kavro::shell
