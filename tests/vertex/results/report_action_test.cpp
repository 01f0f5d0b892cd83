/*
 * Checks how a report title becomes a proposed file name and which action words are accepted, the
 * latter by exact spelling and case.
 */
#include "vertex/results/report_action.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavro::vertex {
namespace {

TEST(ReportActionNames, TheProposedNameHasNoMarkdownEnding) {
  struct Case {
    std::string title;
    std::string proposed;
  };
  // Nothing left after trimming gives the default name. The last title has 101 characters and
  // loses one: the limit is 100 characters, not bytes, as "ñ" takes two bytes in UTF-8.
  const Case cases[] = {
      {"Informe anual.md", "Informe anual"},
      {"Informe.md.md", "Informe"},
      {"  Plan  ", "Plan"},
      {"", "Informe KAVRO"},
      {" \t ", "Informe KAVRO"},
      {".md", "Informe KAVRO"},
      // Trimmed after the ending went: the ending that the trim uncovers goes too.
      {"x.md ", "x"},
      {std::string(99, 'a') + "ñb", std::string(99, 'a') + "ñ"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_proposed_name(c.title), c.proposed) << c.title;
}

TEST(ReportActionNames, OnlyTheThreeActionsAreAdmitted) {
  EXPECT_EQ(report_action_from_text("save"), ReportAction::save);
  EXPECT_EQ(report_action_from_text("open"), ReportAction::open);
  EXPECT_EQ(report_action_from_text("reveal"), ReportAction::reveal);
  for (const char* other : {"Save", "OPEN", "reveal ", "", "delete"}) EXPECT_FALSE(report_action_from_text(other)) << other;
}

}  // namespace
}  // namespace kavro::vertex
