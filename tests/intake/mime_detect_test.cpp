#include "intake/mime_detect.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavro::intake {
namespace {

using namespace std::string_literals;

TEST(AttachmentMimeDetect, ExtensionAndSignatureMustAgree) {
  struct Case {
    std::string name;
    std::string head;
    const char* mime;  // nullptr: refused
  };
  const std::string png = "\x89PNG\r\n\x1a\n"s + "rest";
  const Case cases[] = {
      {"Informe.PDF", "%PDF-1.7\n", "application/pdf"},
      {"pdf", "%PDF-1.4", "application/pdf"},  // a name without a dot is its own extension
      {"informe.", "%PDF-1.4", nullptr},       // a name ending in a dot has none
      {"corto.pdf", "%PDF", nullptr},          // five bytes are needed
      {"foto.jpg", png, nullptr},
      {"foto.png", png, "image/png"},
      {"foto.png", png.substr(0, 7), nullptr},
      {"foto.JPEG", "\xff\xd8\xff\xe0"s, "image/jpeg"},
      {"foto.jpg", "\xff\xd8"s, nullptr},
      {"imagen.webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"imagen.webp", "RIFF\x10\0\0\0WAVEfmt "s, nullptr},
      {"voz.wav", "RIFF\x10\0\0\0WAVEfmt "s, "audio/wav"},
      {"voz.flac", "fLaC\0"s, "audio/flac"},
      {"tono.mp3", "ID3\x04"s, "audio/mpeg"},
      {"tono.mp3", "\xff\xfb"s, "audio/mpeg"},
      {"tono.mp3", "\xff\xe0"s, "audio/mpeg"},
      {"tono.mp3", "\xff\x00"s, nullptr},
      {"tono.mp3", "\xff"s, nullptr},
      {"nota.m4a", "\0\0\0\x20" "ftypM4A "s, "audio/mp4"},
      {"clip.mp4", "\0\0\0\x18" "ftypmp42"s, "video/mp4"},
      {"clip.mov", "\0\0\0\x14" "ftypqt  "s, "video/mp4"},
      {"clip.mov", "\0\0\0\x14" "ftyp"s, "video/mp4"},
      {"clip.mov", "\0\0\0\x14" "fty"s, nullptr},
      {"clip.mkv", "\x1a\x45\xdf\xa3\x01"s, "video/webm"},
      {"clip.webm", "\x1a\x45\xdf\xa3"s, "video/webm"},
      {"hoja.xlsx", "PK\x03\x04"s, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"carta.docx", "PK", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"charla.pptx", "PK", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"carta.docx", "P", nullptr},
      {"notas.txt", "\0\x01\x02" "binario"s, "text/plain"},  // text is judged by the local scan
      {"datos.tar.json", "", "text/plain"},                // only the last extension counts
      {"leeme.MD", "# título", "text/plain"},
      {"tabla.csv", "a,b", "text/plain"},
      {"archivo.zip", "PK\x03\x04"s, nullptr},          // a known signature under an unknown extension
      {"programa.exe", "MZ", nullptr},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    const auto mime = attachment_mime_detect(c.name, c.head);
    if (c.mime == nullptr) {
      EXPECT_EQ(mime.error(), "Formato o firma de archivo no compatible") << c.name;
    } else {
      ASSERT_TRUE(mime.has_value()) << c.name;
      EXPECT_EQ(*mime, c.mime) << c.name;
    }
  }
}

TEST(AttachmentExtension, LowerCasesAsciiLettersOnly) {
  EXPECT_EQ(attachment_extension("A.TXT"), "txt");
  EXPECT_EQ(attachment_extension("Ñ.ÉXT"), "Éxt");
  EXPECT_EQ(attachment_extension("sin-punto"), "sin-punto");
  EXPECT_EQ(attachment_extension("fin."), "");
}

}  // namespace
}  // namespace kavro::intake
