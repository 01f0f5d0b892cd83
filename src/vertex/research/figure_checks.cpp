/*
 * Both checks walk the text line by line, keep a flag for being inside a fence, and settle every
 * figure with contains_standalone_number on the corpus. The chart pass holds a block back until
 * its closing fence, then copies it whole or leaves it out. The percentage pass skips fenced
 * lines, so it leaves figures inside charts alone, and works outward from each "%" sign to the
 * number before it and the sentence around it. Neither keeps state between calls.
 */
#include "vertex/research/figure_checks.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "records/json_text_reader.hpp"
#include "vertex/evidence/evidence_sets.hpp"
#include "vertex/evidence/progress_texts.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

std::string_view trim_white(std::string_view text) { return common::trim_unicode_whitespace(text); }

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Eight bytes are the three backticks plus "chart", so a fence with anything more after the word
// is ordinary text.
bool is_chart_fence(std::string_view line) {
  const std::string_view content = trim_white(line);
  return content.size() == 8 && content.starts_with("```") && ascii_iequals(content.substr(3), "chart");
}

bool is_closing_fence(std::string_view line) { return trim_white(line) == "```"; }

// A numeric zero passes without a search. Other values are searched as JSON text: 12.5 is tried as
// "12.5", then "12,5". A string value keeps its quotation marks in that text, and the replace
// handler keeps invalid UTF-8 from throwing.
bool value_backed(const json& value, std::string_view corpus) {
  if (value.is_number() && value == 0) return true;
  const std::string written = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (contains_standalone_number(corpus, written)) return true;
  std::string with_commas = written;
  std::replace(with_commas.begin(), with_commas.end(), '.', ',');
  return contains_standalone_number(corpus, with_commas);
}

// One value without backing rejects the whole chart. Text that fails to parse comes back as a
// discarded value, not an exception, and is rejected too.
bool chart_backed(std::string_view block, std::string_view corpus) {
  std::string body;
  bool first = true;
  for (std::string_view line : lines_without_code_fences(block)) {
    if (!first) body += '\n';
    body += line;
    first = false;
  }
  const json value = records::read_json_text_or_discarded(body);
  if (value.is_discarded() || !value.is_object()) return false;
  const auto values = value.find("values");
  if (values == value.end() || !values->is_array() || values->empty()) return false;
  return std::all_of(values->begin(), values->end(), [&](const json& v) { return value_backed(v, corpus); });
}

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == ',' || c == '.'; }
bool is_terminator(char c) { return c == '.' || c == '!' || c == '?'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::array<std::string_view, 4> kPercentSuffixes{"%", " %", " por ciento", " percent"};

// The separator is swapped in one direction only, chosen by whether a comma is present: "12,5" is
// also tried as "12.5", and "12.5" as "12,5". Each form is searched with each suffix, so the bare
// number in the corpus is not enough.
bool percentage_backed(const std::string& number, std::string_view corpus) {
  std::string swapped = number;
  if (number.find(',') != std::string::npos) {
    std::replace(swapped.begin(), swapped.end(), ',', '.');
  } else {
    std::replace(swapped.begin(), swapped.end(), '.', ',');
  }
  for (const std::string* form : std::array<const std::string*, 2>{&number, &swapped}) {
    for (std::string_view suffix : kPercentSuffixes) {
      if (contains_standalone_number(corpus, *form + std::string(suffix))) return true;
    }
  }
  return false;
}

// The sentence of `line` around the sign at `sign`.
std::string_view sentence_around(std::string_view line, std::size_t sign) {
  // A terminator directly followed by a digit is taken as a decimal separator, and the start falls
  // back to the beginning of the line. In "Rose 12.5% in May. Then fell." the stop inside 12.5
  // gives start 0, and the sentence is "Rose 12.5% in May."
  std::size_t start = 0;
  for (std::size_t i = sign; i > 0; --i) {
    if (is_terminator(line[i - 1])) {
      const std::size_t after = i;
      start = after < line.size() && is_digit(line[after]) ? 0 : after;
      break;
    }
  }
  std::size_t end = line.size();
  for (std::size_t i = sign; i < line.size(); ++i) {
    if (is_terminator(line[i])) {
      end = i + 1;
      break;
    }
  }
  return trim_white(line.substr(start, end - start));
}

}  // namespace

std::string drop_unsupported_charts(std::string_view text, std::string_view corpus) {
  std::string out;
  out.reserve(text.size());
  std::string block;
  bool inside = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The line keeps its line feed, so whatever is copied to the output is unchanged byte for
    // byte.
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(start, end - start);
    start = end;
    if (!inside) {
      if (is_chart_fence(line)) {
        inside = true;
        block.assign(line);
      } else {
        out += line;
      }
      continue;
    }
    // Appended before the closing test, so that a backed block goes back with both of its fences.
    block += line;
    if (is_closing_fence(line)) {
      inside = false;
      if (chart_backed(block, corpus)) out += block;
      block.clear();
    }
  }
  if (inside) out += block;
  return out;
}

std::vector<std::string> unsupported_percentage_sentences(std::string_view text, std::string_view corpus) {
  std::vector<std::string> sentences;
  bool fenced = false;
  common::for_each_line(text, [&](std::size_t, std::string_view line) {
    if (trim_white(line).starts_with("```")) {
      fenced = !fenced;
      return true;
    }
    if (fenced) return true;
    for (std::size_t sign = line.find('%'); sign != std::string_view::npos; sign = line.find('%', sign + 1)) {
      const std::string_view prefix = trim_white(line.substr(0, sign));
      std::size_t run = prefix.size();
      while (run > 0 && is_number_char(prefix[run - 1])) --run;
      // Punctuation at the edges is not part of the number: "..45 %" yields "45". A sign with no
      // digits before it ends up empty and is passed over.
      std::string_view number = prefix.substr(run);
      while (!number.empty() && (number.front() == ',' || number.front() == '.')) number.remove_prefix(1);
      while (!number.empty() && (number.back() == ',' || number.back() == '.')) number.remove_suffix(1);
      if (number.empty()) continue;
      if (percentage_backed(std::string(number), corpus)) continue;
      std::string sentence(sentence_around(line, sign));
      // Two unbacked percentages in one sentence, as in "Rose 5% and 7%.", give the same text
      // twice, and it is listed once.
      if (std::find(sentences.begin(), sentences.end(), sentence) == sentences.end()) {
        sentences.push_back(std::move(sentence));
      }
    }
    return true;
  });
  return sentences;
}

}  // namespace kavro::vertex::research
