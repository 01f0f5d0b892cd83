/*
 * Turns the JSON of one message into the text, folded sections, images and counts that the tree
 * code merges into a chat. chatgpt_node_content drops messages by flag and role, read_content
 * fills a NodeContent according to the content type, and text_with_citations then rewrites the
 * marks in the assembled text. Citation places count characters of that text, so it has to be
 * complete before they are applied. The role is set last: a NodeContent returned early still says
 * Left, which tells the caller to skip the message.
 */
#include "history_import/chatgpt_content.hpp"

#include <algorithm>
#include <vector>

#include "common/utf8.hpp"
#include "history_import/export_archive.hpp"
#include "history_import/export_time.hpp"
#include "history_import/imported_chat.hpp"
#include "history_import/json_read.hpp"

namespace kavro::history_import {
namespace {

using nlohmann::json;

// Puts a blank line between blocks and skips empty ones, so an empty part leaves no stray gap.
void append_block(std::string& text, std::string_view block) {
  if (block.empty()) return;
  if (!text.empty()) text += "\n\n";
  text += block;
}

// A fence longer than any run of backticks in `body`.
std::string fence_for(std::string_view body) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : body) {
    // Any other character resets the run. A body holding ``` gives longest 3 and a fence of four;
    // one without backticks still gets the minimum of three.
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

std::string fenced(std::string_view language, std::string_view body) {
  const std::string fence = fence_for(body);
  std::string block = fence;
  if (language != "unknown") block += language;
  block += '\n';
  block += body;
  // The closing fence must start its own line, so a newline is added unless the body ends in one.
  // An empty body needs none, as the opening line already ended.
  if (!body.empty() && body.back() != '\n') block += '\n';
  block += fence;
  return block;
}

json folded_section(std::string_view kind, std::string_view title, std::string_view text) {
  return json{{"kind", kind}, {"text", text}, {"title", title}};
}

std::string link(std::string_view title, std::string_view url) {
  std::string label(title.empty() ? url : title);
  // A square bracket inside the label could end it early and break the Markdown link, so both
  // kinds become round ones.
  std::replace(label.begin(), label.end(), '[', '(');
  std::replace(label.begin(), label.end(), ']', ')');
  return "[" + label + "](" + std::string(url) + ")";
}

// The links a content reference stands for: its items' or its own title and url.
std::string reference_links(const json& reference) {
  std::string links;
  auto add = [&](const json& source) {
    const std::string url = text_of(member(source, "url"));
    if (url.empty()) return;
    // The leading space sets the first link off from the word before it: two items give " [A](u1),
    // [B](u2)".
    links += links.empty() ? " " : ", ";
    links += link(text_of(member(source, "title")), url);
  };
  if (const json& items = member(reference, "items"); items.is_array()) {
    for (const json& item : items) add(item);
  }
  // The reference's own url counts only when no item gave one. With no url at all the result is
  // empty, and the callers then simply delete the mark.
  if (links.empty()) add(reference);
  return links;
}

// Byte places of every character boundary in `text` (one more than its characters).
std::vector<std::size_t> character_places(std::string_view text) {
  std::vector<std::size_t> places;
  places.reserve(text.size() + 1);
  for (std::size_t at = 0; at < text.size();) {
    places.push_back(at);
    const auto byte = static_cast<unsigned char>(text[at]);
    // The step is at least one byte, so the loop moves on even where no valid sequence length is
    // found. "aé" gives the places 0, 1 and 3.
    at += byte < 0x80 ? 1 : std::max<std::size_t>(1, common::utf8_sequence_length(
                                                        reinterpret_cast<const unsigned char*>(text.data()) + at,
                                                        reinterpret_cast<const unsigned char*>(text.data()) + text.size()));
  }
  // The end of the text is a place too, so a range may run up to the last character.
  places.push_back(text.size());
  return places;
}

void image_part(NodeContent& content, const json& part, const ImageLookup& images) {
  // Kept in a local because the file id below is a view that may point into it.
  const std::string pointer = text_of(member(part, "asset_pointer"));
  const std::string_view file_id = asset_file_id(pointer);
  if (file_id.empty() || !images) {
    ++content.missing_images;
    return;
  }
  auto kept = images(file_id);
  if (kept) {
    content.media.push_back(std::move(*kept));
  } else if (kept.error() == ImageMiss::Refused) {
    // Refused and missing images are counted apart; either count keeps an otherwise empty message
    // in the chat.
    ++content.refused_images;
  } else {
    ++content.missing_images;
  }
}

void text_part(NodeContent& content, const json& part, const ImageLookup& images) {
  if (part.is_string()) {
    append_block(content.text, part.get_ref<const std::string&>());
    return;
  }
  const std::string type = text_of(member(part, "content_type"));
  if (type == "image_asset_pointer") {
    image_part(content, part, images);
  } else if (type == "audio_transcription") {
    // An object part of any other type adds nothing.
    append_block(content.text, text_of(member(part, "text")));
  }
}

void read_content(NodeContent& content, const json& body, const json& author, const ImageLookup& images) {
  const std::string type = text_of(member(body, "content_type"));
  const json& parts = member(body, "parts");
  if (type == "code") {
    append_block(content.text, fenced(text_of(member(body, "language")), text_of(member(body, "text"))));
  } else if (type == "execution_output") {
    // An empty output still yields a pair of fences, so the message is not dropped as empty.
    append_block(content.text, fenced("", text_of(member(body, "text"))));
  } else if (type == "thoughts") {
    if (const json& thoughts = member(body, "thoughts"); thoughts.is_array()) {
      for (const json& thought : thoughts) {
        content.folded.push_back(folded_section(folded_kind::kThinking, text_of(member(thought, "summary")),
                                                text_of(member(thought, "content"))));
      }
    }
  } else if (type == "tether_quote") {
    std::string quote;
    common::for_each_line(text_of(member(body, "text")), [&](std::size_t, std::string_view line) {
      quote += "> ";
      quote += line;
      quote += '\n';
      return true;
    });
    const std::string url = text_of(member(body, "url"));
    // The quote ends in a newline here, so the source link becomes its own last quoted line.
    if (!url.empty()) quote += "> " + link(text_of(member(body, "title")), url);
    append_block(content.text, quote);
  } else if (type == "reasoning_recap" || type == "user_editable_context" || type == "model_editable_context") {
    // A line about the thinking's length, the custom instructions: not part of the chat.
  } else if (parts.is_array()) {
    for (const json& part : parts) text_part(content, part, images);
  } else {
    append_block(content.text, text_of(member(body, "text")));
  }
  // A tool's own output other than an execution's: folded under the tool's name.
  if (text_of(member(author, "role")) == "tool" && type != "execution_output" && !content.text.empty()) {
    // The text moves out of the visible answer into the section. This happens before citations are
    // applied, so folded text keeps its marks as they were.
    content.folded.push_back(folded_section(folded_kind::kToolResult, text_of(member(author, "name")), content.text));
    content.text.clear();
  }
}

}  // namespace

std::string text_with_citations(std::string text, const json& metadata) {
  if (const json& citations = member(metadata, "citations"); citations.is_array() && !citations.empty()) {
    struct Citation {
      std::size_t start, end;
      std::string links;
    };
    std::vector<Citation> found;
    // Measured once on the unchanged text, which is why the ranges are collected first and
    // replaced afterwards.
    const auto places = character_places(text);
    for (const json& citation : citations) {
      const json& start = member(citation, "start_ix");
      const json& end = member(citation, "end_ix");
      if (!start.is_number_integer() || !end.is_number_integer() || start.get<std::int64_t>() < 0) continue;
      const auto s = static_cast<std::uint64_t>(start.get<std::int64_t>());
      const auto e = static_cast<std::uint64_t>(end.get<std::int64_t>());
      // A negative end has become a huge unsigned number and fails here as well. Five characters
      // give six places, so an end of 5 passes and 6 does not.
      if (s > e || e >= places.size()) continue;
      found.push_back({places[s], places[e], reference_links(member(citation, "metadata"))});
    }
    // Working from the back keeps the byte places of earlier ranges valid while replacements
    // change the length.
    std::ranges::sort(found, std::greater{}, &Citation::start);
    std::size_t limit = text.size();
    for (const Citation& c : found) {
      if (c.end > limit) continue;  // overlaps one already replaced
      text.replace(c.start, c.end - c.start, c.links);
      // After replacing bytes 8 to 12 the limit is 8: a range 5 to 8 may still follow, but 5 to 9
      // is skipped.
      limit = c.start;
    }
  }
  if (const json& references = member(metadata, "content_references"); references.is_array()) {
    for (const json& reference : references) {
      const std::string matched = text_of(member(reference, "matched_text"));
      // An empty needle matches at every position, so the loop below would keep inserting links
      // without end.
      if (matched.empty()) continue;
      const std::string links = reference_links(reference);
      // The search resumes behind the inserted links, so a link that contains the matched text is
      // not replaced again.
      for (std::size_t place = text.find(matched); place != std::string::npos; place = text.find(matched, place + links.size())) {
        text.replace(place, matched.size(), links);
      }
    }
  }
  return text;
}

std::string_view asset_file_id(std::string_view pointer) {
  for (const std::string_view scheme : {"file-service://", "sediment://"}) {
    if (!pointer.starts_with(scheme)) continue;
    const std::string_view rest = pointer.substr(scheme.size());
    const std::string_view id = file_id_of_name(rest);
    // The id must fill everything after the scheme; trailing characters make the pointer count as
    // naming no file. The returned view points into the caller's text.
    return id.size() == rest.size() ? id : std::string_view();
  }
  return {};
}

NodeContent chatgpt_node_content(const json& message, const ImageLookup& images) {
  NodeContent content;
  if (!message.is_object()) return content;
  const json& metadata = member(message, "metadata");
  if (const json& hidden = member(metadata, "is_visually_hidden_from_conversation"); hidden.is_boolean() && hidden.get<bool>()) {
    return content;
  }
  const json& author = member(message, "author");
  const std::string role = text_of(member(author, "role"));
  if (role != "user" && role != "assistant" && role != "tool") return content;
  read_content(content, member(message, "content"), author, images);
  content.text = text_with_citations(std::move(content.text), metadata);
  // Only a message with nothing to show stays Left. One whose sole image could not be kept passes,
  // because its count is not zero.
  if (content.text.empty() && content.folded.empty() && content.media.empty() && content.missing_images == 0 &&
      content.refused_images == 0) {
    return content;
  }
  // Tool messages count as Answer, which lets the tree join them to the assistant's run.
  content.role = role == "user" ? NodeRole::Person : NodeRole::Answer;
  content.time = seconds_to_ms(member(message, "create_time"));
  content.model = text_of(member(metadata, "model_slug"));
  return content;
}

}  // namespace kavro::history_import
