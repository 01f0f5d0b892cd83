#pragma once
// A small XML reader that hands a document over as events, for the structure rules the document
// writers check: it reports what the libraries refuse or skip (text beside or without a root
// element, several top-level elements, an element left open), hands a document type declaration
// over as an event and never resolves it, and refuses an end tag that does not close the element
// opened last. Entity references stay inside the text that holds them, unexpanded.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::artifacts {

enum class XmlEventKind {
  StartTag,               // <name attributes>
  EmptyTag,               // <name attributes/>
  EndTag,                 // </name>, closing the element opened last
  Text,                   // character data, references unexpanded
  CData,                  // <![CDATA[...]]>
  Comment,                // <!--...-->
  Declaration,            // <?xml ...?> at the very start
  ProcessingInstruction,  // <?target ...?>
  DocumentType,           // <!DOCTYPE ...>
  End,                    // the end of the data
};

enum class XmlError {
  Malformed,         // not well-formed markup, a bad name, attribute or reference, bytes XML cannot hold
  MismatchedEndTag,  // an end tag whose name differs from the element opened last
  UnopenedEndTag,    // an end tag while no element is open
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::End;
  std::string_view name;        // tags: the qualified name
  std::string_view attributes;  // start and empty tags: the raw attribute list
  std::string_view text;        // text, CDATA, comment: the content as written
};

// The events of one document, in order. The data must be UTF-8 without characters that XML 1.0
// does not allow; the attribute list of a tag must be well-formed, with no name given twice.
class XmlEventReader {
 public:
  explicit XmlEventReader(std::string_view data) : data_(data) {}

  // The next event; after End, End again. An error ends the reading.
  std::expected<XmlEvent, XmlError> next();

  // How many elements are open.
  std::size_t depth() const { return open_.size(); }

 private:
  std::expected<XmlEvent, XmlError> markup();
  std::expected<XmlEvent, XmlError> tag();
  std::expected<XmlEvent, XmlError> end_tag();

  std::string_view data_;
  std::size_t at_ = 0;
  bool checked_ = false;
  std::vector<std::string_view> open_;
};

// The local part of a qualified name (after the prefix and its ':').
std::string_view xml_local_name(std::string_view name);

// Calls `on_attribute(name, raw value)` for each attribute of a raw attribute list, in order.
// Malformed when the list is not name="value" or name='value' pairs separated by white space,
// when a value holds '<' or a bad reference, or when a name comes twice.
std::expected<void, XmlError> for_each_xml_attribute(
    std::string_view attributes, const std::function<void(std::string_view name, std::string_view value)>& on_attribute);

}  // namespace kavro::artifacts
