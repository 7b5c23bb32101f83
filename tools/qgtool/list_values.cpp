/*
 * Walks the ServerList, Url and UpDate parts of a list and hands each value to a callback, with a
 * place name built from running numbers. A pugixml node refers to the loaded tree, so a callback
 * that writes through its ListValue changes the document itself. ElementText and
 * ReplaceElementText read and write an element's text, and SaveUtf8 turns the tree back into
 * bytes. A missing part gives a null node, over which the loops run zero times, so a partial list
 * needs no special case.
 */
#include "list_values.hpp"

#include <sstream>

#include "app/server_list.hpp"

namespace qgtool {
namespace {

// Comments can stand among the children; filtering by node type keeps them from shifting the
// numbers in place names.
bool IsElement(pugi::xml_node node) { return node.type() == pugi::node_element; }
bool IsText(pugi::xml_node node) { return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata; }

// A present but empty attribute is visited too, because pugixml tests the handle and not the
// value.
void VisitAttribute(pugi::xml_node element, const char* name, const std::string& place,
                    const std::function<void(const ListValue&)>& visit) {
  if (element.attribute(name)) visit(ListValue{element, name, place});
}

void VisitText(pugi::xml_node element, const std::string& place, bool may_be_empty,
               const std::function<void(const ListValue&)>& visit) {
  visit(ListValue{element, nullptr, place, may_be_empty});
}

// Numbers start at 1 and restart inside each parent. Element names are not looked at: any element
// at the right depth counts.
void VisitServerList(pugi::xml_node server_list, const std::function<void(const ListValue&)>& visit) {
  int group_no = 0;
  for (pugi::xml_node group : server_list.children()) {
    if (!IsElement(group)) continue;
    const std::string group_at = "group " + std::to_string(++group_no);
    VisitAttribute(group, "Name", group_at, visit);
    int server_no = 0;
    for (pugi::xml_node server : group.children()) {
      if (!IsElement(server)) continue;
      const std::string server_at = group_at + ", server " + std::to_string(++server_no);
      VisitAttribute(server, "Name", server_at, visit);
      int entry_no = 0;
      for (pugi::xml_node entry : server.children()) {
        if (!IsElement(entry)) continue;
        const std::string entry_at = server_at + ", entry " + std::to_string(++entry_no);
        VisitText(entry, entry_at, false, visit);
        VisitAttribute(entry, "Addrs", entry_at, visit);
        VisitAttribute(entry, "Port", entry_at, visit);
      }
    }
  }
}

// Looks up the known keys by name, so other children of Url are passed over, and of two elements
// with one name the first is taken.
void VisitUrl(pugi::xml_node url, const std::function<void(const ListValue&)>& visit) {
  for (int key = 0; key < qg::kWebKeyCount; ++key) {
    const char* name = qg::WebKeyName(static_cast<qg::WebKey>(key));
    pugi::xml_node element = url.child(name);
    if (element) VisitText(element, std::string("Url/") + name, true, visit);
  }
}

void VisitUpDate(pugi::xml_node update, const std::function<void(const ListValue&)>& visit) {
  int item_no = 0;
  for (pugi::xml_node item : update.children()) {
    if (!IsElement(item)) continue;
    const std::string item_at = "update item " + std::to_string(++item_no);
    VisitText(item, item_at, false, visit);
    VisitAttribute(item, "SDir", item_at, visit);
    VisitAttribute(item, "FName", item_at, visit);
    VisitAttribute(item, "DUrl", item_at, visit);
  }
}

}  // namespace

std::string ListValue::Where() const {
  return attribute ? place + ", attribute " + attribute : place;
}

void ForEachListValue(pugi::xml_node root, const std::function<void(const ListValue&)>& visit) {
  VisitServerList(root.child("ServerList"), visit);
  VisitUrl(root.child("Url"), visit);
  VisitUpDate(root.child("UpDate"), visit);
}

// Text split by a comment is joined: "ab", a comment and "cd" give "abcd".
std::string ElementText(pugi::xml_node element, bool& holds_elements) {
  holds_elements = false;
  std::string text;
  for (pugi::xml_node child : element.children()) {
    if (IsElement(child)) holds_elements = true;
    if (IsText(child)) text += child.value();
  }
  return text;
}

void ReplaceElementText(pugi::xml_node element, const std::string& text) {
  for (pugi::xml_node child = element.first_child(); child;) {
    // Taken before the removal, which destroys the child and its sibling link.
    pugi::xml_node next = child.next_sibling();
    if (IsText(child)) element.remove_child(child);
    child = next;
  }
  if (!text.empty()) element.append_child(pugi::node_pcdata).set_value(text.c_str());
}

std::string SaveUtf8(pugi::xml_document& doc) {
  pugi::xml_node declaration = doc.first_child();
  if (declaration.type() != pugi::node_declaration) {
    declaration = doc.prepend_child(pugi::node_declaration);
    // Added before the encoding, since XML wants the version first.
    declaration.append_attribute("version") = "1.0";
  }
  if (!declaration.attribute("encoding")) declaration.append_attribute("encoding");
  // Overwrites an encoding the source declared, because the bytes saved below are UTF-8 whatever
  // the input said.
  declaration.attribute("encoding").set_value("UTF-8");
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

}  // namespace qgtool
