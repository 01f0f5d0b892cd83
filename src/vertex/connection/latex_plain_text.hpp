#pragma once
// Plain text in place of the simple TeX-style inline math and the HTML line breaks of a Markdown
// answer ("$x^2 \geq 4$" becomes "x² ≥ 4", "<br>" becomes "; "). Formulas the plain form cannot
// carry stay as written, dollars included, so that the interface still typesets them.
#include <string>
#include <string_view>

namespace kavro::vertex {

// The answer with each inline math pair ($...$ whose content holds "{", "\", "^", or "_" and no
// white space) rewritten to plain characters when the conversion table covers all of it: after
// "\text{...}" keeps its words, "\left" and "\right" go and the table's commands and scripts are
// replaced, no command, "^" or "_" may remain ("\frac", "\sum", "x^n" stay as written). A command
// is matched only where the next character is not a letter ("\le" in "\leftarrow" is not "≤").
// A display block "$$...$$", on one line or across lines, stays exactly as written. "<br>",
// "<br/>" and "<br />" after a line's last math pair become "; ". Lines from a fence ("```" after
// leading white space) to its closing fence stay unchanged.
std::string latex_to_plain_text(std::string_view text);

}  // namespace kavro::vertex
