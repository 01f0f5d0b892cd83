#pragma once
// Markdown links as a reader of a document sees them. A Word or PowerPoint file holds the words
// and the address, never the link syntax: "[guía](https://news.example/a)" becomes
// "guía (https://news.example/a)", an image "![plano](plano.png)" becomes "plano (plano.png)", and
// a link whose words are its address, or that has no words, becomes the address alone. Code spans
// (between two backticks) and anything that is not a whole link stay as written.
#include <string>
#include <string_view>

namespace kavro::artifacts {

std::string markdown_links_as_text(std::string_view text);

}  // namespace kavro::artifacts
