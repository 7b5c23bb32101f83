#pragma once
// The text that a browser shows for a page's body: markup removed, character
// references decoded, a line break at <br> and around blocks (a blank line
// around paragraphs), cells of a table row separated by tabs, whitespace
// collapsed as a browser does except in <pre>, nothing of head, script or
// style. Used to read a server list that a blog post shows as text.
#include <string>

namespace qg {

// UTF-8 page in, UTF-8 text out, lines ending in CR LF, trimmed of blanks and
// control characters at both ends. An empty page gives an empty text. Throws
// std::runtime_error when the parser gives up on the page.
std::string HtmlToText(const std::string& utf8_html);

// The same for a page in GBK bytes (code page 936): converted to UTF-8 for the
// parser and the text back to GBK. A no-break space is given as a plain
// space, since GBK has none; characters GBK lacks are lost.
std::string GbkHtmlToText(const std::string& gbk_html);

}  // namespace qg
