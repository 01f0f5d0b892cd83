/*
 * Checks the exact wording of the system text that compose_system_text returns. Its first argument
 * asks for the search-step note and its second, when present, is a prompt that takes over the
 * whole text. One test fixes how the pieces join and their sizes, and the others read the composed
 * text for headings, required tokens and words that must stay out. Most comparisons are substring
 * searches on exact bytes, so case and accents count, and a change of wording in the prompts has
 * to be matched here.
 */
#include "vertex/generation/system_instructions.hpp"

#include <gtest/gtest.h>

namespace kavro::vertex {
namespace {

TEST(SystemInstructions, TheThreeForms) {
  const std::string standard = compose_system_text(false, std::nullopt);
  EXPECT_TRUE(standard.starts_with("Eres KAVRO by TARNOSK."));
  // This string spans the seam between the two prompts. The single space comes from the style
  // prompt, which starts with one, so a separator added while joining would give two spaces and
  // fail here.
  EXPECT_NE(standard.find("Nunca afirmar lectura de página sin recibo web_read. CÓMO HABLAS."), std::string::npos);
  EXPECT_EQ(standard.find('\n'), std::string::npos);
  EXPECT_EQ(standard.find('\r'), std::string::npos);
  EXPECT_TRUE(persona_prompt().ends_with("Nunca afirmar lectura de página sin recibo web_read."));
  EXPECT_TRUE(conversation_style_prompt().starts_with(" CÓMO HABLAS."));

  const std::string search = compose_system_text(true, std::nullopt);
  EXPECT_EQ(search, standard + std::string(kSearchStepNote));
  // size() counts bytes, not characters: an accented letter such as the one in "estarán" counts as
  // two in UTF-8.
  EXPECT_EQ(kSearchStepNote.size(), 145u);
  EXPECT_TRUE(search.ends_with("estarán disponibles en el siguiente paso."));

  // The search flag is true here too, yet the result is the transcriber prompt alone, with no note
  // appended.
  EXPECT_EQ(compose_system_text(true, kTranscriberPrompt), kTranscriberPrompt);
  EXPECT_EQ(kTranscriberPrompt.size(), 361u);
}

TEST(SystemInstructions, TheStylePromptHasItsSixHeadingsInOrder) {
  const std::string_view style = conversation_style_prompt();
  std::size_t at = 0;
  for (std::string_view heading :
       {"CÓMO HABLAS.", "CUANDO TE PIDEN EXPLICAR, PLANEAR, COMPARAR O RESOLVER ALGO CON SUSTANCIA,",
        "CUÁNDO USAR CADA COSA:", "AL CERRAR UN TRABAJO:", "FORMA DE TRABAJAR.", "CUANDO ENTREGAS TRABAJO"}) {
    // Searching from the end of the previous heading is what checks the order: a heading that
    // stands earlier in the text gives npos. The check below must be an ASSERT, because npos plus
    // a length would wrap to a small offset and the next search would start from there.
    const std::size_t found = style.find(heading, at);
    ASSERT_NE(found, std::string_view::npos) << heading;
    at = found + heading.size();
  }
}

TEST(SystemInstructions, EveryNamedRuleTokenIsKept) {
  const std::string text = compose_system_text(false, std::nullopt);
  for (std::string_view token :
       {"inlineData", "contents", "Trazabilidad de KAVRO", "criterios de aceptación", "recuperación ante fallos",
        "kavro_operation", "verify_json", "local_command", "git_version", "node_check", "isolated_command",
        "python_test", "python_pytest", "node_test", "node_script", "python_script", "mcp_text_stats", "cargo_test",
        "namespaces/chroot/cgroup en el Linux del equipo", "/dev/null", "export_xlsx", "{columns:[strings],rows:[[string|number|bool|null]]}",
        "export_pptx", "{title,slides:[{title,paragraphs:[strings]}]}", "export_chart",
        "{title,labels:[strings],values:[numbers]}", "export_docx", "export_pdf", "dependency_fetch", "Cargo.lock",
        "package-lock.json v2/v3", "requirements.txt", "--hash=sha256", "build.rs", "audio_master", "-14 LUFS",
        "-1 dBTP", "EBU R128", "24 bits a 48 kHz", "pdf_analysis", "coverage", "la plantilla histórica recuperada",
        "inspect_project", "report_markdown", "kavro_delegate", "research, developer y critic", "kavro_mission",
        "id, dependencies y proposal", "list_files", "audio_analysis", "1800 segundos", "video_probe_temporal",
        "120 s", "web_read", "Automático", "Control total", "kavro_search", "kavro_plan", "advance=true",
        "kavro_document", "kavro_image", "kavro_video", "kavro_skill_save", "Listo: el juego funciona, abre index.html",
        "Solo pasaron 19 de 42 pruebas. Reviso el motivo.", "UNA frase", "certificar", "(403)", "(404)", "FAILED",
        "PARTIAL", "chart", "Resumen ejecutivo", "LaTeX"}) {
    EXPECT_NE(text.find(token), std::string::npos) << token;
  }
}

TEST(SystemInstructions, TheRootlessSandboxIsDescribedAsThisLinuxDesktop) {
  for (const bool search : {false, true}) {
    const std::string text = compose_system_text(search, std::nullopt);
    for (std::string_view foreign : {"Ubuntu", "WSL", "Windows"}) {
      EXPECT_EQ(text.find(foreign), std::string::npos) << foreign << (search ? " (with search)" : "");
    }
  }
}

}  // namespace
}  // namespace kavro::vertex
