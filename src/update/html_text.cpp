#include "update/html_text.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/text_cut.hpp"
#include "platform/encoding.hpp"

namespace qg {
namespace {

const char* NameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

bool IsOneOf(const xmlNode* node, std::initializer_list<const char*> names) {
  const char* name = NameOf(node);
  for (const char* n : names)
    if (std::strcmp(name, n) == 0) return true;
  return false;
}

// Elements whose content the browser does not show as text.
bool IsHidden(const xmlNode* node) {
  return IsOneOf(node, {"head", "title", "script", "style", "noscript", "template", "iframe",
                        "textarea", "select"});
}

bool IsPreformatted(const xmlNode* node) {
  return IsOneOf(node, {"pre", "listing", "xmp", "plaintext"});
}

bool IsTableCell(const xmlNode* node) {
  return node->type == XML_ELEMENT_NODE && IsOneOf(node, {"td", "th"});
}

// Line breaks a block element needs before and after its content.
int BlockBreaks(const xmlNode* node) {
  if (IsOneOf(node, {"p"})) return 2;
  if (IsOneOf(node, {"address", "article", "aside", "blockquote", "body", "caption", "center",
                     "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset",
                     "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
                     "h6", "header", "hgroup", "hr", "html", "legend", "li", "listing", "main",
                     "menu", "nav", "ol", "plaintext", "pre", "section", "summary", "table",
                     "tbody", "tfoot", "thead", "tr", "ul", "xmp"}))
    return 1;
  return 0;
}

bool IsCollapsible(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Collects the shown text. Breaks that blocks ask for are held back until
// more text follows, so none appear at the start or the end, and adjacent
// requests merge; collapsed whitespace is held back the same way.
class TextBuilder {
 public:
  void RequestBreaks(int count) {
    if (count == 0) return;
    pending_breaks_ = std::max(pending_breaks_, count);
    pending_space_ = false;
  }

  void LineBreak() {  // <br>
    pending_space_ = false;
    FlushBreaks();
    Append('\n');
  }

  void CellSeparator() {
    if (out_.empty() || out_.back() == '\n') return;
    pending_space_ = false;
    Append('\t');
  }

  void Text(const char* text, bool preformatted) {
    for (const char* p = text; *p; ++p) {
      const char c = *p;
      if (preformatted) {
        if (c == '\r' && p[1] == '\n') continue;  // CR LF counts once
        Put(c == '\r' ? '\n' : c);
      } else if (IsCollapsible(c)) {
        if (!out_.empty() && out_.back() != '\n') pending_space_ = true;
      } else if (c == '\xC2' && p[1] == '\xA0') {  // no-break space: shown, not collapsed
        Put(' ');
        ++p;
      } else {
        Put(c);
      }
    }
  }

  std::string Finish() {
    std::string trimmed = Trim(out_);
    std::string result;
    result.reserve(trimmed.size() + trimmed.size() / 16);
    for (char c : trimmed) {
      if (c == '\n') result += '\r';
      result += c;
    }
    return result;
  }

 private:
  void Put(char c) {
    FlushBreaks();
    if (pending_space_ && !out_.empty() && out_.back() != '\n') Append(' ');
    pending_space_ = false;
    Append(c);
  }

  // Every character goes through here, so the count of line ends at the end
  // of the text is always known: counting them again at each break would
  // cost time in proportion to all the breaks before it.
  void Append(char c) {
    out_ += c;
    trailing_breaks_ = c == '\n' ? trailing_breaks_ + 1 : 0;
  }

  void FlushBreaks() {
    if (out_.empty()) {
      pending_breaks_ = 0;
      return;
    }
    // Line ends already written (by <br>) count towards the request.
    for (std::size_t i = trailing_breaks_; i < static_cast<std::size_t>(pending_breaks_); ++i) Append('\n');
    if (pending_breaks_ > 0) pending_space_ = false;
    pending_breaks_ = 0;
  }

  std::string out_;
  std::size_t trailing_breaks_ = 0;  // line ends at the end of out_
  int pending_breaks_ = 0;
  bool pending_space_ = false;
};

bool HasCellBefore(const xmlNode* cell) {
  for (const xmlNode* n = cell->prev; n; n = n->prev)
    if (IsTableCell(n)) return true;
  return false;
}

const xmlNode* FindChildElement(const xmlNode* parent, const char* name) {
  for (const xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && std::strcmp(NameOf(n), name) == 0) return n;
  return nullptr;
}

// Walks the tree below `top` without recursion (pages may nest deeply).
void CollectText(const xmlNode* top, TextBuilder& text) {
  int preformatted_depth = 0;
  const xmlNode* node = top->children;
  while (node) {
    bool descend = false;
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content)
        text.Text(reinterpret_cast<const char*>(node->content), preformatted_depth > 0);
    } else if (node->type == XML_ELEMENT_NODE && !IsHidden(node)) {
      if (std::strcmp(NameOf(node), "br") == 0) {
        text.LineBreak();
      } else {
        if (IsTableCell(node) && HasCellBefore(node)) text.CellSeparator();
        text.RequestBreaks(BlockBreaks(node));
        if (IsPreformatted(node)) ++preformatted_depth;
        descend = node->children != nullptr;
        if (!descend) {
          text.RequestBreaks(BlockBreaks(node));
          if (IsPreformatted(node)) --preformatted_depth;
        }
      }
    }
    if (descend) {
      node = node->children;
      continue;
    }
    // Climb until a next sibling exists, closing the elements left behind.
    while (node != top && !node->next) {
      node = node->parent;
      if (node == top) break;
      text.RequestBreaks(BlockBreaks(node));
      if (IsPreformatted(node)) --preformatted_depth;
    }
    if (node == top) break;
    node = node->next;
  }
}

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

}  // namespace

std::string HtmlToText(const std::string& utf8_html) {
  if (utf8_html.empty()) return utf8_html;
  if (utf8_html.size() > static_cast<std::size_t>(INT_MAX))
    throw std::runtime_error("page too large to render");

  // The parser's global tables must be set up once before threads share it.
  static std::once_flag init_once;
  std::call_once(init_once, [] { xmlInitParser(); });

  // The encoding is given, so a <meta charset> in the page is not followed.
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                      HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC;
  std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(
      utf8_html.data(), static_cast<int>(utf8_html.size()), nullptr, "UTF-8", options));
  if (!doc) throw std::runtime_error("the page could not be parsed as HTML");

  TextBuilder text;
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root) {
    const xmlNode* body = FindChildElement(root, "body");
    CollectText(body ? body : root, text);
  }
  return text.Finish();
}

std::string GbkHtmlToText(const std::string& gbk_html) {
  if (gbk_html.empty()) return gbk_html;
  return enc::Utf8ToGbk(HtmlToText(enc::GbkToUtf8(gbk_html)));
}

}  // namespace qg
