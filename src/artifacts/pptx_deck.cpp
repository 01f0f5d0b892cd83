/*
 * Turns the JSON text of a deck into the bytes of a PowerPoint package. The input is checked,
 * parsed into a `Deck` and limited in size; then fixed master, layout and theme parts are joined
 * with one slide part and one relationship part per slide. The parts refer to each other by path
 * and by relationship id, so a name or id changed in one place must change in every part that uses
 * it. `write_package_parts` finally checks that each relationship target exists and zips the
 * result.
 */
#include "artifacts/pptx_deck.hpp"

#include <fmt/format.h>

#include "artifacts/artifact_checks.hpp"
#include "artifacts/markdown_links.hpp"
#include "artifacts/ooxml_parts.hpp"
#include "artifacts/package_parts.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "records/record_table.hpp"

namespace kavro::artifacts {

// The argument carries no data and only selects the overload for the record type. The table is
// built on the first call, and later calls return the same one.
const records::RecordTable& record_table(std::type_identity<Slide>) {
  using namespace records;
  static const RecordTable table("Slide", refuse_undeclared,
                                 {required<&Slide::title>("title"), required<&Slide::paragraphs>("paragraphs")});
  return table;
}

const records::RecordTable& record_table(std::type_identity<Deck>) {
  using namespace records;
  static const RecordTable table("Deck", refuse_undeclared,
                                 {required<&Deck::title>("title"), required<&Deck::slides>("slides")});
  return table;
}

namespace {

using Failure = std::unexpected<std::string>;

using common::fail;

constexpr std::size_t kDeckTitleMaxChars = 120;
constexpr std::size_t kSlideTitleMaxChars = 90;
// Counted in Unicode scalar values, not bytes: 120 times "ñ" passes although it takes 240 bytes.
constexpr std::size_t kParagraphMaxChars = 120;
// A deck has 12 fixed parts and 2 per slide, so 20 slides give 52 parts, below the 64 that
// `kPackageMaxParts` allows. Raising this limit past 26 would make the package writer refuse full
// decks.
constexpr std::size_t kMaxSlides = 20;
constexpr std::size_t kMaxParagraphs = 5;

// Declared on the root element of every part built by `root_part`, so the fragments below can use
// the p, a and r prefixes without declaring them.
constexpr std::string_view kNamespaces =
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
constexpr std::string_view kBackground =
    R"(<p:bg><p:bgPr><a:solidFill><a:srgbClr val="081321"/></a:solidFill><a:effectLst/></p:bgPr></p:bg>)";
// The shape tree itself takes id 1, which is why the text boxes start at 2; ids must differ within
// a slide.
constexpr std::string_view kGroupShape =
    R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>)";
// "phClr" stands for the colour of the shape that uses the style, so these fills fix no colour of
// their own.
constexpr std::string_view kPlaceholderFill = R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)";
constexpr std::string_view kEmptyEffectStyle = "<a:effectStyle><a:effectLst/></a:effectStyle>";
constexpr std::string_view kPresentationRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One fixed text area of a slide. `y` and `cy` are in EMU (914,400 to the inch), `size` is in
// hundredths of a point, `bold` is the attribute value "0" or "1", and `colour` is RGB in hex.
struct TextBox {
  int id;
  std::string_view name;
  long y;
  long cy;
  int size;
  std::string_view bold;
  std::string_view colour;
};

// The boxes stack without overlap on a slide 6,858,000 high: the title ends at 1,371,600, the
// content runs from 1,554,480 to 6,126,480, and the signature from 6,400,800 to 6,675,120. A
// change to one height has to keep these gaps.
constexpr TextBox kTitleBox{2, "Title", 457200, 914400, 2800, "1", "63DBE7"};
constexpr TextBox kContentBox{3, "Content", 1554480, 4572000, 2000, "0", "E6EDF5"};
constexpr TextBox kSignatureBox{4, "Signature", 6400800, 274320, 1100, "0", "96A8BB"};

std::string relationship_type(std::string_view suffix) { return std::string(kPresentationRelationships) + std::string(suffix); }

// Wraps content in a complete part with its declaration and namespaces. Attributes and content are
// inserted as they are, so the caller escapes any text beforehand.
std::string root_part(std::string_view element, std::string_view attributes, std::string_view content) {
  std::string out(kXmlDeclaration);
  out += "<" + std::string(element) + " " + std::string(kNamespaces);
  if (!attributes.empty()) out += " " + std::string(attributes);
  out += ">" + std::string(content) + "</" + std::string(element) + ">";
  return out;
}

// Every box has the same left edge and width: 609,600 + 10,972,800 leaves another 609,600 at the
// right of a slide 12,192,000 wide. Titles and the signature pass through here too, so links in a
// title are also turned into plain text.
std::expected<std::string, std::string> pptx_text_box_xml(const TextBox& box, const std::vector<std::string>& paragraphs) {
  std::string out = fmt::format(
      R"(<p:sp><p:nvSpPr><p:cNvPr id="{}" name="{}"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="609600" y="{}"/><a:ext cx="10972800" cy="{}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></p:spPr><p:txBody><a:bodyPr wrap="square" lIns="0" tIns="0" rIns="0" bIns="0" anchor="t"><a:normAutofit/></a:bodyPr><a:lstStyle/>)",
      box.id, box.name, box.y, box.cy);
  for (const std::string& paragraph : paragraphs) {
    // Links are rewritten first and escaped afterwards, so an "&" inside an address ends up
    // escaped as well.
    auto escaped = KAVRO_TRY(escape_artifact_xml_text(markdown_links_as_text(paragraph)));
    // The text goes in as an argument, not as part of the format string, so braces in it are
    // harmless. The space after each paragraph is 10 points.
    out += fmt::format(
        R"(<a:p><a:pPr><a:spcAft><a:spcPts val="1000"/></a:spcAft><a:buNone/></a:pPr><a:r><a:rPr lang="es-ES" sz="{0}" b="{1}"><a:solidFill><a:srgbClr val="{2}"/></a:solidFill><a:latin typeface="Aptos"/></a:rPr><a:t>{3}</a:t></a:r><a:endParaRPr lang="es-ES" sz="{0}"/></a:p>)",
        box.size, box.bold, box.colour, escaped);
  }
  // A text body needs at least one paragraph, so a slide without any gets an empty one.
  if (paragraphs.empty()) out += "<a:p><a:endParaRPr/></a:p>";
  out += "</p:txBody></p:sp>";
  return out;
}

// The theme takes no input and is the same for every deck. Its three fill, line, effect and
// background lists hold three entries each, the fewest a format scheme may have.
std::string theme_xml() {
  // These twelve slots are the full set a colour scheme requires, in the order it requires them.
  constexpr std::pair<std::string_view, std::string_view> kColours[] = {
      {"dk1", "081321"},     {"lt1", "E6EDF5"},     {"dk2", "101925"},     {"lt2", "FFFFFF"},
      {"accent1", "63DBE7"}, {"accent2", "78B1FF"}, {"accent3", "49C6A5"}, {"accent4", "E5B85C"},
      {"accent5", "B49BE3"}, {"accent6", "DA91A6"}, {"hlink", "63DBE7"},   {"folHlink", "B49BE3"},
  };
  std::string out(kXmlDeclaration);
  out += R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="KAVRO"><a:themeElements><a:clrScheme name="KAVRO">)";
  for (const auto& [name, value] : kColours) out += fmt::format(R"(<a:{0}><a:srgbClr val="{1}"/></a:{0}>)", name, value);
  out += "</a:clrScheme>";
  out += R"(<a:fontScheme name="KAVRO"><a:majorFont><a:latin typeface="Aptos Display"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Aptos"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme>)";
  out += R"(<a:fmtScheme name="KAVRO"><a:fillStyleLst>)";
  for (int i = 0; i < 3; ++i) out += kPlaceholderFill;
  out += "</a:fillStyleLst><a:lnStyleLst>";
  // Line widths in EMU, 12,700 to the point: 0.75, 2 and 3 points.
  for (int width : {9525, 25400, 38100}) {
    out += fmt::format(R"(<a:ln w="{}" cap="flat" cmpd="sng" algn="ctr">{}<a:prstDash val="solid"/></a:ln>)", width,
                       kPlaceholderFill);
  }
  out += "</a:lnStyleLst><a:effectStyleLst>";
  for (int i = 0; i < 3; ++i) out += kEmptyEffectStyle;
  out += "</a:effectStyleLst><a:bgFillStyleLst>";
  for (int i = 0; i < 3; ++i) out += kPlaceholderFill;
  out += "</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
  return out;
}

// Checks a slide as the user wrote it, before links are rewritten, so the length limit counts the
// Markdown syntax too.
std::expected<void, std::string> check_slide(const Slide& slide) {
  KAVRO_TRY(check_artifact_text_field(slide.title, kSlideTitleMaxChars));
  if (slide.paragraphs.size() > kMaxParagraphs) return fail(pptx_code::kParagraphCountLimit);
  for (const std::string& paragraph : slide.paragraphs) {
    // Asking for one more than the limit lets 120 pass and refuses 121. UTF-8 validity is tested
    // first, so the count runs on well-formed text.
    if (!common::is_valid_utf8(paragraph) || common::has_at_least_scalars(paragraph, kParagraphMaxChars + 1)) {
      return fail(artifact_code::kTextFieldLimit);
    }
    // The escaped text is dropped; only a refusal matters here. `pptx_text_box_xml` escapes again
    // when it writes the paragraph.
    KAVRO_TRY(escape_artifact_xml_text(paragraph));
  }
  return {};
}

// `number` counts from 1 and is printed after the creator's name in the signature line. The boxes
// are added in title, content, signature order, which is also their drawing order.
std::expected<std::string, std::string> slide_xml(const Slide& slide, std::size_t number) {
  std::string tree = "<p:cSld>" + std::string(kBackground) + "<p:spTree>" + std::string(kGroupShape);
  auto title = KAVRO_TRY(pptx_text_box_xml(kTitleBox, {slide.title}));
  auto content = KAVRO_TRY(pptx_text_box_xml(kContentBox, slide.paragraphs));
  auto signature = KAVRO_TRY(pptx_text_box_xml(kSignatureBox, {fmt::format("{} \xC2\xB7 {}", kCreatorText, number)}));
  tree += title + content + signature;
  tree += "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>";
  return root_part("p:sld", {}, tree);
}

}  // namespace

std::expected<std::string, std::string> write_pptx_deck(std::string_view input) {
  // The size is tested before the text is looked at or parsed, so oversized input costs no more
  // than this comparison.
  if (input.empty() || input.size() > kArtifactInputMaxBytes) return fail(artifact_code::kInputSizeLimit);
  if (auto checked = check_artifact_input_text(input); !checked) return Failure(std::move(checked.error()));
  auto deck = records::from_json_text<Deck>(input);
  // Whatever the parser objects to is reported under this one code.
  if (!deck) return fail(pptx_code::kDeckJsonInvalid);
  if (auto title = check_artifact_text_field(deck->title, kDeckTitleMaxChars); !title) {
    return Failure(std::move(title.error()));
  }
  const std::size_t count = deck->slides.size();
  // Slides are limited before any part is built; a deck without slides is refused too.
  if (count == 0 || count > kMaxSlides) return fail(pptx_code::kSlideCountLimit);

  auto core = core_properties_xml(deck->title);
  if (!core) return Failure(std::move(core.error()));
  std::vector<PackagePart> parts;
  // Names the presentation part, which is added near the end once the slide list is known. The
  // order does no harm, because the package writer gathers all names before it checks targets.
  parts.push_back({"_rels/.rels", package_relationships_xml("ppt/presentation.xml")});
  // The colour map gives the background the theme's dark colour and the text its light one, in
  // line with the dark fill of `kBackground`. The layout is referred to as rId1, which the
  // relationship part below must keep pointing at the layout.
  parts.push_back(
      {"ppt/slideMasters/slideMaster1.xml",
       root_part("p:sldMaster", {},
                 std::string(R"(<p:cSld name="KAVRO">)") + std::string(kBackground) + "<p:spTree>" +
                     std::string(kGroupShape) +
                     R"(</p:spTree></p:cSld><p:clrMap bg1="dk1" tx1="lt1" bg2="dk2" tx2="lt2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst><p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles>)")});
  // Targets start from the folder of the owning part, so "../theme/theme1.xml" under
  // "ppt/slideMasters" means "ppt/theme/theme1.xml".
  parts.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels",
                   relationships_xml({{"rId1", relationship_type("/slideLayout"), "../slideLayouts/slideLayout1.xml"},
                                      {"rId2", relationship_type("/theme"), "../theme/theme1.xml"}})});
  parts.push_back({"ppt/slideLayouts/slideLayout1.xml",
                   root_part("p:sldLayout", R"(type="blank" preserve="1")",
                             std::string(R"(<p:cSld name="KAVRO Blank"><p:spTree>)") + std::string(kGroupShape) +
                                 "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>")});
  // Master and layout refer to each other: the master lists the layout, and the layout names its
  // master here.
  parts.push_back({"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                   relationships_xml({{"rId1", relationship_type("/slideMaster"), "../slideMasters/slideMaster1.xml"}})});
  parts.push_back({"ppt/theme/theme1.xml", theme_xml()});
  parts.push_back({"ppt/presProps.xml",
                   std::string(kXmlDeclaration) +
                       R"(<p:presentationPr xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>)"});
  parts.push_back({"docProps/core.xml", std::move(*core)});
  parts.push_back(
      {"docProps/app.xml",
       std::string(kXmlDeclaration) +
           fmt::format(
               R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Application>{}</Application><PresentationFormat>Widescreen</PresentationFormat><Slides>{}</Slides></Properties>)",
               kCreatorText, count)});

  for (std::size_t n = 1; n <= count; ++n) {
    const Slide& slide = deck->slides[n - 1];
    // The slide is checked just before it is built, so the first bad slide in deck order decides
    // the error.
    if (auto checked = check_slide(slide); !checked) return Failure(std::move(checked.error()));
    auto xml = slide_xml(slide, n);
    if (!xml) return Failure(std::move(xml.error()));
    // The part name carries the 1-based number, and the loop further down builds the same names
    // again for the relationships and content types. The two patterns must stay equal.
    parts.push_back({fmt::format("ppt/slides/slide{}.xml", n), std::move(*xml)});
    parts.push_back({fmt::format("ppt/slides/_rels/slide{}.xml.rels", n),
                     relationships_xml({{"rId1", relationship_type("/slideLayout"), "../slideLayouts/slideLayout1.xml"}})});
  }

  // rId1 belongs to the master. The properties part has an id without a number, so it cannot
  // collide with the slide ids rId2, rId3 and so on.
  std::vector<Relationship> presentation_relationships = {
      {"rId1", relationship_type("/slideMaster"), "slideMasters/slideMaster1.xml"},
      {"rIdProps", relationship_type("/presProps"), "presProps.xml"},
  };
  std::string slide_ids = "<p:sldIdLst>";
  // Relationship parts are left out because the "rels" default in `content_types_xml` already
  // covers them.
  std::vector<ContentTypeOverride> overrides = {
      {"ppt/presentation.xml", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"},
      {"ppt/slideMasters/slideMaster1.xml", "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"},
      {"ppt/slideLayouts/slideLayout1.xml", "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"},
      {"ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"},
      {"ppt/presProps.xml", "application/vnd.openxmlformats-officedocument.presentationml.presProps+xml"},
      {"docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
      {"docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
  };
  for (std::size_t n = 1; n <= count; ++n) {
    presentation_relationships.push_back(
        {fmt::format("rId{}", n + 1), relationship_type("/slide"), fmt::format("slides/slide{}.xml", n)});
    // Slide ids must be 256 or higher, so slide 1 gets id 256 with rId2, and slide 20 gets id 275
    // with rId21. The rId has to match the relationship added just above.
    slide_ids += fmt::format(R"(<p:sldId id="{}" r:id="rId{}"/>)", 255 + n, n + 1);
    overrides.push_back({fmt::format("ppt/slides/slide{}.xml", n),
                         "application/vnd.openxmlformats-officedocument.presentationml.slide+xml"});
  }
  slide_ids += "</p:sldIdLst>";
  parts.push_back({"ppt/_rels/presentation.xml.rels", relationships_xml(presentation_relationships)});
  // The master id 2147483648 is the lowest one allowed for a master, and it must differ from the
  // layout id 2147483649 used in the master part. The order of `slide_ids` is the order in which
  // the slides are shown.
  parts.push_back(
      {"ppt/presentation.xml",
       root_part("p:presentation", {},
                 R"(<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>)" + slide_ids +
                     R"(<p:sldSz cx="12192000" cy="6858000" type="screen16x9"/><p:notesSz cx="6858000" cy="9144000"/><p:defaultTextStyle/>)")});
  // Comes last because the overrides are complete only after the slide loop.
  parts.push_back({"[Content_Types].xml", content_types_xml(overrides)});
  return write_package_parts(std::move(parts));
}

}  // namespace kavro::artifacts
