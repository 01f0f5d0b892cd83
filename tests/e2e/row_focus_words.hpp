#pragma once
// The page code the chat-list window tests share: a row's name, and what has the focus told as a
// person would point at it (the page's body, the composer, the search box, a row by its name, the
// Papelera's heading, a side-panel tab, else the control's kind and name).
namespace kavro::testing {

inline constexpr const char* kRowFocusWords = R"js(
  const rowName = (node) => node.querySelector(".conversation-name").textContent;
  const focused = () => {
    const node = document.activeElement;
    if (!node || node === document.body) return "the page's body";
    if (node.matches(".composer textarea")) return "the composer";
    if (node.matches(".sidebar-search")) return "the search box";
    if (node.matches(".conversation-select")) return "row " + rowName(node);
    if (node.matches(".trash-section > summary")) return "the Papelera's heading";
    if (node.matches('.resource-panel [role="tab"]')) return "tab " + node.title;
    return node.tagName.toLowerCase() + ": " + (node.getAttribute("aria-label") || node.textContent.trim()).slice(0, 40);
  };
)js";

}  // namespace kavro::testing
