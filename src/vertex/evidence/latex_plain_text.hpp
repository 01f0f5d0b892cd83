#pragma once
// Plain text in place of the TeX-style inline math and the HTML line breaks of a Markdown
// answer ("$x^2 \geq 4$" becomes "x² ≥ 4", "<br>" becomes "; "), fenced code left as it is.
#include <string>
#include <string_view>

namespace kavro::vertex::verdict {

// The answer with each inline math pair ($...$ whose content holds "{", "\", "^", or "_" and no
// white space) rewritten to plain characters and "<br>", "<br/>" and "<br />" after the last
// math pair of a line turned into "; ". A command is rewritten only where the next character
// is not a letter ("\le" in "\left" is not "≤"); "\left" and "\right" are dropped. Lines from
// a fence ("```" after leading white space) to its closing fence stay unchanged.
std::string latex_to_plain_text(std::string_view text);

}  // namespace kavro::vertex::verdict
