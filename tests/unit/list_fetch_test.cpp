// Cutting the server list out of a fetched page and storing it.
#include "update/list_fetch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "support/scratch_dir.hpp"
#include "platform/http_client.hpp"

namespace qg {
namespace {

TEST(IsBlogAddress, ComparesThePrefixLengthWithoutCase) {
  const std::string prefix = "http://blog.sina.com/";
  struct Case {
    const char* address;
    bool blog;
  };
  const Case cases[] = {
      {"http://blog.sina.com/s/blog_123.html", true},
      {"HTTP://BLOG.SINA.COM/S/BLOG_123.HTML", true},
      {"http://blog.sina.com/", true},
      {"http://blog.sina.com", false},  // shorter than the prefix
      {"http://blog.sina.com.evil/x", false},
      {"http://lists.example/blog.sina.com/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBlogAddress(c.address, prefix), c.blog) << c.address;
  EXPECT_FALSE(IsBlogAddress("http://anything/", ""));
  EXPECT_TRUE(IsBlogAddress("http://b.example/x", "http://B.example/"));
}

TEST(CutListDocument, Table) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> file;
  };
  const Case cases[] = {
      {"text around the markers", "junk $BEGIN <List>\r\n<a/>\r\n</List> $END trailer",
       "<List>\r\n<a/>\r\n</List>\r\n"},
      {"LF line ends become CR LF", "$BEGIN\n<List>\n<a/>\n</List>\n$END", "<List>\r\n<a/>\r\n</List>\r\n"},
      {"CR line ends become CR LF", "$BEGIN<a>\r<b/>\r</a>$END", "<a>\r\n<b/>\r\n</a>\r\n"},
      {"blank lines kept inside", "$BEGIN<a>\n\n\r\n</a>$END", "<a>\r\n\r\n\r\n</a>\r\n"},
      {"control characters trimmed", "$BEGIN\t\x01 <a/>\x1f\r\n $END", "<a/>\r\n"},
      {"blanks only: empty file", "$BEGIN \r\n\t $END", ""},
      {"nothing between", "$BEGIN$END", ""},
      {"first markers count", "$BEGIN<a/>$END<b/>$BEGIN<c/>$END", "<a/>\r\n"},
      {"$END before $BEGIN only", "$END <a/> $BEGIN <b/>", std::nullopt},
      {"no $BEGIN", "<List/>$END", std::nullopt},
      {"no $END", "$BEGIN<List/>", std::nullopt},
      {"markers are case-sensitive", "$begin<List/>$end", std::nullopt},
      {"empty answer", "", std::nullopt},
      {"GBK bytes pass unchanged", "$BEGIN<a n=\"服务器\"/>$END", "<a n=\"服务器\"/>\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(CutListDocument(c.text), c.file) << c.what;
}

class FakeHttp : public HttpClient {
 public:
  HttpText GetText(const std::string& url) override {
    requested = url;
    if (fail) throw std::runtime_error("reset");
    return {answer, ""};
  }
  std::string answer;
  std::string requested;
  bool fail = false;
};

class FetchListTest : public ::testing::Test {
 protected:
  ListFetchResult Fetch(const std::string& address) {
    return FetchListToFile(http_, address, cache_, settings_);
  }
  test::ScratchDir dir_;
  std::string cache_ = dir_ / "1.xml";
  Settings settings_;
  FakeHttp http_;
};

TEST_F(FetchListTest, PlainAnswerIsStoredAsFetchedMarkupIncluded) {
  http_.answer = "<html><body><p>$BEGIN<List><b>x</b></List>$END</p></body></html>";
  const ListFetchResult result = Fetch("http://lists.example/list.html");
  EXPECT_FALSE(result.blog);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(dir_.Read("1.xml"), "<List><b>x</b></List>\r\n");
  EXPECT_FALSE(dir_.Exists("1.xml.new"));
}

TEST_F(FetchListTest, BlogAddressInUpperCaseIsRenderedFirst) {
  http_.answer =
      "<html><head><title>$BEGIN nope $END</title></head><body><div class=post>"
      "$BEGIN<br>&lt;List&gt;<br>&nbsp;&lt;Item Name=&quot;a&quot;/&gt;<br>&lt;/List&gt;<br>$END"
      "</div></body></html>";
  const ListFetchResult result = Fetch("HTTP://BLOG.SINA.COM/s/blog_1.html");
  EXPECT_TRUE(result.blog);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(dir_.Read("1.xml"), "<List>\r\n <Item Name=\"a\"/>\r\n</List>\r\n");
}

TEST_F(FetchListTest, NothingFetchedOrNoMarkersLeavesTheFileAlone) {
  dir_.Write("1.xml", "previous list");
  for (const char* answer : {"", "no markers at all", "$END before $BEGIN"}) {
    http_.answer = answer;
    EXPECT_FALSE(Fetch("http://lists.example/").written) << answer;
    EXPECT_EQ(dir_.Read("1.xml"), "previous list") << answer;
  }
}

TEST_F(FetchListTest, BlanksBetweenTheMarkersEmptyTheFile) {
  dir_.Write("1.xml", "previous list");
  http_.answer = "$BEGIN \r\n $END";
  EXPECT_TRUE(Fetch("http://lists.example/").written);
  EXPECT_TRUE(dir_.Exists("1.xml"));
  EXPECT_EQ(dir_.Read("1.xml"), "");
}

TEST_F(FetchListTest, AFolderThatCannotTakeTheFileIsAnError) {
  http_.answer = "$BEGIN<List/>$END";
  EXPECT_THROW(FetchListToFile(http_, "http://x/", dir_ / "no/such/folder/1.xml", settings_),
               std::runtime_error);
}

TEST(ReplaceFileContents, ReplacesAnExistingFileWhole) {
  test::ScratchDir dir;
  dir.Write("f.txt", std::string(10000, 'a'));
  ReplaceFileContents(dir / "f.txt", "short");
  EXPECT_EQ(dir.Read("f.txt"), "short");
  ReplaceFileContents(dir / "g.txt", "");
  EXPECT_TRUE(dir.Exists("g.txt"));
  EXPECT_EQ(dir.Read("g.txt"), "");
}

}  // namespace
}  // namespace qg
