// Rendering a page to the text a browser shows.
#include "update/html_text.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/hang_guard.hpp"

namespace qg {
namespace {

// A blog page whose post shows a server list as text: the markup of the list
// is escaped, lines are broken with <br>, and the page around it has a head,
// scripts, styles, navigation and comments.
const char* const kBlogPage = R"(<!DOCTYPE html>
<html>
<head>
  <meta charset="gbk">
  <title>$BEGIN not this $END</title>
  <style>.post { color: red }</style>
  <script>document.write("$BEGIN nor this $END");</script>
</head>
<body>
  <div id="nav"><a href="/">Home</a> | <a href="/about">About</a></div>
  <!-- post starts -->
  <div class="post">
    <h2 class="title">Server list</h2>
    <div class="content">
      $BEGIN<br>
      &lt;?xml version=&quot;1.0&quot; encoding=&quot;GB2312&quot;?&gt;<br>
      &lt;List&gt;<br>
      &nbsp;&nbsp;&lt;ServerList&gt;&lt;G Name=&quot;QWE&amp;&quot;/&gt;&lt;/ServerList&gt;<br>
      &lt;/List&gt;<br>
      $END
    </div>
  </div>
  <script>var tracker = "<b>$END</b>";</script>
</body>
</html>)";

TEST(HtmlToText, BlogPostComesBackAsTheListDocument) {
  EXPECT_EQ(HtmlToText(kBlogPage),
            "Home | About\r\n"
            "Server list\r\n"
            "$BEGIN\r\n"
            "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n"
            "<List>\r\n"
            "  <ServerList><G Name=\"QWE&\"/></ServerList>\r\n"
            "</List>\r\n"
            "$END");
}

TEST(HtmlToText, Table) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"  a \n\t b  ", "a b"},
      {"line1\r\nline2", "line1 line2"},
      {"<span>a</span> <span>b</span>", "a b"},
      {"<span>a</span><span>b</span>", "ab"},
      {"<b>bold</b>\n text", "bold text"},
      {"<foo>unknown</foo> tag", "unknown tag"},
      {"<foo>x</foo> <foo>y</foo>", "x y"},
      {"<sup>1</sup> <sub>2</sub>", "1 2"},
      {"<div>a</div> <div>b</div>", "a\r\nb"},
      {"a<br>b", "a\r\nb"},
      {"a <br> b", "a\r\nb"},
      {"a<br><br>b", "a\r\n\r\nb"},
      {"<br><br>a<br><br>", "a"},
      {"<div>a</div><div>b</div>", "a\r\nb"},
      {"<div>a<br></div><div>b</div>", "a\r\nb"},
      {"<div><div><div>a</div></div></div>b", "a\r\nb"},
      {"<p>a</p><p>b</p>", "a\r\n\r\nb"},
      {"<p> a </p>", "a"},
      {"<h1>T</h1>body", "T\r\nbody"},
      {"<ul><li>one</li><li>two</li></ul>after", "one\r\ntwo\r\nafter"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a\tb\r\nc"},
      {"<p>t</p><pre>  x\n  y  z</pre>", "t\r\n\r\n  x\r\n  y  z"},
      {"a<script>var x = '<b>';</script>b<style>p{}</style>c", "abc"},
      {"<noscript>enable scripts</noscript>shown", "shown"},
      {"<!-- comment -->a", "a"},
      {"&lt;List&gt; &amp; &quot;q&quot; &#65;&#x42;", "<List> & \"q\" AB"},
      {"a&nbsp;&nbsp;b", "a  b"},
      {"&unknown; stays", "&unknown; stays"},
      {"<div>unclosed<p>para", "unclosed\r\n\r\npara"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

TEST(HtmlToText, DeepNesting) {
  std::string page = "<div>top</div>";
  for (int i = 0; i < 200; ++i) page += "<span>";
  page += "deep";
  EXPECT_EQ(HtmlToText(page), "top\r\ndeep");
  // Far beyond the parser's depth limit: what lies deeper is lost, but the
  // page is still read and the text above it kept.
  for (int i = 0; i < 50000; ++i) page += "<div>";
  EXPECT_EQ(HtmlToText(page).substr(0, 9), "top\r\ndeep");
}

// A page made of nothing but line breaks must not cost more per break the
// more breaks came before (400,000 of them once froze the update thread for
// about a minute). The limit is far above the time a linear pass needs.
TEST(HtmlToText, LongRunsOfLineBreaksDoNotHang) {
  constexpr std::size_t kBreaks = 400000;
  std::string br_page = "a";
  for (std::size_t i = 0; i < kBreaks; ++i) br_page += "<br>";
  br_page += "b";
  struct Case {
    const char* what;
    std::string page;
  };
  const Case cases[] = {
      {"<br>", br_page},
      {"<pre>", "<pre>a" + std::string(kBreaks, '\n') + "b</pre>"},
  };
  const std::string expected = "a" + std::string(kBreaks, '\n') + "b";
  for (const Case& c : cases) {
    auto text = std::make_shared<std::string>();  // outlives the test if the work hangs
    ASSERT_TRUE(test::FinishesWithin(30, [text, page = c.page] { *text = HtmlToText(page); }))
        << c.what;
    std::string lf_text;
    for (char ch : *text)
      if (ch != '\r') lf_text += ch;
    EXPECT_EQ(lf_text, expected) << c.what;
  }
}

TEST(GbkHtmlToText, ReadsAndGivesGbkWhateverThePageDeclares) {
  // The page is GBK bytes (this file's texts are stored as GBK); its meta
  // declaration must not make the parser read it differently.
  EXPECT_EQ(GbkHtmlToText("<html><head><meta charset=\"utf-8\"></head><body>服务器<br>&#x4e91;"
                          "</body></html>"),
            "服务器\r\n云");
  EXPECT_EQ(GbkHtmlToText("<p>&lt;G Name=&quot;一区&quot;/&gt;</p>"), "<G Name=\"一区\"/>");
  EXPECT_EQ(GbkHtmlToText(""), "");
}

}  // namespace
}  // namespace qg
