#pragma once
// The values of a server list that the launcher decodes: the names of
// groups, servers and entries, the entries' addresses and ports, the web
// addresses, and the text, folder, file name and address of update items.
// make-list encodes them and check-list decodes them; both walk the document
// here, so the two always agree on which values are encoded.
#include <pugixml.hpp>

#include <functional>
#include <string>

namespace qgtool {

struct ListValue {
  pugi::xml_node element;
  const char* attribute = nullptr;  // nullptr: the element's text
  std::string place;                // "group 1, server 2, entry 1", "Url/Home", "update item 3"
  // A web address element may be empty: the launcher then keeps the address
  // it had. Every other encoded text is required.
  bool may_be_empty = false;

  // The place with the attribute, for messages.
  std::string Where() const;
};

// Calls `visit` for every encoded value of the document under `root`, in
// document order. Attributes that are missing are not visited; element
// texts always are.
void ForEachListValue(pugi::xml_node root, const std::function<void(const ListValue&)>& visit);

// The text and CDATA content of an element, joined. Sets `holds_elements`
// when the element has element children in place of text.
std::string ElementText(pugi::xml_node element, bool& holds_elements);

// Replaces the element's text and CDATA content by `text` (no text node when
// `text` is empty); comments and other children stay.
void ReplaceElementText(pugi::xml_node element, const std::string& text);

// The document as UTF-8 text with a declaration that says so, indented.
std::string SaveUtf8(pugi::xml_document& doc);

}  // namespace qgtool
