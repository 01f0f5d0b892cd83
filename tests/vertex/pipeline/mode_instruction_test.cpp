// The mode sentence.
#include <gtest/gtest.h>

#include "vertex/pipeline/mode_instruction.hpp"

namespace kavro::vertex::pipeline {
namespace {

// Checks mode_instruction_text over a kind and a folder flag. The exact text "code" gives one
// sentence whatever the flag; "Code" differs in case and falls to the chat sentence, whose ending
// follows the flag.
TEST(ModeInstructionTest, TheModeSentenceFollowsTheKindAndTheFolder) {
  const std::string code = mode_instruction_text("code", false);
  EXPECT_TRUE(code.starts_with("Estás en modo Código: "));
  // Size counts bytes, so an accented letter in UTF-8 adds two.
  EXPECT_EQ(code.size(), 349u);
  EXPECT_EQ(mode_instruction_text("code", true), code);
  EXPECT_EQ(mode_instruction_text("Code", false),
            "Estás en modo Chat: conversa con naturalidad, ayuda, investiga en la web y crea documentos sin "
            "necesitar ninguna carpeta.");
  EXPECT_EQ(mode_instruction_text("chat", true),
            "Estás en modo Chat: conversa con naturalidad, ayuda, investiga en la web y crea documentos; también "
            "puedes usar la carpeta autorizada.");
}

}  // namespace
}  // namespace kavro::vertex::pipeline
