#include "list_maker.hpp"

#include <pugixml.hpp>

#include "app/config_codec.hpp"
#include "list_values.hpp"
#include "platform/encoding.hpp"

namespace qgtool {
namespace {

std::string Encode(const std::string& utf8, const std::string& where) {
  try {
    return qg::EncodeConfigValue(qg::enc::Utf8ToGbk(utf8));
  } catch (const std::exception& error) {
    throw ListError(where + ": " + error.what());
  }
}

// Replaces one value by its encoded form. An element that holds elements
// cannot be read by the launcher, so it is refused here already; an empty
// web address stays empty (the launcher then keeps its earlier one).
void EncodeValue(const ListValue& value) {
  if (value.attribute) {
    pugi::xml_attribute attribute = value.element.attribute(value.attribute);
    attribute.set_value(Encode(attribute.value(), value.Where()).c_str());
    return;
  }
  bool holds_elements = false;
  const std::string text = ElementText(value.element, holds_elements);
  if (holds_elements) throw ListError(value.Where() + ": holds elements instead of text");
  if (text.empty() && value.may_be_empty) return;
  ReplaceElementText(value.element, Encode(text, value.Where()));
}

}  // namespace

std::string MakePublishedList(const std::string& plain_xml, bool markers) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(plain_xml.data(), plain_xml.size(),
                                                  pugi::parse_default | pugi::parse_declaration |
                                                      pugi::parse_comments,
                                                  pugi::encoding_utf8);
  if (!parsed) {
    throw ListError(std::string("not a well-formed document: ") + parsed.description() + " at offset " +
                    std::to_string(parsed.offset));
  }
  pugi::xml_node root = doc.document_element();
  if (!root) throw ListError("the document has no root element");

  ForEachListValue(root, EncodeValue);

  const std::string document = SaveUtf8(doc);
  return markers ? "$BEGIN\n" + document + "$END\n" : document;
}

}  // namespace qgtool
