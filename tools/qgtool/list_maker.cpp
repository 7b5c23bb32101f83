#include "list_maker.hpp"

#include <pugixml.hpp>

#include <sstream>

#include "app/config_codec.hpp"
#include "app/server_list.hpp"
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

void EncodeAttribute(pugi::xml_node node, const char* name, const std::string& where) {
  pugi::xml_attribute attribute = node.attribute(name);
  if (attribute) attribute.set_value(Encode(attribute.value(), where + ", attribute " + name).c_str());
}

// Replaces the element's text by its encoded form. An element that holds
// elements cannot be read by the launcher, so it is refused here already.
void EncodeText(pugi::xml_node node, const std::string& where, bool keep_empty) {
  std::string text;
  for (pugi::xml_node child = node.first_child(); child;) {
    pugi::xml_node next = child.next_sibling();
    if (child.type() == pugi::node_element) throw ListError(where + ": holds elements instead of text");
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
      node.remove_child(child);
    }
    child = next;
  }
  if (text.empty() && keep_empty) return;
  node.append_child(pugi::node_pcdata).set_value(Encode(text, where).c_str());
}

bool IsElement(pugi::xml_node node) { return node.type() == pugi::node_element; }

void EncodeServerList(pugi::xml_node server_list) {
  int group_no = 0;
  for (pugi::xml_node group : server_list.children()) {
    if (!IsElement(group)) continue;
    const std::string group_at = "group " + std::to_string(++group_no);
    EncodeAttribute(group, "Name", group_at);
    int server_no = 0;
    for (pugi::xml_node server : group.children()) {
      if (!IsElement(server)) continue;
      const std::string server_at = group_at + ", server " + std::to_string(++server_no);
      EncodeAttribute(server, "Name", server_at);
      int entry_no = 0;
      for (pugi::xml_node entry : server.children()) {
        if (!IsElement(entry)) continue;
        const std::string entry_at = server_at + ", entry " + std::to_string(++entry_no);
        EncodeText(entry, entry_at, false);
        EncodeAttribute(entry, "Addrs", entry_at);
        EncodeAttribute(entry, "Port", entry_at);
      }
    }
  }
}

void EncodeUrl(pugi::xml_node url) {
  for (int key = 0; key < qg::kWebKeyCount; ++key) {
    const char* name = qg::WebKeyName(static_cast<qg::WebKey>(key));
    pugi::xml_node element = url.child(name);
    // An empty element leaves the launcher's earlier address in force.
    if (element) EncodeText(element, std::string("Url/") + name, true);
  }
}

void EncodeUpdate(pugi::xml_node update) {
  int item_no = 0;
  for (pugi::xml_node item : update.children()) {
    if (!IsElement(item)) continue;
    const std::string item_at = "update item " + std::to_string(++item_no);
    EncodeText(item, item_at, false);
    EncodeAttribute(item, "SDir", item_at);
    EncodeAttribute(item, "FName", item_at);
    EncodeAttribute(item, "DUrl", item_at);
  }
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

  EncodeServerList(root.child("ServerList"));
  EncodeUrl(root.child("Url"));
  EncodeUpdate(root.child("UpDate"));

  pugi::xml_node declaration = doc.first_child();
  if (declaration.type() != pugi::node_declaration) {
    declaration = doc.prepend_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
  }
  if (!declaration.attribute("encoding")) declaration.append_attribute("encoding");
  declaration.attribute("encoding").set_value("UTF-8");

  std::ostringstream out;
  if (markers) out << "$BEGIN\n";
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  if (markers) out << "$END\n";
  return out.str();
}

}  // namespace qgtool
